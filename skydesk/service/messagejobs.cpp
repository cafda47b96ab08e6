// The service's messages to the user, their unread state and the read mark.

#include <algorithm>
#include <ctime>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/helpers.h"
#include "skydesk/service/payloadfields.h"
#include "skydesk/service/servicecall.h"

namespace {

// At most this many pages of one kind are fetched (110 messages): the loop asks again while the
// page number is still at most 10.
constexpr int32_t kLastPageAskedAfter = 10;

// "publish_at", seconds since 1970, as the local date "%Y-%m-%d".
std::wstring PublishDate(const std::wstring& seconds) {
    time_t time = static_cast<time_t>(WStringToInt64(seconds));
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return L"";
    wchar_t buffer[32];
    if (std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], L"%Y-%m-%d", &local) == 0) return L"";
    return buffer;
}

// Clears a flag when it ends, however the refresh ends.
class RefreshMark {
public:
    explicit RefreshMark(std::atomic<bool>& flag) : flag_(flag) {}
    ~RefreshMark() { flag_ = false; }
    RefreshMark(const RefreshMark&) = delete;
    RefreshMark& operator=(const RefreshMark&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

void ApiResult::ParseMessageList(std::vector<NotifyInfo>& list, int32_t& newest) const {
    const cJSON* data = m_pData != nullptr ? cJSON_GetObjectItem(m_pData, "data") : nullptr;
    if (!cJSON_IsArray(data)) return;
    bool any = false;
    int32_t highest = 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, data) {
        NotifyInfo message;
        PayloadTextInt(item, "id", message.m_nId);
        // A notice that arrived at the service after the page before was read pushes the rest of
        // the list down by one: this page then begins with the last notice of that one.
        if (message.m_nId != 0 && std::any_of(list.begin(), list.end(), [&](const NotifyInfo& read) {
                return read.m_nId == message.m_nId;
            }))
            continue;
        PayloadText(item, "category", message.m_sCategory);
        PayloadText(item, "title", message.m_sTitle);
        PayloadText(item, "description", message.m_sDescription);
        std::wstring published;
        if (PayloadText(item, "publish_at", published)) message.m_sPublishDate = PublishDate(published);
        if (!any || message.m_nId > highest) highest = message.m_nId;
        any = true;
        list.push_back(std::move(message));
    }
    // The newest id never goes down, even when messages disappear from the service's list.
    if (any && highest > newest) newest = highest;
}

std::optional<CClientManager::NotifyKind> CClientManager::NotifyOf(intptr_t type) {
    switch (type) {
        case 1:
            return NotifyKind{m_vecNotify1, m_nLastReadId1, m_nNewestId1, m_bUnread1, m_lastReadSent[0]};
        case 2:
            return NotifyKind{m_vecNotify2, m_nLastReadId2, m_nNewestId2, m_bUnread2, m_lastReadSent[1]};
        case 3:
            return NotifyKind{m_vecNotify3, m_nLastReadId3, m_nNewestId3, m_bUnread3, m_lastReadSent[2]};
        default:
            return std::nullopt;
    }
}

uint64_t CClientManager::NoteNoticeRequest() {
    std::lock_guard lock(m_readMarkMutex);
    return ++m_nNoticeRequestsSent;
}

void CClientManager::TakeReadMark(NotifyKind& kind, uint64_t sent, int32_t id) {
    std::lock_guard lock(m_readMarkMutex);
    if (sent <= kind.lastReadSent) return;
    kind.lastReadId = id;
    kind.lastReadSent = sent;
}

bool CClientManager::GetMessageList(intptr_t type, std::wstring* failure) {
    std::optional<NotifyKind> kind = NotifyOf(type);
    if (!kind) {
        DebugLogA("GetMessageList: no such kind of message %ld\n", static_cast<long>(type));
        if (failure != nullptr) *failure = kTextUnknownError;
        return false;
    }
    // Read into a list of its own: the window shows the kind's list while the pages come in. The
    // newest id read goes with it: a read mark sent meanwhile names the newest notice the page
    // shows, never one of a page that has come and not been shown yet (nor one of a read that
    // failed).
    std::vector<NotifyInfo> list;
    int32_t newest = kind->newestId;
    bool complete = true;
    int32_t pages = 0;
    for (int32_t page = 1;; ++page) {
        ServiceRequest request("/api/qvt/front_user_message_list", "front_user_message_list");
        request.session = true;
        request.body.leadingSeparator()
            .addRaw("type", IntToString(static_cast<int32_t>(type)))
            .addRaw("page_size", "10")
            .addRaw("page_index", IntToString(page));
        const uint64_t sent = NoteNoticeRequest();
        ServiceOutcome outcome = CallService(request);
        if (!outcome.ok() || outcome.reply->m_pData == nullptr) {
            if (failure != nullptr) *failure = outcome.ok() ? std::wstring(kTextParseFailed) : outcome.text;
            complete = false;
            break;
        }
        const cJSON* payload = outcome.reply->m_pData;
        pages = PayloadNumber(payload, "pages");
        // A read mark sent while this page was on its way is newer than the page's.
        if (int32_t lastRead = 0; PayloadTextInt(payload, "last_read_id", lastRead))
            TakeReadMark(*kind, sent, lastRead);
        outcome.reply->ParseMessageList(list, newest);
        if (page >= pages || page > kLastPageAskedAfter) break;
    }
    if (complete) {
        auto lock = LockNotices();
        kind->list.swap(list);
        if (newest > kind->newestId) kind->newestId = newest;
    }
    {
        std::lock_guard lock(m_readMarkMutex);
        kind->unread = kind->lastReadId < kind->newestId;
    }
    return complete;
}

void CClientManager::RefreshMessages(intptr_t) {
    // The poll timer does not wait for the refresh before; two at once would write the same lists.
    if (m_bRefreshingMessages.exchange(true)) {
        DebugLogA("RefreshMessages: a refresh is running, this one is skipped\n");
        return;
    }
    RefreshMark mark(m_bRefreshingMessages);
    std::wstring failure;
    for (intptr_t type = 1; type <= 3; ++type) {
        std::wstring text;
        if (!GetMessageList(type, &text) && failure.empty())
            failure = text.empty() ? kTextUnknownError : text;
    }
    if (!failure.empty()) {
        Report(WM_API_MESSAGES, kMessagesFailed, failure);
        return;
    }
    Report(WM_API_MESSAGES, kMessagesRead, win::LPARAM{0});
}

void CClientManager::SetMessagesRead(intptr_t type) {
    std::optional<NotifyKind> kind = NotifyOf(type);
    if (!kind) {
        DebugLogA("SetMessagesRead: no such kind of message %ld\n", static_cast<long>(type));
        return;
    }
    ServiceRequest request("/api/qvt/front_user_message_has_read", "front_user_message_has_read");
    request.session = true;
    const int32_t newest = kind->newestId;
    request.body.leadingSeparator()
        .addRaw("type", IntToString(static_cast<int32_t>(type)))
        .addRaw("id", IntToString(newest));
    // The service's mark is at the id sent from now on: a poll's page on its way meanwhile, which
    // the service answered before, does not make the kind unread again. Nobody is told of the
    // outcome: a read mark that did not arrive shows as unread again at the next refresh, whose
    // pages are sent after it.
    TakeReadMark(*kind, NoteNoticeRequest(), newest);
    CallService(request);
}
