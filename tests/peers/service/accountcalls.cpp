/*
 * Serves the account calls from one AccountState shared through shared_ptr by every handler, with
 * its mutex guarding the phone and SMS sets and the profiles. Registration needs the SMS call for
 * the same phone first; it then records the phone and the profile and hands the user to the
 * service with addUser. Profiles are made on first lookup, so info and set_info also work for
 * users not registered here. Avatars are base64-decoded and installed as PNG answers at a path
 * built from the profile id.
 */
#include "tests/peers/service/accountcalls.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

struct Profile {
    std::string id;
    std::string nickname;
    std::string avatarPath;  // empty until a picture was saved
    std::string inviteCode;
};

struct AccountState {
    std::mutex mutex;
    std::set<std::string> phones;             // registered phone numbers
    std::set<std::string> smsSent;            // phone numbers an SMS code went to
    std::map<std::string, Profile> profiles;  // by user name
    int nextId = 10001;

    // The caller must hold mutex. Ids are given in order of first lookup from 10001, so the first
    // user seen gets 10001 and invite code INV10001; a name keeps its id for good.
    Profile& profileOf(const std::string& user) {
        auto it = profiles.find(user);
        if (it != profiles.end()) return it->second;
        Profile& profile = profiles[user];
        profile.id = std::to_string(nextId++);
        profile.inviteCode = "INV" + profile.id;
        return profile;
    }
};

// A missing form key reads as empty, so missing and empty fields are treated alike.
std::string Field(const Call& call, const char* key) {
    return FormValue(call.form, key).value_or("");
}

// Exactly eleven ASCII digits starting with 1: 13800000000 passes, while ten digits or a leading +
// fail.
bool IsPhoneNumber(const std::string& text) {
    if (text.size() != 11 || text[0] != '1') return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// qvt_point is the whole part of the balance through atoi, which stops at the dot: 12.90 gives 12,
// and a non-numeric balance gives 0.
std::string ProfilePayload(const std::string& user, const Profile& profile, const std::string& money) {
    // Points follow the balance; the client reads only that the key is there.
    return std::string("{\"id\":") + JsonString(profile.id) + ",\"name\":" + JsonString(user) +
           ",\"nickname\":" + JsonString(profile.nickname) + ",\"avatar\":" + JsonString(profile.avatarPath) +
           ",\"qvt_money\":" + JsonString(money) +
           ",\"qvt_point\":" + std::to_string(std::atoi(money.c_str())) +
           ",\"invite_code\":" + JsonString(profile.inviteCode) +
           ",\"adb_status\":\"1\",\"keep_play\":\"0\"}";
}

}  // namespace

// Each character adds 6 bits, and whenever 8 are held the top byte is taken out. '=' is skipped
// wherever it sits, and bits left under 8 are dropped: for QQ==, 16 and 16 make 12 bits, giving
// byte 0x41 with 4 bits left. Empty input gives an empty string, not nullopt.
std::optional<std::string> DecodeBase64Lines(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '\r' || c == '\n' || c == '=') {
            continue;
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

void InstallAccountCalls(TestService& service) {
    auto state = std::make_shared<AccountState>();
    TestService* self = &service;

    // Only type unique with a non-empty value is answered. A name is checked among the service's
    // users, a phone among those registered here, and any other rule fails.
    service.route("/api/index/verify", false, [self, state](const Call& call) {
        std::string rule = Field(call, "rule");
        std::string value = Field(call, "value");
        if (Field(call, "type") != "unique" || value.empty()) return JsonReply(Envelope(false, "参数错误"));
        if (rule == "user,name") {
            if (self->userPassword(value)) return JsonReply(Envelope(false, "用户名已存在"));
            return JsonReply(Envelope(true, "用户名可以使用"));
        }
        if (rule == "user,phone") {
            std::lock_guard lock(state->mutex);
            if (state->phones.count(value) != 0) return JsonReply(Envelope(false, "手机号已注册"));
            return JsonReply(Envelope(true, "手机号可以使用"));
        }
        return JsonReply(Envelope(false, "参数错误"));
    });

    // Only records that a code went to this phone; the code itself is always kSmsCode.
    service.route("/api/qvt/front_user_register_send_message", false, [state](const Call& call) {
        std::string phone = Field(call, "phone");
        if (!IsPhoneNumber(phone)) return JsonReply(Envelope(false, "手机号格式错误"));
        std::lock_guard lock(state->mutex);
        state->smsSent.insert(phone);
        return JsonReply(PayloadEnvelope(
            "{\"code\":0,\"msg\":" + JsonString(kSmsSentText, TextForm::Escaped) + ",\"data\":[]}"));
    });

    // The phone check, the code check and recording the phone and profile happen under one lock,
    // so two registrations of one phone cannot both pass. addUser runs after the lock is released.
    service.route("/api/qvt/front_user_register", false, [self, state](const Call& call) {
        std::string name = Field(call, "username");
        std::string password = Field(call, "password");
        std::string phone = Field(call, "phone");
        if (name.empty() || password.empty()) return JsonReply(Envelope(false, "用户名和密码不能为空"));
        if (self->userPassword(name)) return JsonReply(Envelope(false, "用户名已存在"));
        {
            std::lock_guard lock(state->mutex);
            if (state->phones.count(phone) != 0) return JsonReply(Envelope(false, "手机号已注册"));
            // Both conditions are needed: an earlier SMS call for this phone and the fixed code.
            if (state->smsSent.count(phone) == 0 || Field(call, "code") != kSmsCode)
                return JsonReply(Envelope(false, "短信验证码错误"));
            state->phones.insert(phone);
            state->profileOf(name);
        }
        self->addUser(name, password);
        return JsonReply(Envelope(true, "注册成功"));
    });

    service.route("/api/qvt/front_user_get_info", true, [self, state](const Call& call) {
        // The balance is read from the service before the mutex is taken, so that call is not made
        // under it.
        std::string money = self->balance(call.user);
        std::lock_guard lock(state->mutex);
        return JsonReply(PayloadEnvelope(ProfilePayload(call.user, state->profileOf(call.user), money)));
    });

    service.route("/api/qvt/front_user_set_info", true, [self, state](const Call& call) {
        // An absent or empty avatar decodes to an empty picture, which keeps the saved one; only a
        // character outside base64 fails the call, before anything changes.
        std::optional<std::string> picture = DecodeBase64Lines(Field(call, "avatar"));
        if (!picture) return JsonReply(Envelope(false, "头像格式错误"));
        std::string path;
        {
            std::lock_guard lock(state->mutex);
            Profile& profile = state->profileOf(call.user);
            // The nickname changes only when the key is present, so an empty value clears it and a
            // missing one leaves it.
            if (FormValue(call.form, "nickname")) profile.nickname = Field(call, "nickname");
            if (!picture->empty()) {
                profile.avatarPath = kAvatarPrefix + profile.id + ".png";
                path = profile.avatarPath;
            }
        }
        // The image answer is installed outside the lock, at a path that stays the same for the
        // same user.
        if (!path.empty()) {
            Reply image{200, *picture, "image/png", {}};
            self->answer(path, image);
        }
        return JsonReply(Envelope(true, "修改成功"));
    });

    service.route("/api/qvt/front_user_reset_password", true, [self](const Call& call) {
        // The old password must match the one the service holds; the new one is then passed to
        // addUser under the same name.
        if (self->userPassword(call.user) != Field(call, "password"))
            return JsonReply(Envelope(false, "原密码错误"));
        std::string fresh = Field(call, "new_password");
        if (fresh.empty()) return JsonReply(Envelope(false, "新密码不能为空"));
        self->addUser(call.user, fresh);
        return JsonReply(Envelope(true, "密码修改成功"));
    });

    // No newer client unless a test offers one.
    service.answer("/api/qvt/front_app_upgrade",
                   JsonReply(PayloadEnvelope("{\"upgrade\":0,\"version\":\"0\",\"url\":\"\"}")));
}

}  // namespace testservice
