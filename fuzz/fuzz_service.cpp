// A service reply as the Skydesk jobs read it: the envelope (status and message, the payload
// parsed from the message in code page 936) and every payload reader, each on the same reply, as
// whichever job asked would read it. The two readers that write files (the pay QR code and the
// screenshot) are left to the suites.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skydesk/service/apiresult.h"
#include "skydesk/service/appinfo.h"
#include "skydesk/service/cataloguerows.h"
#include "skydesk/service/cloudfile.h"
#include "skydesk/service/deviceinfo.h"
#include "skydesk/service/notifyinfo.h"
#include "skydesk/service/orderinfo.h"
#include "skydesk/service/rechargeoption.h"
#include "skydesk/service/signupinfo.h"
#include "skydesk/service/upgrade.h"
#include "skydesk/service/userinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ApiResult reply(std::string(reinterpret_cast<const char*>(data), size));

    std::vector<RechargeOption> offers;
    int32_t minimum = 0;
    reply.ParseRechargeArgs(offers, minimum);
    reply.ParseBuyList(offers);
    OrderInfo order;
    reply.ParsePayUrl(order);
    std::vector<OrderInfo> records;
    reply.ParseMoneyChangeList(records);
    reply.ParseOrderList(records);
    std::vector<NotifyInfo> notices;
    int32_t newest = 0;
    reply.ParseMessageList(notices, newest);

    SignupInfo signup;
    reply.ParseSmsReply(signup);
    UserInfo user;
    reply.ParseUserInfo(user);
    UpgradeInfo upgrade;
    reply.ParseUpgradeInfo(upgrade);

    std::vector<DeviceInfo> devices;
    reply.ParseDeviceList(devices);
    DeviceInfo device;
    reply.ParsePlayUrl(device);
    // The multi-device reply is read only into a list as long as its array.
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}}) {
        std::vector<DeviceInfo> selected(n);
        reply.ParsePlayUrls(selected);
    }

    CatalogueRows categories("REPLACE INTO t_subtype (id, type, name, timestamp) VALUES ", 4);
    reply.BuildCategoryValues(categories, 1700000000);
    CatalogueRows apps("REPLACE INTO t_game VALUES ", 8);
    int64_t running = 0;
    reply.BuildAppValues(apps, running, 1700000000);
    // The statements the sync would run, built from what was read.
    const std::string statements = categories.sql() + apps.sql();

    std::vector<CloudFile> files;
    reply.ParseFileList(files);
    return 0;
}
