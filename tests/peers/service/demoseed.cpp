#include "tests/peers/service/demoseed.h"

#include "tests/peers/service/shopcalls.h"

namespace testservice {

void SeedDemo(TestService& service) {
    service.addUser(kDemoAccount.name, kDemoAccount.password);
    SeedShopDemo(service.shop());
    // Devices in groups (play addresses of the simulated device servers), apps, files and
    // messages join the seed as the service learns those calls.
}

}  // namespace testservice
