/*
 * Keeps each user's cloud-disk files and serves their list, delete, push and upload calls, all
 * under one mutex. Pushes are checked against a per-filename refusal table and the user's stored
 * files, and only accepted ones are recorded. Uploads either check the named device ids against a
 * shared `DeviceBook` or store a new file record from the multipart part named "content". The
 * install function binds each route to one shared disk.
 */
#include "tests/peers/service/filecalls.h"

#include <algorithm>
#include <ctime>

#include "tests/peers/service/formfields.h"
#include "tests/peers/service/jsontext.h"

namespace testservice {
namespace {

// Comma-joined names or ids; empty items (a trailing comma) are left out.
std::vector<std::string> SplitNames(const std::string& text) {
    // Example: "a,,b," gives {"a","b"}, and an empty text gives no names.
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) names.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

}  // namespace

void CloudDisk::set(const std::string& user, std::vector<CloudFileRecord> files) {
    std::lock_guard lock(mutex_);
    files_[user] = std::move(files);
}

std::vector<CloudFileRecord> CloudDisk::of(const std::string& user) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(user);
    return it != files_.end() ? it->second : std::vector<CloudFileRecord>{};
}

void CloudDisk::refusePush(const std::string& name, std::string messageUtf8) {
    std::lock_guard lock(mutex_);
    refusals_[name] = std::move(messageUtf8);
}

std::vector<FilePush> CloudDisk::pushes() const {
    std::lock_guard lock(mutex_);
    return pushes_;
}

Reply CloudDisk::list(const Call& call) const {
    std::string rows;
    for (const CloudFileRecord& file : of(call.user)) {
        if (!rows.empty()) rows += ",";
        rows += "{\"name\":" + JsonString(file.name);
        // Absent size or time leaves the key out of that row rather than writing 0.
        if (file.size) rows += ",\"size\":" + std::to_string(*file.size);
        if (file.modifyAt) rows += ",\"modify_at\":" + std::to_string(*file.modifyAt);
        rows += "}";
    }
    return JsonReply(PayloadEnvelope("[" + rows + "]"));
}

// Each named file is removed together with any duplicates of its name. Unknown names are ignored,
// and the call always reports success.
Reply CloudDisk::remove(const Call& call) {
    const std::vector<std::string> names = SplitNames(FormValue(call.form, "files").value_or(""));
    std::lock_guard lock(mutex_);
    // `operator[]` gives a user with no files an empty list to erase from.
    std::vector<CloudFileRecord>& files = files_[call.user];
    for (const std::string& name : names) {
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const CloudFileRecord& f) { return f.name == name; }),
                    files.end());
    }
    return JsonReply(Envelope(true, "删除成功"));
}

Reply CloudDisk::push(const Call& call) {
    FilePush push{call.user, FormValue(call.form, "id").value_or(""),
                  FormValue(call.form, "filename").value_or(""), FormValue(call.form, "is_app").value_or("")};
    std::lock_guard lock(mutex_);
    // The refusal is looked up by filename before the file is checked. It stays in place, so every
    // later push of that name is refused too, even for a file the user does not have.
    auto refused = refusals_.find(push.filename);
    if (refused != refusals_.end()) return JsonReply(Envelope(false, refused->second));
    const std::vector<CloudFileRecord>& files = files_[call.user];
    bool known = std::any_of(files.begin(), files.end(),
                             [&](const CloudFileRecord& f) { return f.name == push.filename; });
    if (!known) return JsonReply(Envelope(false, "文件不存在"));
    // The ids are recorded as sent; the push never checks them against the devices.
    pushes_.push_back(push);
    return JsonReply(Envelope(true, "推送成功"));
}

Reply CloudDisk::upload(const Call& call, const DeviceBook& devices) {
    const std::vector<std::string> ids = SplitNames(FormValue(call.form, "id").value_or(""));
    // With ids, only their ownership is checked and nothing is stored on the disk. `devices.of`
    // takes the book's own lock, not this disk's.
    if (!ids.empty()) {
        const std::vector<DeviceRecord> owned = devices.of(call.user);
        for (const std::string& id : ids) {
            bool known =
                std::any_of(owned.begin(), owned.end(), [&](const DeviceRecord& d) { return d.id == id; });
            if (!known) return JsonReply(Envelope(false, "设备不存在"));
        }
        return JsonReply(Envelope(true, "上传成功"));
    }
    const std::string name = FormValue(call.form, "filename").value_or("");
    // The stored size is the byte count of the part named "content", and the time is now; the
    // part's bytes themselves are not kept.
    const auto content = std::find_if(call.request.parts.begin(), call.request.parts.end(),
                                      [](const Part& part) { return part.name == "content"; });
    if (name.empty() || content == call.request.parts.end()) return JsonReply(Envelope(false, "参数错误"));
    CloudFileRecord file{name, static_cast<long long>(content->content.size()),
                         static_cast<long long>(std::time(nullptr))};
    std::lock_guard lock(mutex_);
    std::vector<CloudFileRecord>& files = files_[call.user];
    auto same =
        std::find_if(files.begin(), files.end(), [&](const CloudFileRecord& f) { return f.name == name; });
    // A file of the same name is replaced where it stands in the list. A new name is appended at
    // the end.
    if (same != files.end())
        *same = std::move(file);
    else
        files.push_back(std::move(file));
    return JsonReply(Envelope(true, "上传成功"));
}

// Only the upload route captures the device book. All routes share the one disk that is returned.
std::shared_ptr<CloudDisk> InstallFileCalls(TestService& service, std::shared_ptr<const DeviceBook> devices) {
    auto disk = std::make_shared<CloudDisk>();
    service.route("/api/qvt/front_device_file_upload", true,
                  [disk, devices](const Call& call) { return disk->upload(call, *devices); });
    service.route("/api/qvt/front_user_file_list", true,
                  [disk](const Call& call) { return disk->list(call); });
    service.route("/api/qvt/front_user_file_del", true,
                  [disk](const Call& call) { return disk->remove(call); });
    service.route("/api/qvt/front_device_file_push", true,
                  [disk](const Call& call) { return disk->push(call); });
    return disk;
}

}  // namespace testservice
