/*
 * Shows a QMessageBox on the GUI thread for a caller on any thread and waits in RunModal for the
 * ID of the pressed button. The MB_ flags set the buttons, the icon and stay-on-top. Without a GUI
 * application, the box is only recorded for the test hooks, caption and text go to stderr, and the
 * result is 0. The record passed to the hooks holds the real button texts. A scripted answer is
 * clicked one loop turn after the box opens.
 */
#include "platform/gui/messagebox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "platform/gui/guiapplication.h"
#include "platform/gui/input.h"
#include "platform/gui/modal.h"
#include "platform/gui/testhooks.h"
#include "platform/gui/windowsurface.h"

namespace win {

namespace {

// Buttons the flags never create fall back to IDCANCEL.
int IdOf(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

// Unknown ids become Cancel; a box without a Cancel button then has no match, and the scripted
// step rejects it instead.
QMessageBox::StandardButton ButtonOf(int id) {
    switch (id) {
        case IDOK:
            return QMessageBox::Ok;
        case IDYES:
            return QMessageBox::Yes;
        case IDNO:
            return QMessageBox::No;
        default:
            return QMessageBox::Cancel;
    }
}

}  // namespace

int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    const hooks::Shown shown{hooks::Kind::MessageBox, owner, caption, text, type, {}, {}};
    if (!GuiApplication::Exists()) {
        hooks::detail::RecordShown(shown);
        std::fprintf(stderr, "%ls: %ls\n", caption.c_str(), text.c_str());
        return 0;
    }
    auto ownerSurface = WindowSurface::Of(owner);
    // The low nibble selects the buttons: 1 gives OK and Cancel, 4 gives Yes and No, and anything
    // else gives OK alone. For example, 0x34 gives a warning icon with Yes and No.
    const UINT kind = type & 0xF;
    const QMessageBox::StandardButtons buttons = kind == MB_OKCANCEL ? (QMessageBox::Ok | QMessageBox::Cancel)
                                                 : kind == MB_YESNO  ? (QMessageBox::Yes | QMessageBox::No)
                                                                     : QMessageBox::Ok;
    const UINT iconBits = type & 0xF0;
    const QMessageBox::Icon icon = iconBits == MB_ICONERROR         ? QMessageBox::Critical
                                   : iconBits == MB_ICONQUESTION    ? QMessageBox::Question
                                   : iconBits == MB_ICONWARNING     ? QMessageBox::Warning
                                   : iconBits == MB_ICONINFORMATION ? QMessageBox::Information
                                                                    : QMessageBox::NoIcon;
    const bool topmost = type & (MB_TOPMOST | MB_SYSTEMMODAL);
    const QString title = QString::fromStdWString(caption), body = QString::fromStdWString(text);
    hooks::Answer scripted;
    const bool answered = hooks::detail::TakeAnswer(hooks::Kind::MessageBox, scripted);

    // The box blocks its owner; an owner that held the mouse (a press, a drag) would keep every
    // click from the box's buttons, and the box could never be answered. A blocked window gives
    // the mouse up, with WM_CAPTURECHANGED, as a disabled one does.
    if (owner && GetCapture() == owner) ReleaseCapture();

    return detail::RunModal([=](detail::Finish finish) -> std::function<void()> {
        QWidget* parent = ownerSurface ? ownerSurface->Widget() : nullptr;
        auto* box = new QMessageBox(icon, title, body, buttons, parent);
        if (topmost) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Recorded on the GUI thread after the box is built, so the texts are the ones Qt gave the
        // buttons, in the order Ok, Yes, No, Cancel.
        hooks::Shown record = shown;
        for (QMessageBox::StandardButton b :
             {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            if (QAbstractButton* button = box->button(b))
                record.items.push_back(button->text().toStdWString());
        hooks::detail::RecordShown(record);
        QPointer<QMessageBox> guard(box);
        QObject::connect(box, &QMessageBox::finished, [box, finish](int) {
            // No clicked button, as with Escape or the close box, gives IDOK for an OK-only box
            // and IDCANCEL otherwise. Deletion waits one turn so the box is not deleted inside its
            // own signal. The destroyed signal that follows calls finish again, which finish
            // ignores after the first call.
            QAbstractButton* clicked = box->clickedButton();
            const bool okOnly = box->standardButtons() == QMessageBox::Ok;
            finish(clicked ? IdOf(box->standardButton(clicked)) : okOnly ? IDOK : IDCANCEL);
            detail::QueueOnGui([guard = QPointer<QMessageBox>(box)] { delete guard.data(); });
        });
        // An owner destroyed under the open box takes the box with it: the caller gets Cancel.
        QObject::connect(box, &QObject::destroyed, [finish] { finish(IDCANCEL); });
        box->open();
        if (answered) {
            // Clicks the scripted button, or rejects the box when it has no such button.
            QTimer::singleShot(0, box, [box, id = scripted.id] {
                QAbstractButton* b = box->button(ButtonOf(id));
                if (b) {
                    b->click();
                } else {
                    box->reject();
                }
            });
        }
        // Run when the caller's loop ends without an answer; rejects the box if it still exists.
        return [guard] {
            if (guard) guard->reject();
        };
    });
}

}  // namespace win
