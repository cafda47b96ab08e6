// The service's messages of the three kinds, their unread state, the read mark, and the refresh
// that the poll timer starts.

#include <gtest/gtest.h>

#include <future>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/shopfixture.h"

namespace {

using testservice::JsonReply;
using testservice::PayloadEnvelope;
using Message = testservice::ShopCalls::Message;

MemberOperation Refresh() {
    return static_cast<MemberOperation>(&CClientManager::RefreshMessages);
}

TEST(MessageList, ReadsTheFieldsAndNeverLowersTheNewestId) {
    shoptest::ScopedTimeZone zone("Asia/Shanghai");
    // 2020-01-01 23:59:59 UTC is already the 2nd where the clock is 8 hours ahead.
    ApiResult page(PayloadEnvelope(
        R"({"pages":1,"data":[{"id":"58","category":"系统","title":"维护","description":"今晚维护",)"
        R"("publish_at":"1577923199"},{"id":"55","publish_at":"1577894399"},{"title":"无编号"}]})"));
    std::vector<NotifyInfo> list;
    int32_t newest = 0;
    page.ParseMessageList(list, newest);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].m_nId, 58);
    EXPECT_EQ(list[0].m_sCategory, L"系统");
    EXPECT_EQ(list[0].m_sTitle, L"维护");
    EXPECT_EQ(list[0].m_sDescription, L"今晚维护");
    EXPECT_EQ(list[0].m_sPublishDate, L"2020-01-02");
    EXPECT_EQ(list[1].m_sPublishDate, L"2020-01-01");
    EXPECT_EQ(list[2].m_nId, 0);
    EXPECT_EQ(newest, 58);

    int32_t higher = 70;
    page.ParseMessageList(list, higher);
    EXPECT_EQ(higher, 70);
}

class MessagesTest : public shoptest::ShopFixture {
protected:
    void AddMessages(int type, std::initializer_list<int> ids) {
        for (int id : ids)
            service.shop().addMessage(type, Message{id, "c", "t" + std::to_string(id), "d", 1577923199});
    }
    std::vector<testservice::LoggedRequest> ListRequestsOf(int type) {
        std::vector<testservice::LoggedRequest> out;
        for (const auto& r : service.requestsTo("/api/qvt/front_user_message_list")) {
            if (testservice::FormValue(testservice::ParseForm(r.body), "type") == std::to_string(type))
                out.push_back(r);
        }
        return out;
    }
};

TEST_F(MessagesTest, AtMostElevenPagesOfEachKindAreRead) {
    for (int type = 1; type <= 3; ++type) {
        for (int id = 1; id <= 200; ++id) service.shop().addMessage(type, Message{id, "", "", "", 0});
    }
    Run(Refresh());

    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        auto requests = ListRequestsOf(type);
        ASSERT_EQ(requests.size(), 11u);
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].body,
                      "&type=" + std::to_string(type) + "&page_size=10&page_index=" + std::to_string(i + 1));
        }
    }
    EXPECT_EQ(manager.m_vecNotify1.size(), 110u);
    EXPECT_EQ(manager.m_vecNotify3.size(), 110u);
    EXPECT_EQ(manager.m_vecNotify2.front().m_nId, 200);
    EXPECT_EQ(manager.m_nNewestId2.load(), 200);
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, WM_API_MESSAGES);
    EXPECT_EQ(results[0].code, kMessagesRead);
    EXPECT_TRUE(results[0].nullText);
}

TEST_F(MessagesTest, UnreadWhenTheServiceReadMarkIsBelowTheNewestId) {
    // Kind 1: read up to 57 of 55, 58, 60; kind 2: read up to 60 of the same; kind 3: nothing at all.
    AddMessages(1, {55, 58, 60});
    AddMessages(2, {55, 58, 60});
    service.shop().setLastReadId(1, 57);
    service.shop().setLastReadId(2, 60);

    Run(Refresh());

    EXPECT_TRUE(manager.m_bUnread1.load());
    EXPECT_EQ(manager.m_nLastReadId1, 57);
    EXPECT_FALSE(manager.m_bUnread2.load());
    EXPECT_FALSE(manager.m_bUnread3.load());
    EXPECT_EQ(manager.m_nNewestId3.load(), 0);
    EXPECT_TRUE(manager.m_vecNotify3.empty());
}

TEST_F(MessagesTest, MarkingAKindReadSendsItsNewestId) {
    AddMessages(2, {55, 58, 60});
    service.shop().setLastReadId(2, 57);
    Run(Refresh());
    ASSERT_TRUE(manager.m_bUnread2.load());

    Run(static_cast<MemberOperation>(&CClientManager::SetMessagesRead), 2);
    Run(static_cast<MemberOperation>(&CClientManager::SetMessagesRead), 3);

    auto marks = service.requestsTo("/api/qvt/front_user_message_has_read");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].body, "&type=2&id=60");
    EXPECT_EQ(marks[1].body, "&type=3&id=0");  // a kind without messages
    EXPECT_TRUE(marks[0].cookie(testservice::TestService::kSessionCookie).has_value());
    EXPECT_EQ(service.shop().lastReadId(2), 60);

    window.clear();
    Run(Refresh());
    EXPECT_FALSE(manager.m_bUnread2.load());
    // A newer message makes the kind unread again.
    AddMessages(2, {61});
    Run(Refresh());
    EXPECT_TRUE(manager.m_bUnread2.load());
}

TEST_F(MessagesTest, ARefreshStartedWhileOneRunsIsSkipped) {
    std::promise<void> firstArrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    service.route("/api/qvt/front_user_message_list", true, [&](const testservice::Call&) {
        if (calls++ == 0) {
            firstArrived.set_value();
            released.wait();
        }
        return JsonReply(PayloadEnvelope(R"({"pages":1,"last_read_id":"0","data":[{"id":"3"}]})"));
    });
    // Whatever happens below, the held request is let go before the service stops.
    struct Release {
        std::promise<void>& promise;
        ~Release() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtEnd{release};

    win::ThreadHandle first = StartMemberThread(&manager, Refresh(), 0);
    ASSERT_TRUE(first.Valid());
    firstArrived.get_future().wait();
    // The second refresh ends while the first one is still held in its first request.
    Run(Refresh());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(window.results().empty());

    release.set_value();
    ASSERT_EQ(win::WaitForThread(first, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(calls.load(), 3);
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kMessagesRead);

    // Once it has ended, the next refresh runs.
    window.clear();
    Run(Refresh());
    EXPECT_EQ(calls.load(), 6);
    EXPECT_EQ(window.results().size(), 1u);
}

TEST_F(MessagesTest, AFailedPollIsReported) {
    AddMessages(1, {5});
    service.expireSessions();
    Run(Refresh());
    auto results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kMessagesFailed);
    EXPECT_EQ(results[0].text, L"-1000");
    EXPECT_TRUE(manager.m_vecNotify1.empty());

    window.clear();
    service.setRefusing(true);
    Run(Refresh());
    results = window.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kMessagesFailed);
    EXPECT_EQ(results[0].text, kTextRequestFailed);
}

}  // namespace
