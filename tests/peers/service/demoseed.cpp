#include "tests/peers/service/demoseed.h"

#include "tests/peers/service/filecalls.h"
#include "tests/peers/service/shopcalls.h"

namespace testservice {

void SeedDemo(TestService& service) {
    service.addUser(kDemoAccount.name, kDemoAccount.password);
    service.setBalance(kDemoAccount.name, "800.00");
    SeedShopDemo(service.shop());
    service.cloudDisk().set(kDemoAccount.name, {{"说明.txt", 1536, 1765700000},
                                                {"Calculator.apk", 3 * 1024 * 1024 + 512, 1765703600},
                                                {"backup.zip", 120LL * 1024 * 1024, 1765790000}});
    // Devices in groups (play addresses of the simulated device servers), apps and
    // messages join the seed as the service learns those calls.
}

}  // namespace testservice
