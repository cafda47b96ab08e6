// The notices page: the three message lists and their unread marks.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::PollMessages() {}

void CMainWnd::BuildNotifyList(const std::vector<NotifyInfo>&) {}
