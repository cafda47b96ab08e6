/*
 * Checks how ApiResult reads the service's envelope, an object whose "status" and "message"
 * members decide success, the message text and an optional payload tree parsed from the message.
 * The default code page 936 form keeps the message as text even when it is a payload. The UTF-8
 * form leaves the text empty when a payload was parsed. Utf8Payload and ReadText must return the
 * sender's characters from either form. The last test sends real replies from the test service
 * through the libcurl transport into the same parser.
 */
#include "skydesk/service/apiresult.h"

#include <gtest/gtest.h>

#include "skydesk/service/formbody.h"
#include "skydesk/service/libcurl.h"
#include "skydesk/service/payloadtext.h"
#include "tests/peers/service/jsontext.h"
#include "tests/peers/service/testservice.h"
#include "tests/skydesk/service/testsupport.h"

namespace {

using testservice::Envelope;
using testservice::JsonString;
using testservice::PayloadEnvelope;
using testservice::TextForm;

// Only a boolean true status counts as success, and a payload tree is built only then, and only
// when the message is a JSON object or array. For example, "status":1 with message "{}" gives no
// success and no tree, though the text "{}" is still kept.
TEST(ApiResult, EnvelopeTable) {
    const struct {
        const char* what;
        std::string reply;
        bool ok;
        std::wstring message;
        bool payload;
    } cases[] = {
        {"status true, object payload", R"({"status":true,"message":"{\"a\":1}"})", true, LR"({"a":1})",
         true},
        {"status true, array payload", R"({"status":true,"message":"[1,2]"})", true, L"[1,2]", true},
        {"status 1 is no success", R"({"status":1,"message":"{}"})", false, L"{}", false},
        {"status \"true\" is no success", R"({"status":"true","message":"{}"})", false, L"{}", false},
        {"status missing", R"({"message":"{}"})", false, L"{}", false},
        {"status false", R"({"status":false,"message":"余额不足"})", false, L"余额不足", false},
        {"member names in any case", R"({"STATUS":true,"Message":"{}"})", true, L"{}", true},
        {"expired session", R"({"status":false,"message":"-1000"})", false, L"-1000", false},
        {"success whose message is no JSON", R"({"status":true,"message":"登录成功"})", true, L"登录成功",
         false},
        {"message of another kind", R"({"status":false,"message":12})", false, L"", false},
        {"HTML error page", "<html><body>502 Bad Gateway</body></html>", false, L"", false},
        {"empty reply", "", false, L"", false},
        {"not JSON", "internal error", false, L"", false},
    };
    // Each expectation streams the case's label, so a failing row names itself.
    for (const auto& c : cases) {
        ApiResult result(c.reply);
        EXPECT_EQ(result.m_bOk, c.ok) << c.what;
        EXPECT_EQ(result.m_wsMessage, c.message) << c.what;
        EXPECT_EQ(result.m_pData != nullptr, c.payload) << c.what;
    }
}

// A refused reply keeps its envelope tree in m_pRoot even though there is no payload, and the
// session code stays in the narrow text as "-1000".
TEST(ApiResult, ExpiredSessionKeepsItsCodeAsMessage) {
    ApiResult result(Envelope(false, kSessionExpired));
    EXPECT_FALSE(result.m_bOk);
    EXPECT_EQ(result.m_sMessage, "-1000");
    EXPECT_EQ(result.m_pData, nullptr);
    EXPECT_NE(result.m_pRoot, nullptr);
}

TEST(ApiResult, PayloadTextFormDependsOnHowTheServiceWroteTheCharacters) {
    const std::string name = "张\U0001F600";  // the second character is not in code page 936
    const struct {
        const char* what;
        TextForm form;
        std::string expected;  // bytes of the payload item
        std::string message;   // m_sMessage
    } cases[] = {
        // Raw characters pass through code page 936: the missing one becomes "?".
        {"raw", TextForm::Raw, "\xD5\xC5?", "{\"name\":\"\xD5\xC5?\"}"},
        // Escaped characters survive the code page and come out of the payload as UTF-8.
        {"escaped", TextForm::Escaped, "\xE5\xBC\xA0\xF0\x9F\x98\x80",
         "{\"name\":\"\\u5f20\\ud83d\\ude00\"}"},
    };
    for (const auto& c : cases) {
        std::string payload = "{\"name\":" + JsonString(name, c.form) + "}";
        ApiResult result(PayloadEnvelope(payload));
        ASSERT_TRUE(result.m_bOk) << c.what;
        ASSERT_NE(result.m_pData, nullptr) << c.what;
        // The lookup uses "NAME" for the member "name", which cJSON_GetObjectItem finds because it
        // compares names without regard to case.
        const cJSON* item = cJSON_GetObjectItem(result.m_pData, "NAME");
        ASSERT_TRUE(cJSON_IsString(item)) << c.what;
        EXPECT_EQ(std::string(item->valuestring), c.expected) << c.what;
        EXPECT_EQ(result.m_sMessage, c.message) << c.what;
    }
    // A failure message with a character the code page lacks shows the default character.
    ApiResult refused(Envelope(false, "设备\U0001F600离线"));
    // Refusal text goes through the code page too, so the character it lacks becomes "?" in the
    // wide message.
    EXPECT_EQ(refused.m_wsMessage, L"设备?离线");
}

// The UTF-8 form reads a payload once, from the reply's own text, and keeps the message as text
// only when it is no payload; refusals and failures read as in the code page form.
TEST(ApiResult, Utf8FormParsesThePayloadOnce) {
    // The same kinds of reply as the first table, read in UTF-8 form. Payload rows now expect an
    // empty wide message. A non-string message under a true status gives success with neither text
    // nor tree.
    const struct {
        const char* what;
        std::string reply;
        bool ok;
        std::wstring message;
        bool payload;
    } cases[] = {
        {"object payload", R"({"status":true,"message":"{\"a\":1}"})", true, L"", true},
        {"array payload", R"({"status":true,"message":"[1,2]"})", true, L"", true},
        {"status 1 is no success", R"({"status":1,"message":"{}"})", false, L"{}", false},
        {"refusal", R"({"status":false,"message":"余额不足"})", false, L"余额不足", false},
        {"refusal with a character outside code page 936", Envelope(false, "设备\U0001F600离线"), false,
         L"设备?离线", false},
        {"expired session", R"({"status":false,"message":"-1000"})", false, L"-1000", false},
        {"success whose message is no JSON", R"({"status":true,"message":"登录成功"})", true, L"登录成功",
         false},
        {"message of another kind", R"({"status":true,"message":12})", true, L"", false},
        {"HTML error page", "<html><body>502 Bad Gateway</body></html>", false, L"", false},
        {"empty reply", "", false, L"", false},
    };
    for (const auto& c : cases) {
        ApiResult result(c.reply, PayloadForm::Utf8);
        EXPECT_EQ(result.m_bOk, c.ok) << c.what;
        EXPECT_EQ(result.m_wsMessage, c.message) << c.what;
        // A successful parse, a refusal and a failure must all match the table.
        EXPECT_EQ(result.m_pData != nullptr, c.payload) << c.what;
        // The readers of UTF-8 payloads are given the reply's own tree, not a second parse.
        EXPECT_EQ(Utf8Payload(result).get(), result.m_pData) << c.what;
    }
}

// Every pairing of service text form and payload form must yield the original two characters to
// the UTF-8 readers. That includes raw text read in code page 936 form, where m_pData alone showed
// "?" above.
TEST(ApiResult, BothFormsGiveTheUtf8ReadersTheSameCharacters) {
    const std::string name = "张\U0001F600";  // the second character is not in code page 936
    for (TextForm text : {TextForm::Raw, TextForm::Escaped}) {
        const std::string reply = PayloadEnvelope("{\"name\":" + JsonString(name, text) + "}");
        for (PayloadForm form : {PayloadForm::Cp936, PayloadForm::Utf8}) {
            ApiResult result(reply, form);
            const Utf8PayloadTree payload = Utf8Payload(result);
            const cJSON* item = cJSON_GetObjectItem(payload.get(), "name");
            ASSERT_TRUE(cJSON_IsString(item));
            EXPECT_EQ(std::string(item->valuestring), name);
            std::wstring wide;
            EXPECT_TRUE(ReadText(payload.get(), "name", wide));
            EXPECT_EQ(wide, L"张\U0001F600");
        }
    }
}

// The same over the wire: the service's bytes, the client's transport, the envelope.
TEST(ApiResult, RepliesOfTheTestServiceParse) {
    // The variable names the test certificate bundle for as long as this scope lasts.
    testsupport::ScopedEnv ca("SKYDESK_CA_BUNDLE", SKY_TEST_CERT_DIR "/ca.pem");
    testservice::TestService service;
    ASSERT_TRUE(service.start());
    service.answer("/payload", testservice::JsonReply(PayloadEnvelope(R"({"list":[{"id":"7"}]})")));
    // The answer set here is a success, yet the call below gets the expired-session code. That
    // call sends no cookie, and this route is registered with its third argument true.
    service.answer("/session", testservice::JsonReply(Envelope(true, "{}")), true);

    // Posts an empty form and returns the reply body as received. Without a request it records a
    // failure and returns "", which parses as no success.
    auto call = [&](const std::string& path) {
        auto request = Clibcurl::Create(service.baseUrl(), 0, path);
        std::string reply;
        if (request == nullptr) {
            ADD_FAILURE() << "no request made for " << path;
            return reply;
        }
        EXPECT_EQ(request->postMsg(FormBody(), reply), 0);
        return reply;
    };
    ApiResult payload(call("/payload"));
    ASSERT_TRUE(payload.m_bOk);
    const cJSON* list = cJSON_GetObjectItem(payload.m_pData, "list");
    ASSERT_TRUE(cJSON_IsArray(list));
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 0), "id")->valuestring, "7");

    ApiResult expired(call("/session"));
    EXPECT_FALSE(expired.m_bOk);
    EXPECT_EQ(expired.m_wsMessage, L"-1000");

    // After the injected failure the reply is an HTML page, which reads like the table's HTML row:
    // no success and an empty message.
    service.injectFailure(testservice::Failure::Of(testservice::FailureKind::Html));
    ApiResult html(call("/payload"));
    EXPECT_FALSE(html.m_bOk);
    EXPECT_EQ(html.m_wsMessage, L"");
}

}  // namespace
