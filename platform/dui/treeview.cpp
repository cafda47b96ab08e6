#include "platform/dui/treeview.h"

namespace dui {

std::wstring CTreeViewUI::GetClass() const {
    return L"TreeViewUI";
}

void* CTreeViewUI::GetInterface(std::wstring_view name) {
    if (name == L"TreeView") return this;
    return CListUI::GetInterface(name);
}

std::wstring CTreeNodeUI::GetClass() const {
    return L"TreeNodeUI";
}

void* CTreeNodeUI::GetInterface(std::wstring_view name) {
    if (name == L"TreeNode") return this;
    return CListContainerElementUI::GetInterface(name);
}

}  // namespace dui
