#pragma once
// Qt's own texts (the buttons of message boxes, the file chooser) in the user's language. The
// programs' own texts are Chinese whatever the desktop's language; Qt's pieces follow the
// desktop's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), and keep their English where Qt has
// no translation for it.

#include <QLocale>

namespace win {

// Replaces the Qt translations in use by those for `language`; false when Qt has none for it
// (its English texts are shown then). GUI thread, after the GUI application exists;
// GuiApplication calls it with the system's language.
bool UseQtTranslations(const QLocale& language);

}  // namespace win
