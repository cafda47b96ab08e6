/*
 * Reads and writes clipboard text by running the Qt clipboard call on the GUI thread and waiting
 * for it, so a caller on any other thread gets the result at once.
 */
#include "platform/gui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/gui/guiapplication.h"

namespace win {

bool GetClipboardText(std::string& utf8) {
    utf8.clear();
    if (!GuiApplication::Exists()) return false;
    bool found = false;
    detail::RunOnGuiAndWait([&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasText()) return;
        utf8 = data->text().toStdString();
        found = true;
    });
    // Also false when the application goes away before the queued read runs, since `found` is then
    // never set.
    return found;
}

bool SetClipboardText(const std::string& utf8) {
    if (!GuiApplication::Exists()) return false;
    detail::RunOnGuiAndWait([&] { QGuiApplication::clipboard()->setText(QString::fromStdString(utf8)); });
    return true;
}

}  // namespace win
