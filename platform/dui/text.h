#pragma once
// CTextUI: a label for longer text that wraps; with "showhtml" its <a> links are clickable and a
// click on one raises "link" with the link's index in wParam.

#include <vector>

#include "platform/dui/label.h"
#include "platform/dui/renderengine.h"

namespace dui {

class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::wstring GetClass() const override;
    void* GetInterface(std::wstring_view name) override;

    // The content of link i ("<a content>", or the link's text), or null.
    const std::wstring* GetLinkContent(int iIndex);
    int GetLinkCount();

    void SetText(std::wstring_view text) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintText(CCanvas& canvas) override;

private:
    void UpdateLinks();
    int LinkAt(POINT pt);

    std::vector<TLinkInfo> m_links;
    bool m_bLinksStale = true;
    int m_nHoverLink = -1;
};

}  // namespace dui
