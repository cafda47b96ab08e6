// Player: views and controls one remote device. Started by Skydesk with the device on its
// command line (player/playerargs.h).

#include "platform/dui/controlfactory.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/win/terminationsignal.h"
#include "player/msgtip.h"
#include "player/overlaycontrols.h"
#include "player/playerargs.h"
#include "player/playermessages.h"
#include "player/playerui.h"
#include "player/videocontrol.h"
#include "player_archive.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments = OemArguments(argc, argv);
    int guiArgc = 1;
    win::GuiApplication gui(guiArgc, argv);
    dui::CPaintManagerUI::SetInstance(nullptr);
    // The skins are compiled into the program; without them the window cannot be built and says so.
    dui::CPaintManagerUI::SetResourceZip(playerArchive());
    // Skins name these classes, so they must be known before the first skin is read.
    dui::CControlFactory::GetInstance()->RegistControl(CVideoControlUI::kClassName,
                                                       [] { return new CVideoControlUI; });
    RegisterOverlayControls();
    {
        CPlayerUI window(std::move(arguments));
        // Asked to end, Player ends as its close button ends it: thumbnail, logs, sockets.
        win::TerminationSignal endRequest(window.GetHWND(), WM_END_REQUESTED);
        dui::CPaintManagerUI::MessageLoop();
    }
    // Toasts draw on the display that goes with `gui`.
    CloseMsgTips();
    return 0;
}
