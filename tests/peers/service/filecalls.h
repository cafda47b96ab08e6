#pragma once
// The service's cloud disk: each user's files (name, size in bytes, time of the last change), the
// list, deletes of comma-joined names, pushes of one file to devices, and the uploads: to devices
// or, naming none, onto the disk, where the file is then listed. A test sets the files and may
// have the pushes of a file refused.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/testservice.h"

namespace testservice {

struct CloudFileRecord {
    std::string name;                   // UTF-8
    std::optional<long long> size;      // bytes; absent: the key is left out
    std::optional<long long> modifyAt;  // seconds since 1970; absent: the key is left out
};

// One push as the service took it (escapes undone).
struct FilePush {
    std::string user, ids, filename, isApp;
};

class CloudDisk {
public:
    void set(const std::string& user, std::vector<CloudFileRecord> files);
    std::vector<CloudFileRecord> of(const std::string& user) const;
    // Pushes of this file are refused with the message.
    void refusePush(const std::string& name, std::string messageUtf8);
    // The pushes taken (not the refused ones), in order.
    std::vector<FilePush> pushes() const;

    // The calls (for the routes).
    Reply list(const Call& call) const;
    Reply remove(const Call& call);
    Reply push(const Call& call);
    // Every id named must be one of the user's devices; without ids the file is stored on the
    // disk under the name sent, replacing a file of that name.
    Reply upload(const Call& call, const DeviceBook& devices);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<CloudFileRecord>> files_;
    std::map<std::string, std::string> refusals_;
    std::vector<FilePush> pushes_;
};

// Routes the cloud disk calls and the uploads of `service` to a new disk; uploads to devices are
// checked against `devices`.
std::shared_ptr<CloudDisk> InstallFileCalls(TestService& service, std::shared_ptr<const DeviceBook> devices);

}  // namespace testservice
