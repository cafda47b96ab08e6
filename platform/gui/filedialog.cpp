/*
 * Shows Qt's own, non-native file dialog as a modal box for the open and save calls. Run converts
 * the filters, records what is shown for the test hooks and takes any scripted answer. It then
 * builds the dialog inside RunModal on the GUI thread. The dialog's finished signal stores the
 * chosen path in a shared string and ends the modal loop with 1 or 0. A scripted answer is typed
 * into the name field one event-loop turn after the dialog opens.
 */
#include "platform/gui/filedialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "platform/gui/guiapplication.h"
#include "platform/gui/modal.h"
#include "platform/gui/testhooks.h"
#include "platform/gui/windowsurface.h"

namespace win {

namespace {

// "All files (*.*)" with "*.*" becomes "All files (*.*) (*)": Qt matches "*.*" only for names
// with a dot, the other platform matches every name.
QStringList QtFilters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const auto& f : filters) {
        QStringList patterns;
        for (const QString& p : QString::fromStdWString(f.patterns).split(u';', Qt::SkipEmptyParts))
            patterns << (p.trimmed() == QStringLiteral("*.*") ? QStringLiteral("*") : p.trimmed());
        out << QString::fromStdWString(f.description) + QStringLiteral(" (") + patterns.join(u' ') +
                   QStringLiteral(")");
    }
    return out;
}

bool Run(OPENFILENAME* ofn, bool save) {
    if (!ofn) return false;
    const QStringList filters = QtFilters(ofn->filters);
    const hooks::Shown shown{save ? hooks::Kind::SaveFile : hooks::Kind::OpenFile,
                             ofn->hwndOwner,
                             ofn->title,
                             filters.join(u'\n').toStdWString(),
                             ofn->flags,
                             {},
                             {}};
    // Without a GUI application no dialog is built, so the record is made here. Otherwise it is
    // made once the dialog exists, with its button texts.
    if (!GuiApplication::Exists()) hooks::detail::RecordShown(shown);
    hooks::Answer scripted;
    const bool answered =
        hooks::detail::TakeAnswer(save ? hooks::Kind::SaveFile : hooks::Kind::OpenFile, scripted);
    auto ownerSurface = WindowSurface::Of(ofn->hwndOwner);
    // Shared between this frame and the finished handler, because the lambdas capture by value. It
    // stays empty unless the dialog is accepted with a file.
    auto chosen = std::make_shared<QString>();
    const QString title = QString::fromStdWString(ofn->title);
    const QString dir = QString::fromStdWString(ofn->initialDir);
    const QString suggested = QString::fromStdWString(ofn->file);
    const DWORD flags = ofn->flags;

    int ok = detail::RunModal([=](detail::Finish finish) -> std::function<void()> {
        auto* dialog = new QFileDialog(ownerSurface ? ownerSurface->Widget() : nullptr, title, dir);
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Qt asks before an overwrite by default. That question is kept only when
        // OFN_OVERWRITEPROMPT is set.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !(flags & OFN_OVERWRITEPROMPT));
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
        if (!suggested.isEmpty()) dialog->selectFile(suggested);
        hooks::Shown record = shown;
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* button : buttons->buttons())
                record.items.push_back(button->text().toStdWString());
        }
        hooks::detail::RecordShown(record);
        QObject::connect(dialog, &QFileDialog::finished, [dialog, chosen, finish](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) *chosen = files.front();
            finish(result == QDialog::Accepted && !files.isEmpty() ? 1 : 0);
            // The dialog is deleted on a later turn, because it is still emitting finished. The
            // QPointer turns the delete into a no-op if the dialog is already gone.
            detail::QueueOnGui([guard = QPointer<QFileDialog>(dialog)] { delete guard.data(); });
        });
        // Ends the modal loop with a cancel when the dialog is destroyed without finishing, for
        // example together with its parent widget.
        QObject::connect(dialog, &QObject::destroyed, [finish] { finish(0); });
        dialog->open();
        if (answered) {
            QTimer::singleShot(0, dialog, [dialog, save, path = QString::fromStdWString(scripted.path)] {
                // A missing file in the open dialog would get Qt's own warning box; the user
                // would then give up: the script's answer counts as a cancel.
                if (path.isEmpty() || (!save && !QFileInfo::exists(path))) {
                    dialog->reject();
                    return;
                }
                if (!detail::TypeIntoFileDialog(dialog, path)) dialog->reject();
            });
        }
        QPointer<QFileDialog> guard(dialog);
        // The returned function rejects the dialog only while the dialog still exists.
        return [guard] {
            if (guard) guard->reject();
        };
    });
    if (!ok) return false;
    ofn->file = chosen->toStdWString();
    return true;
}

}  // namespace

namespace detail {

bool TypeIntoFileDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr || !dialog->isVisible()) return false;
    name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    // The dialog checks the typed name itself on accept. If it refuses the name, it stays visible
    // and the result is false.
    return !dialog->isVisible();
}

}  // namespace detail

bool GetOpenFileName(OPENFILENAME* ofn) {
    return Run(ofn, false);
}
bool GetSaveFileName(OPENFILENAME* ofn) {
    return Run(ofn, true);
}

}  // namespace win
