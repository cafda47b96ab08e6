#include "platform/gui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace win {

namespace {

// The one translator in use; it belongs to the application and goes with it.
QPointer<QTranslator>& Current() {
    static QPointer<QTranslator> translator;
    return translator;
}

}  // namespace

bool UseQtTranslations(const QLocale& language) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    if (Current()) {
        QCoreApplication::removeTranslator(Current());
        delete Current().data();
    }
    auto* translator = new QTranslator(app);
    // "qtbase" holds the texts of the widgets, the boxes' standard buttons and the file dialog.
    if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    Current() = translator;
    return true;
}

}  // namespace win
