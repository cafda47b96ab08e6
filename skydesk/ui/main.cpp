// Skydesk: the account client a user starts (skydesk/ui/skydeskstartup.h).

#include "platform/gui/guiapplication.h"
#include "skydesk/ui/skydeskstartup.h"

int main(int, char** argv) {
    // The command line is not read.
    int guiArgc = 1;
    win::GuiApplication gui(guiArgc, argv);
    return SkydeskMain();
}
