/*
 * Opens an address given to the shell's "open" verb by starting xdg-open detached, with the
 * address as its one argument. IsWebAddress guards every call. With test hooks on, the address is
 * only recorded, and success is reported without starting anything.
 */
#include "platform/gui/shellopen.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/gui/testhooks.h"

namespace win {

bool IsWebAddress(const std::wstring& address) {
    // Empty or overlong text, and any space or control character, are rejected before QUrl parses
    // anything.
    if (address.empty() || address.size() > 8192) return false;
    for (wchar_t c : address)
        if (c <= 0x20 || c == 0x7F) return false;
    QUrl url(QString::fromStdWString(address), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A host is required, so text such as "http:page" is refused even though it parses.
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

intptr_t ShellExecute(HWND, const std::wstring& operation, const std::wstring& file, const std::wstring&,
                      const std::wstring&, int) {
    if (!(operation.empty() || operation == L"open") || !IsWebAddress(file)) return SE_ERR_ACCESSDENIED;
    if (hooks::Enabled()) {
        hooks::detail::RecordShellOpen(file);
        // 42 is above 32, which callers read as success.
        return 42;
    }
    // The address is re-encoded in fully encoded form, so the opener gets percent-escapes rather
    // than raw characters.
    const QString address =
        QUrl(QString::fromStdWString(file), QUrl::StrictMode).toString(QUrl::FullyEncoded);
    // startDetached runs the program directly with its argument list: no shell sees the address.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{address})) return SE_ERR_NOASSOC;
    return 42;
}

}  // namespace win
