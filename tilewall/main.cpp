// Tilewall: many devices of one user at once, the first of them repeated on all others. Skydesk
// starts it without arguments after writing the devices into the "wallfeed" memory.

#include <memory>

#include "platform/gui/guiapplication.h"
#include "platform/win/messages.h"
#include "platform/win/terminationsignal.h"
#include "stream/log.h"
#include "stream/tcpconnect.h"
#include "tilewall/application.h"
#include "tilewall/devicelist.h"

namespace {

// Every path returns 0: Skydesk only learns that Tilewall has ended, never why.
int WinMain(int& argc, char** argv) {
    win::GuiApplication gui(argc, argv);
    // One network loop thread serves every device of the wall.
    CTcpConnect& connector = CTcpConnect::Instance();
    connector.SetGroupLogs(true);
    connector.Init();
    MainLog::Instance().OpenFile("wallfeed.log");
    if (ReadDeviceList(DeviceList())) {
        auto application = std::make_unique<CApplication>();
        // Asked to end, Tilewall closes as its close button closes it.
        win::TerminationSignal endRequest(application->GetHWND(), win::WM_CLOSE);
        application->Run();
        application.reset();
    }
    connector.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return WinMain(argc, argv);
}
