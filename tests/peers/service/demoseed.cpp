/*
 * Seeds the demo service: a demo user with a balance, 12 devices in three groups, shop data, order
 * records, three cloud-disk files and a small app catalogue whose icons are read from disk. The
 * `SeedDemo` calls run in order, and the catalogue is installed last. A missing icon therefore
 * makes the seed fail only after the account, devices, shop and disk are already set.
 */
#include "tests/peers/service/demoseed.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/peers/service/cataloguecalls.h"
#include "tests/peers/service/devicecalls.h"
#include "tests/peers/service/filecalls.h"
#include "tests/peers/service/jsontext.h"
#include "tests/peers/service/shopcalls.h"

namespace testservice {
namespace {

struct DemoGroup {
    const char* id;
    const char* name;
};
// The ids here are the keys `GroupsJson` writes and the values `DemoDevices` assigns as each
// device's `groupId`.
constexpr DemoGroup kGroups[] = {{"1", "办公"}, {"2", "游戏"}, {"3", "测试"}};

std::string GroupsJson() {
    std::string out = "{";
    for (const DemoGroup& group : kGroups) {
        // Only the opening brace is there before the first member, so each later member gets a
        // leading comma.
        if (out.size() > 1) out += ',';
        out += JsonString(group.id) + ":" + JsonString(group.name);
    }
    return out + "}";
}

// Device `i` (0-based) gets id 81001+i, the two-digit number i+1 in its name and room, IP last
// octet 11+i and the pad code `DemoPadCode(i)`.
std::vector<DeviceRecord> DemoDevices(const std::vector<int>& ports) {
    constexpr long long kDay = 86400;
    std::vector<DeviceRecord> devices;
    for (int i = 0; i < kDemoDevices; ++i) {
        DeviceRecord d;
        char number[8];
        std::snprintf(number, sizeof number, "%02d", i + 1);
        d.id = std::to_string(81001 + i);
        d.name = std::string("云手机 ") + number;
        d.ip = "10.0.0." + std::to_string(11 + i);
        d.sn = DemoPadCode(i);
        // Groups go round-robin over `kGroups`: device 0 gets "1", device 1 gets "2", device 2
        // gets "3", and device 3 gets "1" again.
        d.groupId = kGroups[static_cast<size_t>(i) % std::size(kGroups)].id;
        // Days left differ, so the list shows soon-expiring devices next to long ones.
        d.timeLeft = std::to_string((3 + 9 * i) * kDay + 3600 * i);
        // Devices 3, 7 and 11 (i%4 == 3) get the first plan name; the others get the second.
        d.planType = i % 4 == 3 ? "高级" : "标准";
        // When there are fewer ports than devices, the later devices get play port "0".
        d.playPort = i < static_cast<int>(ports.size()) ? std::to_string(ports[static_cast<size_t>(i)]) : "0";
        d.node = "node-" + std::to_string(1 + i % 2);
        d.room = "room-" + std::string(number);
        devices.push_back(d);
    }
    return devices;
}

void SeedOrderRecords(ShopCalls& shop) {
    // Each order's create_at is `now` minus its age, so the records always lie a fixed number of
    // days before the moment of seeding.
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long day = 86400;
    struct Row {
        const char* id;
        const char* amount;
        int status;
        const char* way;
        const char* product;
        const char* days;
        long long age;
    };
    const Row rows[] = {
        {"D20261201001", "0", kOrderPaid, "0", "标准", "30", 13 * day},
        {"D20261208002", "0", kOrderPaid, "0", "高级", "7", 6 * day},
        {"R20261212003", "500", kOrderPaid, "32", "", "", 2 * day},
        {"R20261213004", "100", kOrderWaiting, "25", "", "", day},
    };
    for (const Row& row : rows) {
        shop.addOrderRecord(
            "{\"display_order_id\":" + JsonString(row.id) + ",\"amount\":" + JsonString(row.amount) +
            ",\"status\":\"" + std::to_string(row.status) + "\",\"type\":" + JsonString(row.way) +
            ",\"product_name\":" + JsonString(row.product) + ",\"operate\":" + JsonString(row.days) +
            ",\"create_at\":\"" + std::to_string(now - row.age) + "\"}");
    }
}

// The demo catalogue: the built-in category tree with one app per demo icon, each serving its own.
bool InstallDemoCatalogue(TestService& service, const std::string& iconFolder) {
    // The catalogue is asked for exactly as many apps as `kDemoApps` has, so that
    // `catalogue.apps[i]` below exists for every demo app.
    Catalogue catalogue = DefaultCatalogue(static_cast<int>(std::size(kDemoApps)));
    for (size_t i = 0; i < std::size(kDemoApps); ++i) {
        const std::string path = iconFolder + "/" + kDemoApps[i].icon + ".png";
        std::ifstream file(path, std::ios::binary);
        std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // An unreadable file and an empty file both read as an empty string, and either stops the
        // seed before any catalogue is installed.
        if (png.empty()) {
            std::fprintf(stderr, "testservice: cannot read the demo icon %s\n", path.c_str());
            return false;
        }
        CatalogueApp& app = catalogue.apps[i];
        app.name = kDemoApps[i].name;
        // The icon is keyed by the id that `DefaultCatalogue` gave the app; only the app's name is
        // replaced.
        catalogue.icons[app.id] = std::move(png);
    }
    InstallCatalogueCalls(service, catalogue);
    return true;
}

}  // namespace

std::string DemoPadCode(int index) {
    char code[16];
    // Example: index 0 gives "PAD001" and index 11 gives "PAD012".
    std::snprintf(code, sizeof code, "PAD%03d", index + 1);
    return code;
}

bool SeedDemo(TestService& service, const std::vector<int>& devicePorts, const std::string& iconFolder) {
    service.addUser(kDemoAccount.name, kDemoAccount.password);
    service.setBalance(kDemoAccount.name, "800.00");
    service.devices().set(kDemoAccount.name, DemoDevices(devicePorts));
    service.devices().setGroups(kDemoAccount.name, GroupsJson());
    SeedShopDemo(service.shop());
    SeedOrderRecords(service.shop());
    service.cloudDisk().set(kDemoAccount.name, {{"说明.txt", 1536, 1765700000},
                                                {"Calculator.apk", 3 * 1024 * 1024 + 512, 1765703600},
                                                {"backup.zip", 120LL * 1024 * 1024, 1765790000}});
    // The function returns false only on the catalogue step, whose icon read is the one step here
    // that can fail.
    return InstallDemoCatalogue(service, iconFolder);
}

}  // namespace testservice
