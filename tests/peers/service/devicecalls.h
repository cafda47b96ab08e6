#pragma once
// The device calls of the test service: the paged device list (also searched by keyword, as the
// real service searches: by part of the id) and the play addresses, single and for several
// devices. A device's play address points at a simulated device server a test started.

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

    std::optional<std::string> takeRefusal(int page);
    bool shortened() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<DeviceRecord>> devices_;
    std::map<int, std::string> refusals_;
    bool shortened_ = false;
};

// Routes the device calls of `service` to a new book.
std::shared_ptr<DeviceBook> InstallDeviceCalls(TestService& service);

}  // namespace testservice
