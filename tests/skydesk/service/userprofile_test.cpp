// The profile jobs against the local test service: the user-info payload, the avatar picture
// both ways, the nickname in UTF-8 and the password change.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "skydesk/service/apimessages.h"
#include "skydesk/service/apiresult.h"
#include "skydesk/service/base64.h"
#include "tests/peers/service/accountcalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/skydesk/service/accountfixture.h"
#include "tests/support/waitfor.h"

namespace {

using testservice::Envelope;
using testservice::JsonReply;
using testservice::PayloadEnvelope;
using testsupport::AccountTest;
using testsupport::ReadAll;
using testsupport::WriteAll;

// Each case starts from the same filled record and names only the fields the payload should
// change, so every field a case leaves out must come back exactly as it was in before.
TEST(UserInfoPayload, FillsWhatItHoldsAndKeepsTheRest) {
    UserInfo before;
    before.m_sId = "old-id";
    before.m_sLoginName = L"old name";
    before.m_sNickName = L"old nick";
    before.m_sMoney = L"3.5";
    before.m_dMoney = 3.5;
    before.m_sPoints = L"old points";
    before.m_bAdbAllowed = true;
    before.m_bKeepPlay = true;

    const struct {
        const char* what;
        std::string payload;
        std::function<void(UserInfo&)> expect;  // turns `before` into the expected record
    } cases[] = {
        {"every key",
         R"({"id":"10001","name":"zhang","nickname":"小明","avatar":"/a/1.png","qvt_money":"12.9","qvt_point":7,)"
         R"("invite_code":"INV1","adb_status":"1","keep_play":"1"})",
         [](UserInfo& u) {
             u.m_sId = "10001";
             u.m_sLoginName = L"zhang";
             u.m_sNickName = L"小明";
             u.m_sAvatar = L"/a/1.png";
             u.m_sMoney = L"12.9";
             u.m_dMoney = 12.9;
             // Points are not taken from qvt_point. When that key is present and not null, they
             // become the whole part of the balance: 12.9 gives 12, the held 3.5 gives 3, and a
             // negative -0.5 gives 0, even for the text "x".
             u.m_sPoints = L"12";
             u.m_sInviteCode = L"INV1";
         }},
        {"negative balance gives 0 points", R"({"qvt_money":"-0.5","qvt_point":"x"})",
         [](UserInfo& u) {
             u.m_sMoney = L"-0.5";
             u.m_dMoney = -0.5;
             u.m_sPoints = L"0";
         }},
        {"balance without points key keeps the points", R"({"qvt_money":"20"})",
         [](UserInfo& u) {
             u.m_sMoney = L"20";
             // With no qvt_point key, the points stay "old points" even though the balance moved
             // to 20.
             u.m_dMoney = 20;
         }},
        {"points follow the balance already held", R"({"qvt_point":0})",
         [](UserInfo& u) { u.m_sPoints = L"3"; }},
        {"null points change nothing", R"({"qvt_point":null})", [](UserInfo&) {}},
        {"flags other than \"1\" forbid", R"({"adb_status":"0","keep_play":"true"})",
         [](UserInfo& u) {
             // Only the text "1" allows. The texts "0" and "true" both clear the flags, while the
             // number and bool in the next case leave them unchanged.
             u.m_bAdbAllowed = false;
             u.m_bKeepPlay = false;
         }},
        {"keys of another kind keep old values",
         R"({"id":5,"name":null,"nickname":["x"],"qvt_money":12.9,"adb_status":0,"keep_play":true})",
         [](UserInfo&) {}},
        {"a nickname the code page has no place for", R"({"nickname":"김민준😀","name":"zhang"})",
         [](UserInfo& u) {
             // Hangul and an emoji come through whole, so the nickname is not squeezed through
             // code page 936.
             u.m_sNickName = L"김민준😀";
             u.m_sLoginName = L"zhang";
         }},
        {"names match without regard to case", R"({"NickName":"大号","ID":"7"})",
         [](UserInfo& u) {
             // Key names match whatever their case, so NickName and ID fill the nickname and the
             // id.
             u.m_sNickName = L"大号";
             u.m_sId = "7";
         }},
    };
    // Fresh copies each round, so one case's changes never leak into the next.
    for (const auto& c : cases) {
        UserInfo user = before;
        UserInfo expected = before;
        c.expect(expected);
        ApiResult reply(PayloadEnvelope(c.payload));
        ASSERT_TRUE(reply.ParseUserInfo(user)) << c.what;
        EXPECT_EQ(user.m_sId, expected.m_sId) << c.what;
        EXPECT_EQ(user.m_sLoginName, expected.m_sLoginName) << c.what;
        EXPECT_EQ(user.m_sNickName, expected.m_sNickName) << c.what;
        EXPECT_EQ(user.m_sAvatar, expected.m_sAvatar) << c.what;
        EXPECT_EQ(user.m_sMoney, expected.m_sMoney) << c.what;
        EXPECT_DOUBLE_EQ(user.m_dMoney, expected.m_dMoney) << c.what;
        EXPECT_EQ(user.m_sPoints, expected.m_sPoints) << c.what;
        EXPECT_EQ(user.m_sInviteCode, expected.m_sInviteCode) << c.what;
        EXPECT_EQ(user.m_bAdbAllowed, expected.m_bAdbAllowed) << c.what;
        EXPECT_EQ(user.m_bKeepPlay, expected.m_bKeepPlay) << c.what;
    }
    UserInfo untouched = before;
    // A payload that is not JSON makes the parse return false and leaves the record untouched,
    // points included.
    EXPECT_FALSE(ApiResult(Envelope(true, "not json")).ParseUserInfo(untouched));
    EXPECT_EQ(untouched.m_sPoints, L"old points");
}

// 48 bytes whose Base64 text is 64 times "+".
std::string AllPlus48() {
    std::string bytes;
    // Sixteen repeats of three bytes make the 48.
    for (int i = 0; i < 16; ++i) bytes += "\xFB\xEF\xBE";
    return bytes;
}

TEST(Base64Lines, SixtyFourCharactersALineEachEndedByCrLf) {
    // 48 bytes encode to exactly 64 characters, one full line ended by CRLF. A 49th byte opens a
    // second line holding one group padded with two "=".
    EXPECT_EQ(Base64EncodeLines(AllPlus48()), std::string(64, '+') + "\r\n");
    std::string bytes49 = AllPlus48() + "\xFF";
    EXPECT_EQ(Base64EncodeLines(bytes49), std::string(64, '+') + "\r\n/w==\r\n");
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {"foobar", "Zm9vYmFy\r\n"},
        {std::string("\0\x01\x02", 3), "AAEC\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64EncodeLines(c.in), c.out) << c.in;
    // Every byte value survives the round trip through the service's reading.
    std::string all;
    // 7 and 256 share no factor, so the low byte of i*7 runs through all 256 values in every 256
    // steps. 768 bytes also make exactly 16 full 48-byte lines.
    for (int i = 0; i < 256 * 3; ++i) all += static_cast<char>(i * 7);
    EXPECT_EQ(testservice::DecodeBase64Lines(Base64EncodeLines(all)), all);
}

// Every test here starts signed in as demo, so each job below sends that session's cookie.
class UserProfile : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        service.addUser("demo", "demo1234");
        SignIn(L"demo", L"demo1234");
    }
};

TEST_F(UserProfile, InfoIsReadFromTheSessionsUser) {
    Run(&CClientManager::GetUserInfo);
    auto received = window.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_API_USER_INFO);
    EXPECT_EQ(received[0].code, kUserInfoRead);
    EXPECT_EQ(manager.m_userInfo.m_sLoginName, L"demo");
    EXPECT_EQ(manager.m_userInfo.m_sMoney, L"12.90");
    EXPECT_EQ(manager.m_userInfo.m_sPoints, L"12");
    EXPECT_TRUE(manager.m_userInfo.m_bAdbAllowed);
    EXPECT_FALSE(manager.m_userInfo.m_sId.empty());
    auto sent = service.requestsTo("/api/qvt/front_user_get_info");
    ASSERT_EQ(sent.size(), 1u);
    // An empty body means the user comes from the session, not from any field sent.
    EXPECT_EQ(sent[0].body, "");

    // An expired session: 1146 with the code the window turns into "sign in again".
    service.expireSessions();
    // A marker showing that a failed read leaves the held record untouched.
    manager.m_userInfo.m_sMoney = L"kept";
    window.clear();
    Run(&CClientManager::GetUserInfo);
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].code, kUserInfoFailed);
    EXPECT_EQ(window.received()[0].text, L"-1000");
    EXPECT_EQ(manager.m_userInfo.m_sMoney, L"kept");
}

TEST_F(UserProfile, UnchangedNicknameAndNoPictureSendNothing) {
    // The new nickname equals the current one, and no picture is given, so the job sends and posts
    // nothing. A zero argument and a pointer to an empty path both count as no picture.
    manager.m_userInfo.m_sNickName = L"同名";
    manager.m_userInfo.m_sNewNickName = L"同名";
    service.clearRequests();
    Run(&CClientManager::SetUserInfo, 0);
    Run(&CClientManager::SetUserInfo, reinterpret_cast<intptr_t>(new std::wstring()));
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(window.received().empty());
}

TEST_F(UserProfile, PictureThatCannotBeReadIsReportedAndNothingSent) {
    manager.m_userInfo.m_sNickName = L"a";
    manager.m_userInfo.m_sNewNickName = L"b";  // would be sent if the picture were readable
    service.clearRequests();
    // A path to no file and the fixture's data path itself both fail the read. The job reports
    // before sending anything, so even the changed nickname stays unsent.
    for (std::string path : {data.path() + "missing.png", data.path()}) {
        window.clear();
        Run(&CClientManager::SetUserInfo,
            reinterpret_cast<intptr_t>(new std::wstring(platform::Utf8ToWide(path))));
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u) << path;
        EXPECT_EQ(received[0].message, WM_API_USER_UPDATED);
        EXPECT_EQ(received[0].code, kUserUpdateFailed);
        EXPECT_EQ(received[0].text, kTextAvatarUnreadable);
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(UserProfile, NicknameAndPictureTravelAsUtf8AndBase64Lines) {
    // A character that code page 936 lacks (the emoji) still arrives.
    manager.m_userInfo.m_sNewNickName = L"小明😀 &";
    // 49 bytes, so the avatar value spans two Base64 lines, the second one padded.
    std::string picture = AllPlus48() + "\xFF";
    std::string path = data.path() + "头像 1.png";
    WriteAll(path, picture);
    Run(&CClientManager::SetUserInfo,
        reinterpret_cast<intptr_t>(new std::wstring(platform::Utf8ToWide(path))));

    auto sent = service.requestsTo("/api/qvt/front_user_set_info");
    ASSERT_EQ(sent.size(), 1u);
    std::string escapedLine;
    for (int i = 0; i < 64; ++i) escapedLine += "%2B";
    // The nickname goes as percent-escaped UTF-8, with the space as %20 and "&" as %26. Each "+"
    // of the first Base64 line becomes %2B, CRLF becomes %0D%0A and "/w==" becomes %2Fw%3D%3D. The
    // body starts with "&" and ends with an empty comment key.
    EXPECT_EQ(sent[0].body, "&nickname=%E5%B0%8F%E6%98%8E%F0%9F%98%80%20%26&avatar=" + escapedLine +
                                "%0D%0A%2Fw%3D%3D%0D%0A&comment=");
    // The save carries the session cookie, unlike the picture download further down.
    EXPECT_TRUE(sent[0].cookie(testservice::TestService::kSessionCookie).has_value());
    auto received = window.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].code, kUserInfoSaved);

    // The service now serves the picture; reading the profile and fetching it gives the same bytes.
    Run(&CClientManager::GetUserInfo);
    // After the save, the profile's avatar is the service's prefix plus the user id and ".png".
    EXPECT_EQ(manager.m_userInfo.m_sAvatar,
              platform::Utf8ToWide(testservice::kAvatarPrefix + manager.m_userInfo.m_sId + ".png"));
    Run(&CClientManager::RetrieveAvatars);
    auto avatar = window.receivedOf(WM_API_USER_INFO);
    // Both the info read and the fetch post WM_API_USER_INFO, so receivedOf returns two results
    // and the fetch is the second.
    ASSERT_EQ(avatar.size(), 2u);
    EXPECT_EQ(avatar[1].code, kAvatarWritten);
    // The file lands in the data folder, named after the user id, and holds exactly the uploaded
    // bytes.
    EXPECT_EQ(ReadAll(DataFolder() + manager.m_userInfo.m_sId + ".png"), picture);
    // No session cookie goes with the picture's download.
    auto fetched = service.requestsTo(testservice::kAvatarPrefix + manager.m_userInfo.m_sId + ".png");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_FALSE(fetched[0].header("Cookie").has_value());
}

// Only an id made of plain name characters and a path starting with "/" lead to a fetch. Every
// rejected case posts kAvatarFailed and sends no request at all.
TEST_F(UserProfile, AvatarIsFetchedOnlyFromTheServiceIntoAPlainFileName) {
    service.answer("/pic.png", testservice::Reply{200, "PNGDATA", "image/png", {}});
    const struct {
        std::string id;
        std::wstring path;
        bool written;
    } cases[] = {
        {"u_1-A", L"/pic.png", true},
        {"../outside", L"/pic.png", false},
        {"a/b", L"/pic.png", false},
        {"", L"/pic.png", false},
        {"u2", L"@127.0.0.1/pic.png", false},  // would change the host
        {"u2", L"pic.png", false},
        {"u2", L"", false},
    };
    for (const auto& c : cases) {
        window.clear();
        service.clearRequests();
        manager.m_userInfo.m_sId = c.id;
        manager.m_userInfo.m_sAvatar = c.path;
        Run(&CClientManager::RetrieveAvatars);
        auto received = window.received();
        ASSERT_EQ(received.size(), 1u) << c.id;
        EXPECT_EQ(received[0].code, c.written ? kAvatarWritten : kAvatarFailed) << c.id;
        EXPECT_EQ(service.requestCount(), c.written ? 1u : 0u) << c.id;
    }
    // Only the one accepted case wrote a file.
    EXPECT_EQ(ReadAll(DataFolder() + "u_1-A.png"), "PNGDATA");

    // A picture the service no longer has leaves the one already there.
    manager.m_userInfo.m_sId = "u_1-A";
    // No answer is registered for /gone.png, so the fetch fails with the transfer text.
    manager.m_userInfo.m_sAvatar = L"/gone.png";
    window.clear();
    Run(&CClientManager::RetrieveAvatars);
    ASSERT_EQ(window.received().size(), 1u);
    EXPECT_EQ(window.received()[0].code, kAvatarFailed);
    EXPECT_EQ(window.received()[0].text, kTextRequestFailed);
    EXPECT_EQ(ReadAll(DataFolder() + "u_1-A.png"), "PNGDATA");
    // The failure leaves no other file whose name starts with "u_1-A.png." in the data folder.
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
        EXPECT_EQ(entry.path().filename().string().find("u_1-A.png."), std::string::npos) << entry.path();
}

// The account page fetches the avatar after every read of the profile, so two fetches may run at
// once (the page opened twice in a row, or a saved picture while the last is still coming). Each
// must end as it went, and the file must be one whole picture, never the bytes of both.
TEST_F(UserProfile, AvatarFetchesThatOverlapBothSucceedAndLeaveAWholePicture) {
    // The two pictures differ in length, so one written partly over the other would match neither.
    const std::string before = "OLD-PICTURE";
    const std::string after = "THE-NEW-PICTURE-IS-LONGER";
    service.answer("/same.png", testservice::Reply{200, after, "image/png", {}});
    service.answer("/old.png", testservice::Reply{200, before, "image/png", {}});
    service.answer("/new.png", testservice::Reply{200, after, "image/png", {}});
    const struct {
        const char* what;
        const wchar_t* first;
        const wchar_t* second;
    } cases[] = {
        {"the same picture twice", L"/same.png", L"/same.png"},
        {"a new picture while the old one comes", L"/old.png", L"/new.png"},
    };
    manager.m_userInfo.m_sId = "u7";
    const std::string target = DataFolder() + "u7.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.clear();
        service.clearRequests();
        std::filesystem::remove(target);
        const std::string firstPath = platform::WideToUtf8(c.first);
        std::promise<void> gate;
        // Hold keeps the service from answering the first path until the gate is set.
        service.injectFailure(testservice::Failure::Hold(gate.get_future().share(), firstPath));
        struct Release {
            std::promise<void>& gate;
            // This runs if an assertion ends the round early, so no held reply outlives the test.
            // If the gate was already set, set_value throws future_error, which is ignored.
            ~Release() {
                try {
                    gate.set_value();
                } catch (const std::future_error&) {
                }
            }
        } release{gate};

        // The first fetch has sent its request and waits for the picture; the second comes and goes.
        manager.m_userInfo.m_sAvatar = c.first;
        win::ThreadHandle first = StartMemberThread(&manager, &CClientManager::RetrieveAvatars, 0);
        ASSERT_TRUE(first.Valid());
        // Waiting until the first request reaches the service ensures the first job has already
        // used c.first before m_sAvatar is switched.
        ASSERT_TRUE(testsupport::WaitFor([&] { return service.requestsTo(firstPath).size() == 1; }));
        manager.m_userInfo.m_sAvatar = c.second;
        // This fetch runs to its end while the first is still held, so the two downloads overlap
        // in time.
        Run(&CClientManager::RetrieveAvatars);
        gate.set_value();
        ASSERT_EQ(win::WaitForThread(first, win::INFINITE), win::WAIT_OBJECT_0);

        auto received = window.receivedOf(WM_API_USER_INFO);
        ASSERT_EQ(received.size(), 2u);
        // Both fetches report success, and neither is refused because the other is running.
        for (const auto& r : received) EXPECT_EQ(r.code, kAvatarWritten);
        const std::string picture = ReadAll(target);
        EXPECT_TRUE(picture == before || picture == after) << picture;
        for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
            EXPECT_EQ(entry.path().filename().string().find("u7.png."), std::string::npos) << entry.path();
    }
}

// Fails once with a wrong old password, then succeeds with the right one.
TEST_F(UserProfile, PasswordChangeSendsBothInTheCodePageAndTakesEffect) {
    manager.m_userInfo.m_sPassword = L"wrong";
    manager.m_userInfo.m_sNewPassword = L"新 pw&1";
    Run(&CClientManager::ChangePassword);
    manager.m_userInfo.m_sPassword = L"demo1234";
    Run(&CClientManager::ChangePassword);

    auto sent = service.requestsTo("/api/qvt/front_user_reset_password");
    ASSERT_EQ(sent.size(), 2u);
    // Both passwords go as percent-escaped code-page bytes, not UTF-8, with the space as %20 and
    // "&" as %26.
    EXPECT_EQ(sent[1].body, "&password=demo1234&new_password=%D0%C2%20pw%261");
    auto received = window.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_API_USER_UPDATED);
    EXPECT_EQ(received[0].code, kUserUpdateFailed);
    // The failure shows the service's own text.
    EXPECT_EQ(received[0].text, L"原密码错误");
    EXPECT_EQ(received[1].code, kPasswordChanged);
    // The service now holds the new password as the code-page bytes.
    EXPECT_EQ(service.userPassword("demo"), "\xD0\xC2 pw&1");
}

}  // namespace
