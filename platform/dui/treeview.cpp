/*
 * Gives the tree view and tree node their class names and the "TreeView" and "TreeNode"
 * interfaces; any other interface lookup falls through to the list classes they extend.
 */
#include "platform/dui/treeview.h"

namespace dui {

using namespace std::string_view_literals;

std::wstring CTreeViewUI::GetClass() const {
    return L"TreeViewUI";
}

void* CTreeViewUI::GetInterface(std::wstring_view name) {
    if (name == L"TreeView"sv) return this;
    return CListUI::GetInterface(name);
}

std::wstring CTreeNodeUI::GetClass() const {
    return L"TreeNodeUI";
}

void* CTreeNodeUI::GetInterface(std::wstring_view name) {
    if (name == L"TreeNode"sv) return this;
    return CListContainerElementUI::GetInterface(name);
}

}  // namespace dui
