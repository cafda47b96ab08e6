#pragma once
// CTreeViewUI and CTreeNodeUI: a tree of nodes. The skins declare them and the programs look
// them up by name; nodes hold their child nodes as a container holds controls.

#include "platform/dui/list.h"

namespace dui {

class CTreeViewUI : public CListUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
};

class CTreeNodeUI : public CListContainerElementUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;
};

}  // namespace dui
