#include "tests/peers/service/devicecalls.h"

#include <algorithm>
#include <cstdlib>

#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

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
    out += ",\"left\":" + std::to_string(d.left);
    if (single) Member(out, "keep_play", d.keepPlay);
    return out + "}";
}

int Number(const FormFields& form, const char* key, int fallback) {
    auto value = FormValue(form, key);
    return value && !value->empty() ? std::atoi(value->c_str()) : fallback;
}

Reply DeviceList(DeviceBook& book, const Call& call) {
    std::vector<DeviceRecord> devices = book.of(call.user);
    std::string data;
    int pages = 1;
    int page = 1;
    if (auto keyword = FormValue(call.form, "keyword")) {
        for (const DeviceRecord& d : devices) {
            if (d.id.find(*keyword) == std::string::npos) continue;
            data += (data.empty() ? "" : ",") + ListObject(d);
        }
    } else {
        const int size = std::max(1, Number(call.form, "page_size", 10));
        page = std::max(1, Number(call.form, "page_index", 1));
        if (auto refusal = book.takeRefusal(page)) return JsonReply(Envelope(false, *refusal));
        pages = static_cast<int>((devices.size() + size - 1) / size);
        for (size_t i = size_t(page - 1) * size; i < devices.size() && i < size_t(page) * size; ++i)
            data += (data.empty() ? "" : ",") + ListObject(devices[i]);
    }
    return JsonReply(PayloadEnvelope("{\"page_index\":" + std::to_string(page) +
                                     ",\"pages\":" + std::to_string(pages) + ",\"data\":[" + data + "]}"));
}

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
        if (id.empty()) continue;
        const DeviceRecord* device = find(id);
        if (device == nullptr) return JsonReply(Envelope(false, "设备不存在"));
        objects.push_back(PlayObject(*device, false));
    }
    if (book.shortened() && !objects.empty()) objects.pop_back();
    std::string array = "[";
    for (size_t i = 0; i < objects.size(); ++i) array += (i ? "," : "") + objects[i];
    return JsonReply(PayloadEnvelope(array + "]"));
}

}  // namespace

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

std::shared_ptr<DeviceBook> InstallDeviceCalls(TestService& service) {
    auto book = std::make_shared<DeviceBook>();
    service.route("/api/qvt/front_device_list", true,
                  [book](const Call& call) { return DeviceList(*book, call); });
    service.route("/api/qvt/front_device_play_url", true,
                  [book](const Call& call) { return PlayUrl(*book, call); });
    return book;
}

}  // namespace testservice
