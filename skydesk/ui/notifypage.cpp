// The notices page: the service's messages of one kind at a time, and the red dots that mark the
// kinds holding unread messages (on the page's three kind options and the menu's "消息通知").

#include "platform/dui/dialogbuilder.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/settings.h"
#include "skydesk/ui/mainwnd.h"

namespace {

constexpr int kNoticesList = 0;
constexpr int kNoticesNone = 1;

// Shows the option's red dot (its disabled-state picture, which the page uses only for this) or
// takes it away.
void ShowDot(dui::COptionUI* option, bool unread) {
    if (option == nullptr) return;
    option->SetForeImage(unread ? option->GetDisabledImage() : std::wstring());
}

// The description as the page shows it: line feeds taken out, carriage returns kept, so that a
// text written with CR LF still breaks its lines where it did.
std::wstring WithoutLineFeeds(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c != L'\n') out += c;
    }
    return out;
}

}  // namespace

std::vector<NotifyInfo> CMainWnd::NoticesOfTab(int tab) const {
    const CClientManager& manager = *m_pClientManager;
    // A copy taken under the lock: a poll may swap the list in meanwhile, and the rows are built
    // with the lock released.
    auto lock = manager.LockNotices();
    switch (tab) {
        case kNoticeTabSystem:
            return manager.m_vecNotify1;
        case kNoticeTabActivity:
            return manager.m_vecNotify3;
        default:
            return manager.m_vecNotify2;
    }
}

void CMainWnd::PollMessages() {
    StartJob(&CClientManager::RefreshMessages, 0, JobList::None);
}

void CMainWnd::BuildNotifyList(const std::vector<NotifyInfo>& list) {
    const CClientManager& manager = *m_pClientManager;
    const bool unread1 = manager.m_bUnread1, unread2 = manager.m_bUnread2, unread3 = manager.m_bUnread3;
    ShowDot(m_pOptOfSysNotify, unread1);
    ShowDot(m_pOptOfUserNotify, unread2);
    ShowDot(m_pOptOfActNotify, unread3);
    ShowDot(m_pOptOfNotify, unread1 || unread2 || unread3);

    m_pListOfNotify->RemoveAll();
    for (const NotifyInfo& notice : list) {
        dui::CDialogBuilder builder;
        dui::CControlUI* row = builder.Create(L"NotifyElement.xml", nullptr, nullptr, &m_pm);
        if (row == nullptr) {
            DebugLogW(L"notices: row not built: %ls\n", builder.GetLastErrorMessage().c_str());
            continue;
        }
        if (!m_pListOfNotify->Add(row)) {
            delete row;
            continue;
        }
        if (dui::CControlUI* title = m_pm.FindSubControlByName(row, L"LabOfTitle"))
            title->SetText(notice.m_sTitle);
        if (dui::CControlUI* content = m_pm.FindSubControlByName(row, L"EditOfContent"))
            content->SetText(WithoutLineFeeds(notice.m_sDescription));
        if (dui::CControlUI* time = m_pm.FindSubControlByName(row, L"LabOfTime"))
            time->SetText(notice.m_sPublishDate);
    }
    m_pTabOfNotify->SelectItem(list.empty() ? kNoticesNone : kNoticesList);
}

void CMainWnd::OnMessagesResult(dui::WPARAM code, const wchar_t* text) {
    if (code == kMessagesRead) {
        // The dots follow every poll, whichever page is shown.
        BuildNotifyList(NoticesOfTab(m_nNotifyTab));
        return;
    }
    if (code != kMessagesFailed) return;
    const std::wstring message = text != nullptr ? text : L"";
    if (message == AnsiToWString(kSessionExpired)) {
        SessionRule(message.c_str());
        return;
    }
    // The poll runs every five minutes on its own: a machine without network would get a box each
    // time. A kind whose read failed keeps its list as the last good poll left it; the kinds read
    // are shown with their dots.
    DebugLogW(L"notices: the message poll failed: %ls\n", message.c_str());
    BuildNotifyList(NoticesOfTab(m_nNotifyTab));
}
