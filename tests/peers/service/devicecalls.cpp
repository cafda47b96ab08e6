/*
 * Serves the device calls from a `DeviceBook` that keeps each user's devices and test switches
 * under one mutex. Every route handler first copies the user's devices with `of`, then answers
 * from the copy. `DeviceSet` is the only handler that edits the stored records in place, through
 * `updateDevices`. The test switches shape the replies: one-shot page refusals, a shortened
 * multi-device play reply, Base64 line breaks and a count of "not running" answers after a
 * restart. Replies are JSON text built by string concatenation and wrapped in `Envelope` or
 * `PayloadEnvelope`.
 */
#include "tests/peers/service/devicecalls.h"

#include <algorithm>
#include <cstdlib>

#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

// `out` must already start with "{", because `back()` is read to decide whether a comma is needed.
void Member(std::string& out, const char* name, const std::string& value) {
    if (out.back() != '{') out += ',';
    out += JsonString(name) + ":" + JsonString(value);
}

std::string ListObject(const DeviceRecord& d) {
    std::string out = "{";
    Member(out, "id", d.id);
    Member(out, "name", d.name);
    Member(out, "ip", d.ip);
    Member(out, "adb_port", d.adbPort);
    Member(out, "adb_status", d.adbStatus);
    Member(out, "sn", d.sn);
    Member(out, "online_status", d.online);
    Member(out, "virtual_status", d.running);
    Member(out, "time_left", d.timeLeft);
    Member(out, "bind_plan_type", d.planType);
    Member(out, "group_id", d.groupId);
    return out + "}";
}

std::string PlayObject(const DeviceRecord& d, bool single) {
    std::string out = "{";
    Member(out, "node", d.node);
    Member(out, "room", d.room);
    Member(out, "ip", d.playHost);
    Member(out, "port", d.playPort);
    // "left" is written as a bare JSON number, not a string like the other members.
    out += ",\"left\":" + std::to_string(d.left);
    if (single) Member(out, "keep_play", d.keepPlay);
    return out + "}";
}

int Number(const FormFields& form, const char* key, int fallback) {
    auto value = FormValue(form, key);
    // A missing or empty field gives the fallback. Non-numeric text goes through `atoi` as 0,
    // which the callers then raise to 1.
    return value && !value->empty() ? std::atoi(value->c_str()) : fallback;
}

// Standard Base64, padded with '='; for example, 5 bytes give 8 characters ending in one '='.
std::string Base64(const std::string& bytes, bool lines) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    if (!lines) return out;
    std::string broken;
    // The break is appended as the escaped text backslash-r-backslash-n, because the result goes
    // inside a JSON string. It also follows the last chunk, and an empty input gives an empty
    // result.
    for (size_t i = 0; i < out.size(); i += 76) broken += out.substr(i, 76) + "\\r\\n";
    return broken;
}

// With a keyword, every device whose id contains it is listed on page 1 of 1, without paging.
// Without one, the list is paged.
Reply DeviceList(DeviceBook& book, const Call& call) {
    std::vector<DeviceRecord> devices = book.of(call.user);
    std::string data;
    int pages = 1;
    int page = 1;
    if (auto keyword = FormValue(call.form, "keyword")) {
        for (DeviceRecord& d : devices) {
            if (d.id.find(*keyword) == std::string::npos) continue;
            // Only an exact id match uses up one of the "not running" answers left after a
            // restart; partial matches show the stored state.
            if (d.id == *keyword) d.running = book.runningForQuery(call.user, d);
            data += (data.empty() ? "" : ",") + ListObject(d);
        }
    } else {
        // Example: 25 devices with page_size 10 give 3 pages, and page 3 lists indices 20 to 24. A
        // page past the end gives an empty data array, and no devices give pages 0.
        const int size = std::max(1, Number(call.form, "page_size", 10));
        page = std::max(1, Number(call.form, "page_index", 1));
        // The refusal is checked before paging and is used up by this one request, so the next
        // request for the same page succeeds.
        if (auto refusal = book.takeRefusal(page)) return JsonReply(Envelope(false, *refusal));
        pages = static_cast<int>((devices.size() + size - 1) / size);
        for (size_t i = size_t(page - 1) * size; i < devices.size() && i < size_t(page) * size; ++i)
            data += (data.empty() ? "" : ",") + ListObject(devices[i]);
    }
    return JsonReply(PayloadEnvelope("{\"page_index\":" + std::to_string(page) +
                                     ",\"pages\":" + std::to_string(pages) + ",\"data\":[" + data + "]}"));
}

// An id without any comma gets a single object, including keep_play. Any comma, even in "81001,",
// gets an array of objects without it.
Reply PlayUrl(DeviceBook& book, const Call& call) {
    const std::string ids = FormValue(call.form, "id").value_or("");
    std::vector<DeviceRecord> devices = book.of(call.user);
    auto find = [&devices](const std::string& id) -> const DeviceRecord* {
        for (const DeviceRecord& d : devices)
            if (d.id == id) return &d;
        return nullptr;
    };
    if (ids.find(',') == std::string::npos) {
        const DeviceRecord* device = find(ids);
        if (device == nullptr) return JsonReply(Envelope(false, "设备不存在"));
        return JsonReply(PayloadEnvelope(PlayObject(*device, true)));
    }
    std::vector<std::string> objects;
    size_t start = 0;
    while (start < ids.size()) {
        size_t comma = ids.find(',', start);
        if (comma == std::string::npos) comma = ids.size();
        std::string id = ids.substr(start, comma - start);
        start = comma + 1;
        // Empty items from doubled or trailing commas are skipped.
        if (id.empty()) continue;
        const DeviceRecord* device = find(id);
        // One unknown id fails the whole call, and no addresses are sent.
        if (device == nullptr) return JsonReply(Envelope(false, "设备不存在"));
        objects.push_back(PlayObject(*device, false));
    }
    // In shortened mode, the last address of an otherwise complete reply is dropped.
    if (book.shortened() && !objects.empty()) objects.pop_back();
    std::string array = "[";
    for (size_t i = 0; i < objects.size(); ++i) array += (i ? "," : "") + objects[i];
    return JsonReply(PayloadEnvelope(array + "]"));
}

// Example: "a,,b," gives {"a","b"}.
std::vector<std::string> Ids(const std::string& text) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) ids.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

Reply Restart(DeviceBook& book, const Call& call) {
    const std::string id = FormValue(call.form, "id").value_or("");
    for (const DeviceRecord& d : book.of(call.user)) {
        if (d.id != id) continue;
        // Both reboot and reset land here. The restart is recorded only when the id is one of the
        // caller's devices.
        book.restart(call.user, id);
        return JsonReply(Envelope(true, ""));
    }
    return JsonReply(Envelope(false, "设备不存在"));
}

Reply Capture(DeviceBook& book, const Call& call) {
    const std::string id = FormValue(call.form, "id").value_or("");
    for (const DeviceRecord& d : book.of(call.user)) {
        if (d.id != id) continue;
        return JsonReply(
            PayloadEnvelope("{\"base64\":\"" + Base64(d.screenshot, book.captureLineBreaks()) + "\"}"));
    }
    return JsonReply(Envelope(false, "设备不存在"));
}

Reply DeviceSet(DeviceBook& book, const Call& call) {
    const std::vector<std::string> ids = Ids(FormValue(call.form, "id").value_or(""));
    const std::string name = FormValue(call.form, "name").value_or("");
    const auto groupId = FormValue(call.form, "group_id");
    bool found = false;
    book.updateDevices(call.user, [&](DeviceRecord& d) {
        // Only devices whose id is in the list are changed. `found` reports whether any of them
        // were.
        if (std::find(ids.begin(), ids.end(), d.id) == ids.end()) return;
        found = true;
        // An empty name leaves the name as it was. A group_id that is present but empty still sets
        // the group to "".
        if (!name.empty()) d.name = name;
        if (groupId) d.groupId = *groupId;
    });
    return JsonReply(found ? Envelope(true, "") : Envelope(false, "设备不存在"));
}

}  // namespace

void DeviceBook::setRestartQueries(int count) {
    std::lock_guard lock(mutex_);
    restartQueries_ = count;
}

void DeviceBook::setCaptureLineBreaks(bool on) {
    std::lock_guard lock(mutex_);
    captureLineBreaks_ = on;
}

bool DeviceBook::captureLineBreaks() const {
    std::lock_guard lock(mutex_);
    return captureLineBreaks_;
}

void DeviceBook::setGroups(const std::string& user, std::string groupsJson) {
    std::lock_guard lock(mutex_);
    groups_[user] = std::move(groupsJson);
}

std::string DeviceBook::groups(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = groups_.find(user);
    return it == groups_.end() ? "{}" : it->second;
}

void DeviceBook::restart(const std::string& user, const std::string& id) {
    std::lock_guard lock(mutex_);
    // The key joins user and id with a newline. Each restart resets the count to the value set at
    // that moment, so a later `setRestartQueries` does not change restarts already recorded.
    pendingQueries_[user + "\n" + id] = restartQueries_;
}

// Example with a count of 2: the first two queries answer "0", and the third removes the entry and
// returns the stored state.
std::string DeviceBook::runningForQuery(const std::string& user, const DeviceRecord& device) {
    std::lock_guard lock(mutex_);
    auto it = pendingQueries_.find(user + "\n" + device.id);
    if (it == pendingQueries_.end()) return device.running;
    if (it->second == 0) {
        pendingQueries_.erase(it);
        return device.running;
    }
    --it->second;
    return "0";
}

void DeviceBook::updateDevices(const std::string& user, const std::function<void(DeviceRecord&)>& change) {
    std::lock_guard lock(mutex_);
    // `operator[]` creates an empty device list for an unknown user, so `change` is simply never
    // called.
    for (DeviceRecord& d : devices_[user]) change(d);
}

void DeviceBook::set(const std::string& user, std::vector<DeviceRecord> devices) {
    std::lock_guard lock(mutex_);
    devices_[user] = std::move(devices);
}

std::vector<DeviceRecord> DeviceBook::of(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(user);
    return it == devices_.end() ? std::vector<DeviceRecord>{} : it->second;
}

void DeviceBook::refusePage(int page, std::string messageUtf8) {
    std::lock_guard lock(mutex_);
    refusals_[page] = std::move(messageUtf8);
}

// Removes the refusal as it returns it, which makes each refusal one-shot.
std::optional<std::string> DeviceBook::takeRefusal(int page) {
    std::lock_guard lock(mutex_);
    auto it = refusals_.find(page);
    if (it == refusals_.end()) return std::nullopt;
    std::string message = it->second;
    refusals_.erase(it);
    return message;
}

void DeviceBook::shortenPlayReplies(bool on) {
    std::lock_guard lock(mutex_);
    shortened_ = on;
}

bool DeviceBook::shortened() const {
    std::lock_guard lock(mutex_);
    return shortened_;
}

// Every handler holds a copy of the shared pointer, so the book stays alive as long as the routes
// do, whether or not the caller keeps the returned pointer.
std::shared_ptr<DeviceBook> InstallDeviceCalls(TestService& service) {
    auto book = std::make_shared<DeviceBook>();
    service.route("/api/qvt/front_device_list", true,
                  [book](const Call& call) { return DeviceList(*book, call); });
    service.route("/api/qvt/front_device_play_url", true,
                  [book](const Call& call) { return PlayUrl(*book, call); });
    service.route("/api/qvt/front_device_reboot", true,
                  [book](const Call& call) { return Restart(*book, call); });
    service.route("/api/qvt/front_device_reset", true,
                  [book](const Call& call) { return Restart(*book, call); });
    service.route("/api/qvt/front_device_capture", true,
                  [book](const Call& call) { return Capture(*book, call); });
    service.route("/api/qvt/front_device_set", true,
                  [book](const Call& call) { return DeviceSet(*book, call); });
    service.route("/api/qvt/front_device_groups_get", true,
                  [book](const Call& call) { return JsonReply(PayloadEnvelope(book->groups(call.user))); });
    service.route("/api/qvt/front_device_groups_set", true, [book](const Call& call) {
        auto groups = FormValue(call.form, "groups");
        // A missing groups field is refused. A present but empty one is saved as the empty string.
        if (!groups) return JsonReply(Envelope(false, "参数错误"));
        book->setGroups(call.user, *groups);
        return JsonReply(Envelope(true, "保存成功"));
    });
    return book;
}

}  // namespace testservice
