// The display's editor behind CEditUI / CRichEditUI: a QLineEdit (single line) or QPlainTextEdit
// (multi-line) made a child of the window's Qt window and kept over the control's text area.

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QValidator>
#include <algorithm>

#include "platform/dui/edit.h"
#include "platform/dui/paintmanager.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/keys.h"
#include "platform/gui/windowsurface.h"

namespace dui {

namespace {

QString ToQt(const std::wstring& text) {
    return QString::fromStdWString(text);
}

QColor ColorOf(DWORD argb) {
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// Sees the editor's keys and focus before the editor does.
class EditFilter : public QObject {
public:
    explicit EditFilter(CEditUI* owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
                m_owner->OnNativeFocusIn();
                return false;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                int vk = win::VirtualKeyFromQt(key->key(), (key->modifiers() & Qt::KeypadModifier) != 0,
                                               key->nativeVirtualKey());
                bool handled = false;
                unsigned msg = event->type() == QEvent::KeyPress ? win::WM_KEYDOWN : win::WM_KEYUP;
                if (vk != 0) m_owner->MessageHandler(msg, static_cast<WPARAM>(vk), 0, handled);
                if (!handled && event->type() == QEvent::KeyPress && !key->text().isEmpty()) {
                    std::wstring chars = key->text().toStdWString();
                    for (wchar_t c : chars) {
                        bool charHandled = false;
                        m_owner->MessageHandler(win::WM_CHAR, static_cast<WPARAM>(c), 0, charHandled);
                        handled = handled || charHandled;
                    }
                }
                return handled;
            }
            default:
                return false;
        }
    }

private:
    CEditUI* m_owner;
};

// Holds what the user enters to the edit's limit, counting what stays of the text around it: the
// part that goes in (typed, pasted, dropped) is cut so that the text is no longer than the limit,
// or, where what stays is already longer, so that nothing goes in. A longer text the program set is
// kept whole, but the user can only shorten it, and replacing the whole of it with a paste gives
// no more than the limit. The editor's own length limit cannot say this: it stands at the longer
// text's length while that is shown, and let a paste over all of it or a key after a shortening
// in.
class LimitValidator : public QValidator {
public:
    using QValidator::QValidator;

    int maxChar = 0;           // 0: no limit
    bool programSets = false;  // the program's text goes in whole
    QString before;            // the text before the change in question

    State validate(QString& input, int& pos) const override {
        if (programSets) return Acceptable;
        // The editor's own cut at its length limit may fall inside an emoji: its first half, which
        // would be kept as a replacement character, does not go in.
        if (pos > 0 && pos <= input.size() && input[pos - 1].isHighSurrogate() &&
            (pos == input.size() || !input[pos].isLowSurrogate())) {
            input.remove(pos - 1, 1);
            --pos;
        }
        if (maxChar <= 0 || input.size() <= maxChar) return Acceptable;
        // What stays of the text before: its start and its end; what lies between went in.
        const qsizetype shorter = std::min(before.size(), input.size());
        qsizetype head = 0;
        while (head < shorter && before[head] == input[head]) ++head;
        qsizetype tail = 0;
        while (tail < shorter - head && before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
            ++tail;
        const qsizetype entered = input.size() - head - tail;
        qsizetype room = std::max<qsizetype>(0, maxChar - (head + tail));
        if (entered <= room) return Acceptable;
        if (room > 0 && input[head + room - 1].isHighSurrogate()) --room;
        input = input.left(head + room) + input.right(tail);
        pos = static_cast<int>(head + room);
        return Acceptable;
    }
};

class QtEdit : public INativeEdit {
public:
    QtEdit(CEditUI* owner, QWidget* window, bool multiLine) : m_owner(owner), m_filter(owner) {
        if (multiLine) {
            auto* edit = new QPlainTextEdit(window);
            edit->setFrameShape(QFrame::NoFrame);
            QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, edit] {
                m_owner->OnNativeTextChanged(edit->toPlainText().toStdWString());
            });
            QObject::connect(edit, &QPlainTextEdit::selectionChanged, edit, [this, edit] {
                QTextCursor c = edit->textCursor();
                m_owner->OnNativeSelectionChanged(c.selectionStart(), c.selectionEnd());
            });
            m_text = edit;
            m_widget = edit;
        } else {
            auto* edit = new QLineEdit(window);
            edit->setFrame(false);
            m_limit = new LimitValidator(edit);
            edit->setValidator(m_limit);
            QObject::connect(edit, &QLineEdit::textChanged, edit, [this, edit](const QString& text) {
                m_limit->before = text;
                // Back within the limit after a longer text the program set: the limit holds again.
                if (m_maxChar > 0 && text.size() <= m_maxChar && edit->maxLength() != m_maxChar)
                    edit->setMaxLength(m_maxChar);
                m_owner->OnNativeTextChanged(text.toStdWString());
            });
            QObject::connect(edit, &QLineEdit::returnPressed, edit, [this] { m_owner->OnNativeReturn(); });
            QObject::connect(edit, &QLineEdit::selectionChanged, edit, [this, edit] {
                int start = edit->selectionStart();
                int length = static_cast<int>(edit->selectedText().size());
                if (start < 0) start = edit->cursorPosition();
                m_owner->OnNativeSelectionChanged(start, start + length);
            });
            m_line = edit;
            m_widget = edit;
        }
        m_widget->installEventFilter(&m_filter);
        m_widget->hide();
    }

    ~QtEdit() override {
        if (m_widget) {
            m_widget->removeEventFilter(&m_filter);
            m_widget->disconnect();
            m_widget->hide();
            // Later: the editor may be inside one of its own signals right now.
            m_widget->deleteLater();
        }
    }

    void SetText(const std::wstring& text) override {
        if (m_line) {
            // The limit bounds what the user enters, not what the program sets: a longer text is
            // shown whole, as the control keeps it, and the user can only shorten it.
            const QString shown = ToQt(text);
            if (m_maxChar > 0) m_line->setMaxLength(std::max(m_maxChar, int(shown.size())));
            m_limit->programSets = true;
            m_line->setText(shown);
            m_limit->programSets = false;
        } else if (m_text)
            m_text->setPlainText(ToQt(text));
    }

    void SetGeometry(const RECT& rc, bool visible) override {
        if (!m_widget) return;
        m_widget->setGeometry(rc.left, rc.top, RectWidth(rc), RectHeight(rc));
        m_widget->setVisible(visible);
    }

    void SetFocus(bool focused) override {
        if (!m_widget) return;
        if (focused) {
            if (!m_widget->hasFocus()) m_widget->setFocus(Qt::OtherFocusReason);
        } else if (m_widget->hasFocus()) {
            m_widget->clearFocus();
        }
    }

    void SetReadOnly(bool readOnly) override {
        if (m_line)
            m_line->setReadOnly(readOnly);
        else if (m_text)
            m_text->setReadOnly(readOnly);
    }

    void SetPassword(bool password) override {
        if (m_line) m_line->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    }

    void SetMaxChar(int maxChar) override {
        if (!m_line || maxChar <= 0) return;
        m_maxChar = maxChar;
        m_limit->maxChar = maxChar;
        // A text already longer stays whole, as one the program set.
        m_line->setMaxLength(std::max(maxChar, int(m_line->text().size())));
    }

    void SetLook(int fontId, DWORD textColor, DWORD bkColor, unsigned textStyle) override {
        if (!m_widget) return;
        if (CPaintManagerUI* pm = m_owner->GetManager()) m_widget->setFont(pm->GetFont(fontId).Get());
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::Text, ColorOf(textColor));
        palette.setColor(QPalette::Base, ColorOf(bkColor));
        m_widget->setPalette(palette);
        if (m_line) {
            Qt::Alignment align = Qt::AlignVCenter;
            align |= (textStyle & DT_CENTER) != 0  ? Qt::AlignHCenter
                     : (textStyle & DT_RIGHT) != 0 ? Qt::AlignRight
                                                   : Qt::AlignLeft;
            m_line->setAlignment(align);
        }
    }

    void SetSel(int start, int end) override {
        if (m_line) {
            m_line->setSelection(start, end - start);
        } else if (m_text) {
            QTextCursor c = m_text->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            m_text->setTextCursor(c);
        }
    }

    void Copy() override {
        if (m_line)
            m_line->copy();
        else if (m_text)
            m_text->copy();
    }

private:
    CEditUI* m_owner;
    EditFilter m_filter;
    QPointer<QWidget> m_widget;
    QPointer<QLineEdit> m_line;
    int m_maxChar = 0;                 // the limit of what the user enters; 0: none
    QPointer<LimitValidator> m_limit;  // the line editor's; a child of it
    QPointer<QPlainTextEdit> m_text;
};

}  // namespace

std::unique_ptr<INativeEdit> CreateNativeEdit(CEditUI* owner) {
    CPaintManagerUI* pm = owner->GetManager();
    if (pm == nullptr || !win::GuiApplication::OnGuiThread()) return nullptr;
    auto surface = win::WindowSurface::Of(pm->GetPaintWindow());
    if (!surface || surface->Widget() == nullptr) return nullptr;
    return std::make_unique<QtEdit>(owner, surface->Widget(), owner->IsMultiLine());
}

}  // namespace dui
