// Reboot and reset: the service takes the command, then the job asks for the device's state
// until it runs again, so that its row can leave its busy state.

#include "platform/base/clock.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/clientmanager.h"
#include "skydesk/service/servicecall.h"

namespace {

struct Restart {
    const char* path;
    const char* name;
    uint32_t pollMs;    // wait before each question
    uint32_t settleMs;  // wait after the device runs again
    win::WPARAM done;
    win::WPARAM failed;
};

constexpr Restart kReboot{
    "/api/qvt/front_device_reboot", "front_device_reboot", 10000, 20000, kRebootDone, kRebootFailed};
constexpr Restart kReset{
    "/api/qvt/front_device_reset", "front_device_reset", 5000, 0, kResetDone, kResetFailed};

// A device that has not come back after this long is reported as failed, so its row does not
// stay busy for ever and its job does not ask for the rest of the program's run.
constexpr int64_t kPollDeadlineMs = 10 * 60 * 1000;
// Waits ms on the program's clock; false when the user signed out before or during the wait (a
// job of an ended session stops at its next question).
bool Pause(const std::atomic<uint64_t>& signOuts, uint64_t atStart, uint32_t ms) {
    if (signOuts.load() != atStart) return false;
    if (ms > 0) platform::Sleep(ms);
    return signOuts.load() == atStart;
}

}  // namespace

static void RunRestart(CClientManager& manager, intptr_t index, const Restart& how) {
    const std::optional<DeviceInfo> device = manager.DeviceCopy(index);
    if (!device) {
        manager.Report(WM_API_REBOOT, how.failed, static_cast<win::LPARAM>(index));
        return;
    }
    // The list may be refreshed while this job waits: it keeps asking for the same device.
    const std::wstring id = device->m_sDeviceId;
    const uint64_t signOuts = manager.m_nSignOuts.load();
    ServiceRequest request{how.path, how.name};
    request.session = true;
    request.body.add("id", id);
    if (!CallService(request).ok()) {
        manager.Report(WM_API_REBOOT, how.failed, static_cast<win::LPARAM>(index));
        return;
    }
    const int64_t deadline = platform::SteadyMs() + kPollDeadlineMs;
    bool running = false;
    while (!running) {
        if (!Pause(manager.m_nSignOuts, signOuts, how.pollMs)) return;
        running = manager.QueryDeviceRunningById(id);
        if (!running && platform::SteadyMs() >= deadline) break;
    }
    if (running && !Pause(manager.m_nSignOuts, signOuts, how.settleMs)) return;
    manager.Report(WM_API_REBOOT, running ? how.done : how.failed, static_cast<win::LPARAM>(index));
}

void CClientManager::RebootDevice(intptr_t index) {
    RunRestart(*this, index, kReboot);
}

void CClientManager::ResetDevice(intptr_t index) {
    RunRestart(*this, index, kReset);
}
