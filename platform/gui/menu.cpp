/*
 * Implements popup menus as heap trees of MenuData cast to HMENU, edited on the owning thread.
 * TrackPopupMenu makes a deep copy of the tree, records a flat text description for the test hooks
 * and takes any scripted answer. It then runs a modal loop in which the GUI thread builds a QMenu
 * from the copy, places it by the TPM_ alignment flags and finishes with the chosen command id.
 * The id is returned or posted to the owner as WM_COMMAND. Submenus are owned by the item that
 * holds them and are freed with their parent.
 */
#include "platform/gui/menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/gui/guiapplication.h"
#include "platform/gui/modal.h"
#include "platform/gui/testhooks.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/message.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace win {

namespace {

struct MenuData;

struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::wstring text;
    MenuData* submenu = nullptr;  // owned by the item's menu
};

// An HMENU is a MenuData; a submenu belongs to the menu it was appended to and goes with it.
struct MenuData {
    std::vector<MenuItem> items;
    // Deleting each item's submenu recurses through this destructor, so DestroyMenu on the root
    // frees the whole tree.
    ~MenuData() {
        for (auto& i : items) delete i.submenu;
    }
};

// What the GUI thread shows: a copy, so the owner thread may change or destroy the menu meanwhile.
struct MenuSnapshot {
    UINT flags = 0;
    UINT id = 0;
    std::wstring text;
    std::vector<MenuSnapshot> items;
};

MenuData* Of(HMENU m) {
    return reinterpret_cast<MenuData*>(m);
}

// By position, only this level is looked at and an index past the end gives null. By command, the
// search is depth-first through submenus, skips popup and separator items, and returns the first
// match, so an earlier duplicate id wins.
MenuItem* Find(MenuData& data, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION) return item < data.items.size() ? &data.items[item] : nullptr;
    for (auto& i : data.items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item) return &i;
        if (i.submenu)
            if (MenuItem* found = Find(*i.submenu, item, flags)) return found;
    }
    return nullptr;
}

// A deep copy of flags, ids and texts, so the GUI thread reads only its own data.
std::vector<MenuSnapshot> Snapshot(const MenuData& data) {
    std::vector<MenuSnapshot> out;
    for (const auto& i : data.items) {
        MenuSnapshot s{i.flags, i.id, i.text, {}};
        if (i.submenu) s.items = Snapshot(*i.submenu);
        out.push_back(std::move(s));
    }
    return out;
}

// Makes one line per item for the test hooks: text|id|checked|disabled, with the path of popups as
// a prefix. For example, a checked, enabled "Save" with id 12 under popup "File" gives
// "File>Save|12|1|0". A separator gives prefix plus "-".
void Describe(const std::vector<MenuSnapshot>& items, std::vector<std::wstring>& out,
              const std::wstring& prefix) {
    for (const auto& i : items) {
        if (i.flags & MF_SEPARATOR) {
            out.push_back(prefix + L"-");
            continue;
        }
        out.push_back(prefix + i.text + L"|" + std::to_wstring(i.id) + L"|" +
                      ((i.flags & MF_CHECKED) ? L"1" : L"0") + L"|" +
                      ((i.flags & (MF_GRAYED | MF_DISABLED)) ? L"1" : L"0"));
        if (i.flags & MF_POPUP) Describe(i.items, out, prefix + i.text + L">");
    }
}

// Collects the leaf actions of every level into one flat list, so a scripted answer can find its
// id at any depth. Only checked items are made checkable, so an unchecked item shows no check
// mark.
void Fill(QMenu* menu, const std::vector<MenuSnapshot>& items, std::vector<QAction*>& actions) {
    for (const auto& i : items) {
        if (i.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        if (i.flags & MF_POPUP) {
            QMenu* sub = menu->addMenu(QString::fromStdWString(i.text));
            sub->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
            Fill(sub, i.items, actions);
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdWString(i.text));
        a->setData(i.id);
        a->setCheckable(i.flags & MF_CHECKED);
        a->setChecked(i.flags & MF_CHECKED);
        a->setEnabled(!(i.flags & (MF_GRAYED | MF_DISABLED)));
        actions.push_back(a);
    }
}

}  // namespace

HMENU CreatePopupMenu() {
    return reinterpret_cast<HMENU>(new MenuData);
}

bool DestroyMenu(HMENU menu) {
    if (!menu) return false;
    delete Of(menu);
    return true;
}

// With MF_POPUP, `item` is taken as the submenu pointer, and a null pointer or the menu itself is
// refused. Otherwise `item`, cast to UINT, is the command id.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR item, const std::wstring& text) {
    if (!menu) return false;
    MenuItem i;
    i.flags = flags;
    i.text = text;
    if (flags & MF_POPUP) {
        MenuData* sub = reinterpret_cast<MenuData*>(item);
        if (!sub || sub == Of(menu)) return false;
        i.submenu = sub;
    } else {
        i.id = static_cast<UINT>(item);
    }
    Of(menu)->items.push_back(std::move(i));
    return true;
}

// Only the MF_CHECKED bit of `flags` is applied, so MF_UNCHECKED (0) clears the check, and
// MF_BYPOSITION chooses the lookup mode. The return value is 8 if the item was checked before,
// else 0.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    if (!menu) return DWORD(-1);
    MenuItem* i = Find(*Of(menu), item, flags);
    if (!i) return DWORD(-1);
    DWORD before = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

// Replaces both the grayed and disabled bits together and returns the old pair; for example, 3
// when both were set.
int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    if (!menu) return -1;
    MenuItem* i = Find(*Of(menu), item, flags);
    if (!i) return -1;
    int before = int(i->flags & (MF_GRAYED | MF_DISABLED));
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (!menu || position < 0) return nullptr;
    auto& items = Of(menu)->items;
    if (size_t(position) >= items.size()) return nullptr;
    // Null when the item at that position is not a popup.
    return reinterpret_cast<HMENU>(items[size_t(position)].submenu);
}

int GetMenuItemCount(HMENU menu) {
    return menu ? int(Of(menu)->items.size()) : -1;
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    // A menu for a window already gone would wait for a choice that no window takes.
    if (!menu || (owner && !IsWindow(owner))) return 0;
    // Copied on the caller's thread before the loop starts. The shared pointer lets the copied
    // lambdas share one snapshot.
    auto snapshot = std::make_shared<std::vector<MenuSnapshot>>(Snapshot(*Of(menu)));
    hooks::Shown shown{hooks::Kind::Menu, owner, {}, {}, flags, {}, POINT{x, y}};
    Describe(*snapshot, shown.items, L"");
    hooks::detail::RecordShown(shown);
    hooks::Answer scripted;
    const bool answered = hooks::detail::TakeAnswer(hooks::Kind::Menu, scripted);

    auto ownerSurface = WindowSurface::Of(owner);
    int id = detail::RunModal([=](detail::Finish finish) -> std::function<void()> {
        // A menu goes with its owner: one left open after its window closed (by another process,
        // by a timer of its own) would send its choice to no window.
        QWidget* ownerWidget = ownerSurface ? ownerSurface->Widget() : nullptr;
        // An owner that has a surface but no widget counts as closed, so the loop ends at once
        // with 0.
        if (ownerSurface && !ownerWidget) {
            finish(0);
            return {};
        }
        auto* qmenu = new QMenu;
        if (ownerWidget)
            QObject::connect(ownerWidget, &QObject::destroyed, qmenu, [qmenu] { qmenu->hide(); });
        auto actions = std::make_shared<std::vector<QAction*>>();
        Fill(qmenu, *snapshot, *actions);
        // Starts at 0, so a dismissal without a triggered item yields 0.
        auto chosen = std::make_shared<int>(0);
        QObject::connect(qmenu, &QMenu::triggered, [chosen](QAction* a) { *chosen = a->data().toInt(); });
        // The menu hides before it reports the triggered item: decide one turn of the loop later.
        QObject::connect(qmenu, &QMenu::aboutToHide, [qmenu, chosen, finish] {
            detail::QueueOnGui([qmenu, chosen, finish] {
                finish(*chosen);
                delete qmenu;
            });
        });
        // Alignment moves the corner off (x, y) by the menu's size hint. For example, x = 500 with
        // width 120 puts the left edge at 380 with TPM_RIGHTALIGN and at 440 with TPM_CENTERALIGN;
        // vertical alignment uses the height the same way.
        QSize size = qmenu->sizeHint();
        int left = x, top = y;
        if (flags & TPM_RIGHTALIGN) {
            left -= size.width();
        } else if (flags & TPM_CENTERALIGN) {
            left -= size.width() / 2;
        }
        if (flags & TPM_BOTTOMALIGN) {
            top -= size.height();
        } else if (flags & TPM_VCENTERALIGN) {
            top -= size.height() / 2;
        }
        qmenu->popup(QPoint(left, top));
        if (answered) {
            // One turn after the menu opens, triggers the first enabled action with the scripted
            // id, then hides the menu. If none matches, only the hide happens and the result is 0.
            QTimer::singleShot(0, qmenu, [qmenu, actions, id = scripted.id] {
                for (QAction* a : *actions) {
                    if (a->data().toInt() == id && a->isEnabled()) {
                        qmenu->setActiveAction(a);
                        a->trigger();
                        break;
                    }
                }
                qmenu->hide();
            });
        }
        QPointer<QMenu> guard(qmenu);
        // Run when the caller's loop ends without an answer; the QPointer skips a menu already
        // deleted after finishing.
        return [guard] {
            if (guard) guard->hide();
        };
    });
    // Without TPM_RETURNCMD, only the low 16 bits go into wParam. Nothing is posted for id 0, for
    // no owner, or with TPM_NONOTIFY, and 1 is returned whether or not anything was chosen.
    if (flags & TPM_RETURNCMD) return id;
    if (id != 0 && owner && !(flags & TPM_NONOTIFY)) PostMessage(owner, WM_COMMAND, WPARAM(id & 0xFFFF), 0);
    return 1;
}

}  // namespace win
