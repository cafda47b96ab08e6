// Skin XML into a control tree: the dialog builder's reading of tags and attributes (window
// settings, fonts, defaults, includes from Player's compiled-in skin), then the tree attached to a
// paint manager and laid out. The input is the skin's text in UTF-8.

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/base/textconv.h"
#include "platform/dui/dialogbuilder.h"
#include "platform/dui/paintmanager.h"
#include "platform/win/messages.h"
#include "playerskin_archive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Fonts and text need the GUI application; drawing into memory needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_skin";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    dui::CPaintManagerUI::SetResourceZip(playerskinArchive());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring xml =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    dui::CPaintManagerUI pm;
    dui::CDialogBuilder builder;
    dui::CControlUI* root = builder.Create(xml, nullptr, nullptr, &pm);
    if (root == nullptr) return 0;
    pm.AttachDialog(root);
    win::LRESULT result = 0;
    pm.MessageHandler(win::WM_SIZE, 0, win::MAKELPARAM(800u, 600u), result);
    pm.UpdateLayout();
    return 0;
}
