#include "tests/peers/service/demoseed.h"

namespace testservice {

void SeedDemo(TestService& service) {
    service.addUser(kDemoAccount.name, kDemoAccount.password);
    // Devices in groups (play addresses of the simulated device servers), apps, files and
    // messages join the seed as the service learns those calls.
}

}  // namespace testservice
