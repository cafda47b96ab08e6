#pragma once
// The device calls of the test service: the paged device list (also searched by keyword, as the
// real service searches: by part of the id) and the play addresses, single and for several
// devices. A device's play address points at a simulated device server a test started.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/service/testservice.h"

namespace testservice {

// One device as the service lists it. Texts are UTF-8 and sent as JSON strings.
struct DeviceRecord {
    std::string id;
    std::string name;
    std::string ip = "10.0.0.1";
    std::string adbPort = "5555";
    std::string adbStatus = "1";
    std::string sn;
    std::string online = "1";
    std::string running = "1";
    std::string timeLeft = "90061";
    std::string planType = "标准";
    std::string groupId = "0";
    // The play address.
    std::string playHost = "127.0.0.1";
    std::string playPort = "0";
    std::string node = "node-1";
    std::string room = "room-1";
    int left = 3600;
    std::string keepPlay = "1";
    // The capture the service sends for the device (bytes of a JPEG file).
    std::string screenshot;
};

class DeviceBook {
public:
    // The devices of a user (the sign-in name's raw bytes), in list order.
    void set(const std::string& user, std::vector<DeviceRecord> devices);
    std::vector<DeviceRecord> of(const std::string& user) const;
    // The next request for this page of the list is refused with the message.
    void refusePage(int page, std::string messageUtf8);
    // The multi-device play reply leaves out the last address.
    void shortenPlayReplies(bool on);

    // After a reboot or reset, the device's state query answers "not running" this many times.
    void setRestartQueries(int count);
    // Captures are sent as Base64 in lines of 76 characters.
    void setCaptureLineBreaks(bool on);
    // The user's groups object (UTF-8 JSON text) as last saved, and every save in order.
    void setGroups(const std::string& user, std::string groupsJson);
    std::string groups(const std::string& user) const;

    std::optional<std::string> takeRefusal(int page);
    bool shortened() const;
    // A restart of the device: it is not running until the queries set above have been asked.
    void restart(const std::string& user, const std::string& id);
    // The device's running state as one query sees it.
    std::string runningForQuery(const std::string& user, const DeviceRecord& device);
    bool captureLineBreaks() const;
    void updateDevices(const std::string& user, const std::function<void(DeviceRecord&)>& change);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<DeviceRecord>> devices_;
    std::map<int, std::string> refusals_;
    bool shortened_ = false;
    int restartQueries_ = 0;
    bool captureLineBreaks_ = false;
    std::map<std::string, int> pendingQueries_;  // device id -> "not running" answers left
    std::map<std::string, std::string> groups_;
};

// Routes the device calls of `service` to a new book.
std::shared_ptr<DeviceBook> InstallDeviceCalls(TestService& service);

}  // namespace testservice
