/*
 * Runs one window's control tree: it owns the root and the controls queued for deletion, indexes
 * controls by name and option group, caches fonts and images, keeps timers, notifiers and filters,
 * and turns window messages into control events. Process-wide state sits in two function-local
 * statics, the resource sources and the list of all managers, which FromWindow and
 * TranslateMessage search by window. MessageHandler lets filters claim a message first, then
 * HandleMessage routes it to the hovered, pressed or focused control. m_nDispatchDepth counts
 * handlers and deliveries in progress. Removals made meanwhile only null slots or queue controls,
 * and the outermost exit compacts the lists and deletes the queued controls.
 */
#include "platform/dui/paintmanager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/clock.h"
#include "platform/base/resourcearchive.h"
#include "platform/dui/container.h"
#include "platform/dui/renderengine.h"
#include "platform/dui/uiparse.h"
#include "platform/dui/uiplatform.h"
#include "platform/gfx/canvas.h"

namespace dui {

using namespace std::string_view_literals;

namespace {

// For relative names an open archive is tried before the folder. A non-empty path always ends in a
// slash.
struct Resources {
    void* instance = nullptr;
    std::unique_ptr<platform::ResourceArchive> archive;
    std::wstring path;
};

// Built on first use, so the order of static initialization does not matter.
Resources& GlobalResources() {
    static Resources resources;
    return resources;
}

// Every paint manager of the process; all live on the GUI thread.
std::vector<CPaintManagerUI*>& AllManagers() {
    static std::vector<CPaintManagerUI*> managers;
    return managers;
}

// Null for a control that is not a container, which Walk then treats as a leaf.
CContainerUI* AsContainer(CControlUI* control) {
    return static_cast<CContainerUI*>(control->GetInterface(L"Container"));
}

// Pre-order walk: the control, then its children in order. The visitor returns true to stop.
template <class Visit>
bool Walk(CControlUI* control, Visit&& visit) {
    // A true from any descendant unwinds every level at once, which is how FindSubControlByName
    // stops at its first match.
    if (visit(control)) return true;
    if (CContainerUI* c = AsContainer(control)) {
        for (int i = 0; i < c->GetCount(); ++i) {
            if (Walk(c->GetItemAt(i), visit)) return true;
        }
    }
    return false;
}

// Only a leading slash counts, and callers convert backslashes first; a drive-letter name such as
// "C:/x" is therefore treated as relative.
bool IsAbsolutePath(std::wstring_view name) {
    return !name.empty() && (name[0] == L'/');
}

// Accepts every control FindControl offers and ignores its data argument, so the result rests on
// the flags and the point passed to FindControl.
CControlUI* FromPointProc(CControlUI* control, void*) {
    return control;
}

}  // namespace

// --- Process-wide resources -------------------------------------------------------------------

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
    // A null window never matches, although unattached managers also hold a null window.
    if (hWnd == HWND{}) return nullptr;
    // A linear search; when several managers share a window, the earliest constructed wins.
    for (CPaintManagerUI* pm : AllManagers()) {
        if (pm->m_hWndPaint == hWnd) return pm;
    }
    return nullptr;
}

void CPaintManagerUI::SetInstance(void* hInstance) {
    GlobalResources().instance = hInstance;
}
void* CPaintManagerUI::GetInstance() {
    return GlobalResources().instance;
}

// A failed open also drops any archive loaded before, so later loads fall back to the folder
// rather than to the old archive.
bool CPaintManagerUI::SetResourceZip(std::span<const unsigned char> bytes) {
    auto archive = std::make_unique<platform::ResourceArchive>(bytes);
    if (!archive->IsOpen()) {
        GlobalResources().archive.reset();
        return false;
    }
    GlobalResources().archive = std::move(archive);
    return true;
}

// Normalizes so LoadResourceFile can concatenate: "skin\dark" becomes "skin/dark/". An empty path
// stays empty.
void CPaintManagerUI::SetResourcePath(std::wstring_view path) {
    std::wstring p(path);
    for (wchar_t& c : p) {
        if (c == L'\\') c = L'/';
    }
    if (!p.empty() && p.back() != L'/') p += L'/';
    GlobalResources().path = p;
}

const std::wstring& CPaintManagerUI::GetResourcePath() {
    return GlobalResources().path;
}

void CPaintManagerUI::ResetResources() {
    GlobalResources().archive.reset();
    GlobalResources().path.clear();
}

// On success out holds the whole file; on any failure it is empty. Relative names try the archive,
// first as given and then under the path, and with an archive open they never reach the disk.
// Other names read from the folder; with no path set, that is relative to the current directory.
bool CPaintManagerUI::LoadResourceFile(std::wstring_view name, std::vector<unsigned char>& out) {
    out.clear();
    if (name.empty()) return false;
    std::wstring file(name);
    for (wchar_t& c : file) {
        if (c == L'\\') c = L'/';
    }
    Resources& res = GlobalResources();
    if (!IsAbsolutePath(file) && res.archive) {
        std::string member = ToUtf8(file);
        if (res.archive->Read(member, out)) return true;
        // Skins name their files relative to the skin folder given to the window.
        if (!res.path.empty() && res.archive->Read(ToUtf8(res.path + file), out)) return true;
        return false;
    }
    const std::filesystem::path path(ToUtf8(IsAbsolutePath(file) ? file : res.path + file));
    // A folder, a device or a pipe is no resource; the file stream would open some of them and
    // then fail (or throw) on the first read.
    std::error_code error;
    // The error_code overload makes a missing or inaccessible path return false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        // Reads to the end of the file; a stream error partway through sets bad, which is checked
        // next.
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            out.clear();
            return false;
        }
        return true;
    } catch (const std::ios_base::failure&) {
        // The file went away or turned unreadable between the look and the read.
        out.clear();
        return false;
    }
}

// --- Construction -----------------------------------------------------------------------------

CPaintManagerUI::CPaintManagerUI() {
    m_defaultFont.sFontName = L"微软雅黑";
    m_defaultFont.iSize = 12;
    // Registered from construction on, so the manager can be found by window as soon as Init gives
    // it one.
    AllManagers().push_back(this);
}

CPaintManagerUI::~CPaintManagerUI() {
    auto& all = AllManagers();
    // Leaves the global list first so no lookup finds a half-destroyed manager. The queued
    // notifications are dropped because they name controls that are about to be deleted.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    RemoveAllTimers();
    m_asyncNotify.clear();
    // The tree goes first; its controls still reach this manager while they are destroyed.
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
    // The flush loops until the queue stays empty, so controls queued during these deletions are
    // freed as well.
    FlushDelayedCleanup();
    m_pFocus = m_pEventHover = m_pEventClick = m_pEventRClick = nullptr;
}

void CPaintManagerUI::Init(HWND hWnd) {
    m_hWndPaint = hWnd;
    // A null window, or a failed GetClientRect, keeps the client size already set, for example by
    // SetInitSize.
    if (m_hWndPaint != HWND{}) {
        win::RECT rc;
        if (win::GetClientRect(m_hWndPaint, &rc)) m_szClient = {rc.right - rc.left, rc.bottom - rc.top};
    }
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = {cx, cy};
    // The initial size serves as the client size only until a real one is known; after that it is
    // only stored.
    if (m_szClient.cx == 0 && m_szClient.cy == 0) m_szClient = m_szInitWindowSize;
}

void CPaintManagerUI::SetShadow(const ShadowInfo& shadow) {
    m_shadow = shadow;
    Invalidate();
}

// Unknown names are ignored. Shadow fields are written directly, so unlike SetShadow they do not
// repaint. Darkness is clamped to an alpha byte, so 300 becomes 255.
void CPaintManagerUI::SetWindowAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"size"sv) {
        SIZE sz = ParseSize(value);
        SetInitSize(sz.cx, sz.cy);
    } else if (name == L"sizebox"sv) {
        SetSizeBox(ParseRect(value));
    } else if (name == L"caption"sv) {
        SetCaptionRect(ParseRect(value));
    } else if (name == L"roundcorner"sv) {
        SIZE sz = ParseSize(value);
        SetRoundCorner(sz.cx, sz.cy);
    } else if (name == L"mininfo"sv) {
        SIZE sz = ParseSize(value);
        SetMinInfo(sz.cx, sz.cy);
    } else if (name == L"maxinfo"sv) {
        SIZE sz = ParseSize(value);
        SetMaxInfo(sz.cx, sz.cy);
    } else if (name == L"bktrans"sv || name == L"layered"sv) {
        SetLayered(ParseBool(value));
    } else if (name == L"showshadow"sv) {
        m_shadow.show = ParseBool(value);
    } else if (name == L"shadowsize"sv) {
        m_shadow.size = ParseInt(value);
    } else if (name == L"shadowcolor"sv) {
        m_shadow.color = ParseColor(value);
    } else if (name == L"shadowdarkness"sv) {
        m_shadow.darkness = std::clamp(ParseInt(value), 0, 255);
    } else if (name == L"defaultfontcolor"sv) {
        SetDefaultFontColor(ParseColor(value));
    } else if (name == L"disabledfontcolor"sv) {
        SetDefaultDisabledColor(ParseColor(value));
    } else if (name == L"linkfontcolor"sv) {
        SetDefaultLinkFontColor(ParseColor(value));
    } else if (name == L"linkhoverfontcolor"sv) {
        SetDefaultLinkHoverFontColor(ParseColor(value));
    }
}

// --- Fonts ------------------------------------------------------------------------------------

void CPaintManagerUI::AddFont(int id, std::wstring_view name, int size, bool bold, bool underline,
                              bool italic) {
    // Dropping the cached object makes the next GetFont build it from the new description.
    m_fonts[id] = TFontInfo{std::wstring(name), size, bold, underline, italic};
    m_fontCache.erase(id);
}

void CPaintManagerUI::SetDefaultFont(std::wstring_view name, int size, bool bold, bool underline,
                                     bool italic) {
    m_defaultFont = TFontInfo{std::wstring(name), size, bold, underline, italic};
    m_defaultFontCache.reset();
}

const TFontInfo& CPaintManagerUI::GetFontInfo(int id) const {
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? m_defaultFont : it->second;
}

// Font objects are built lazily and kept until their description changes. Unknown ids share the
// default object, which SetDefaultFont resets. UiFont takes italic before underline, which is the
// reverse of AddFont's order.
const UiFont& CPaintManagerUI::GetFont(int id) {
    auto it = m_fonts.find(id);
    if (it == m_fonts.end()) {
        if (!m_defaultFontCache) {
            const TFontInfo& f = m_defaultFont;
            m_defaultFontCache =
                std::make_unique<UiFont>(f.sFontName, f.iSize, f.bBold, f.bItalic, f.bUnderline);
        }
        return *m_defaultFontCache;
    }
    // operator[] creates an empty slot on first use, and the slot is filled just below.
    auto& cached = m_fontCache[id];
    if (!cached) {
        const TFontInfo& f = it->second;
        cached = std::make_unique<UiFont>(f.sFontName, f.iSize, f.bBold, f.bItalic, f.bUnderline);
    }
    return *cached;
}

// --- Default attributes -----------------------------------------------------------------------

void CPaintManagerUI::AddDefaultAttributeList(std::wstring_view controlName, std::wstring_view attrList) {
    // Keeps the raw text for GetDefaultAttributeList and the parsed pairs for
    // GetDefaultAttributes. A later call for the same control name replaces both.
    m_defaultAttributes[std::wstring(controlName)] =
        DefaultAttributes{std::wstring(attrList), ParseAttributeList(attrList)};
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(std::wstring_view controlName) const {
    auto it = m_defaultAttributes.find(controlName);
    return it == m_defaultAttributes.end() ? std::wstring() : it->second.text;
}

const std::vector<std::pair<std::wstring, std::wstring>>* CPaintManagerUI::GetDefaultAttributes(
    std::wstring_view controlName) const {
    auto it = m_defaultAttributes.find(controlName);
    // The pointer stays valid until the entry for that name is replaced.
    return it == m_defaultAttributes.end() ? nullptr : &it->second.pairs;
}

// --- Images -----------------------------------------------------------------------------------

const TImageInfo* CPaintManagerUI::GetImage(std::wstring_view name) {
    // Looks in the cache by name first; on a miss it loads through LoadResourceFile and decodes.
    // Failures are not cached, so each later request tries the file again. Because entries are
    // held by unique_ptr, a returned pointer stays valid until its name is removed or replaced.
    if (name.empty()) return nullptr;
    auto it = m_images.find(name);
    if (it != m_images.end()) return it->second.get();
    std::vector<unsigned char> bytes;
    if (!LoadResourceFile(name, bytes)) return nullptr;
    UiBitmap bitmap = DecodeBitmap(bytes);
    if (bitmap.IsNull()) return nullptr;
    auto info = std::make_unique<TImageInfo>();
    info->nX = bitmap.Width();
    info->nY = bitmap.Height();
    info->bitmap = std::move(bitmap);
    info->sResource = name;
    const TImageInfo* result = info.get();
    m_images.emplace(std::wstring(name), std::move(info));
    return result;
}

// Bytes that fail to decode add nothing and leave any existing entry in place.
const TImageInfo* CPaintManagerUI::AddImage(std::wstring_view name, std::span<const unsigned char> bytes) {
    UiBitmap bitmap = DecodeBitmap(bytes);
    if (bitmap.IsNull()) return nullptr;
    return AddImage(name, std::move(bitmap));
}

// Unlike GetImage, this replaces an entry of the same name, frees the old image and repaints. The
// source is recorded as "memory".
const TImageInfo* CPaintManagerUI::AddImage(std::wstring_view name, UiBitmap bitmap) {
    if (name.empty() || bitmap.IsNull()) return nullptr;
    auto info = std::make_unique<TImageInfo>();
    info->nX = bitmap.Width();
    info->nY = bitmap.Height();
    info->bitmap = std::move(bitmap);
    info->sResource = L"memory";
    const TImageInfo* result = info.get();
    m_images[std::wstring(name)] = std::move(info);
    Invalidate();
    return result;
}

void CPaintManagerUI::RemoveImage(std::wstring_view name) {
    auto it = m_images.find(name);
    // Removing an unknown name neither changes anything nor repaints.
    if (it == m_images.end()) return;
    m_images.erase(it);
    Invalidate();
}

void CPaintManagerUI::RemoveAllImages() {
    m_images.clear();
    Invalidate();
}

// --- The control tree -------------------------------------------------------------------------

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    // Focus and mouse tracking are cleared first so no event reaches the old tree. The old root is
    // taken out of every index and queued rather than deleted, because this call may run inside
    // one of its own handlers. It is freed when the outermost dispatch ends.
    if (pControl == nullptr) return false;
    SetFocus(nullptr);
    m_pEventHover = m_pEventClick = m_pEventRClick = nullptr;
    if (m_pRoot != nullptr) {
        CControlUI* old = m_pRoot;
        m_pRoot = nullptr;
        ReapSubtree(old);
        AddDelayedCleanup(old);
    }
    m_pRoot = pControl;
    // Makes the next UpdateLayout send windowinit once for this root.
    m_bFirstLayout = true;
    m_bUpdateNeeded = true;
    return InitControls(pControl, nullptr);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (pControl == nullptr) return false;
    // With no parent given, the control keeps its own parent. SetManager with bInit set is the
    // call through which options join their groups.
    pControl->SetManager(this, pParent != nullptr ? pParent : pControl->GetParent(), true);
    // FindControl returns the oldest registration of a name. Within one subtree that is the first
    // control in pre-order, and controls registered earlier beat ones attached now.
    RegisterNames(pControl);
    pControl->NeedUpdate();
    return true;
}

void CPaintManagerUI::RegisterNames(CControlUI* pControl) {
    Walk(pControl, [this](CControlUI* c) {
        RegisterName(c);
        return false;
    });
}

// Each name maps to its controls ordered by a growing sequence number. The control records where
// it is listed (manager, key and sequence) so removal needs no search. Re-registering under an
// unchanged name keeps the old sequence, and with it the control's rank.
void CPaintManagerUI::RegisterName(CControlUI* pControl) {
    if (pControl->GetName().empty()) return;
    if (pControl->m_pListedIn == this) {
        // Already listed under its name: it keeps its place.
        if (*pControl->m_pListedName == pControl->GetName()) return;
        UnregisterName(pControl);
    }
    // Each registration takes a new number from this 64-bit counter; numbers are never reused.
    const uint64_t seq = m_nextNameSeq++;
    auto list = m_names.find(pControl->GetName());
    if (list == m_names.end())
        list = m_names.emplace(pControl->GetName(), std::map<uint64_t, CControlUI*>()).first;
    // The new sequence is the largest, so hinting at the end inserts in constant time.
    list->second.emplace_hint(list->second.end(), seq, pControl);
    pControl->m_pListedIn = this;
    // Points at the map's own key, which stays valid as long as its entry exists.
    pControl->m_pListedName = &list->first;
    pControl->m_nListedSeq = seq;
}

void CPaintManagerUI::UnregisterName(CControlUI* pControl) {
    if (pControl->m_pListedIn != this) return;
    auto list = m_names.find(*pControl->m_pListedName);
    // The control's fields are cleared before the early return, so it ends unlisted even if its
    // entry is already gone.
    pControl->m_pListedIn = nullptr;
    pControl->m_pListedName = nullptr;
    if (list == m_names.end()) return;
    list->second.erase(pControl->m_nListedSeq);
    // A name whose list becomes empty is removed.
    if (list->second.empty()) m_names.erase(list);
}

// Reads the current name from the control itself. A control outside the attached tree is only
// unlisted, so a detached control cannot be found by name.
void CPaintManagerUI::RenameControl(CControlUI* pControl, std::wstring_view) {
    UnregisterName(pControl);
    if (IsUnderRoot(pControl)) RegisterName(pControl);
}

bool CPaintManagerUI::IsUnderRoot(CControlUI* pControl) const {
    for (CControlUI* c = pControl; c != nullptr; c = c->GetParent()) {
        if (c == m_pRoot) return true;
    }
    return false;
}

// When several controls share a name, the one registered earliest is returned.
CControlUI* CPaintManagerUI::FindControl(std::wstring_view name) const {
    auto it = m_names.find(name);
    if (it == m_names.end() || it->second.empty()) return nullptr;
    return it->second.begin()->second;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (m_pRoot == nullptr) return nullptr;
    // Hit-tests visible controls under the point, topmost first; returns null when no tree is
    // attached.
    return m_pRoot->FindControl(FromPointProc, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (pParent == nullptr) pParent = m_pRoot;
    if (pParent == nullptr) return nullptr;
    return pParent->FindControl(FromPointProc, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, std::wstring_view name) const {
    if (pParent == nullptr) pParent = m_pRoot;
    if (pParent == nullptr) return nullptr;
    CControlUI* found = nullptr;
    // Compares live names in pre-order, so unlike FindControl(name) it finds controls by tree
    // position. Its cost grows with the size of the subtree.
    Walk(pParent, [&](CControlUI* c) {
        if (c->GetName() == name) found = c;
        return found != nullptr;
    });
    return found;
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, std::wstring_view className,
                                                   int iIndex) const {
    std::vector<CControlUI*> all = FindSubControlsByClass(pParent, className);
    // A negative or too large index gives null; for example, three matches and index 3 give null.
    if (iIndex < 0 || iIndex >= static_cast<int>(all.size())) return nullptr;
    return all[static_cast<size_t>(iIndex)];
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent,
                                                                 std::wstring_view className) const {
    std::vector<CControlUI*> out;
    if (pParent == nullptr) pParent = m_pRoot;
    if (pParent == nullptr) return out;
    Walk(pParent, [&](CControlUI* c) {
        // An exact comparison with GetClass, for example "OptionUI".
        if (c->GetClass() == className) out.push_back(c);
        return false;
    });
    return out;
}

// Cuts a control and its subtree out of all tracking now and deletes them later, so a handler may
// remove the control it is running in. A wake-up message is posted only outside dispatch, and only
// once per pending batch.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (pControl == nullptr) return;
    ReapSubtree(pControl);
    pControl->SetManager(this, nullptr, false);
    m_delayedCleanup.push_back(pControl);
    if (m_nDispatchDepth == 0 && m_hWndPaint != HWND{} && !m_bCleanupPosted) {
        // Records whether the post succeeded, so a failed post is tried again when the next
        // control is queued.
        m_bCleanupPosted = win::PostMessage(m_hWndPaint, kMsgDelayedCleanup, 0, 0);
    }
}

void CPaintManagerUI::FlushDelayedCleanup() {
    while (!m_delayedCleanup.empty()) {
        std::vector<CControlUI*> batch;
        // Swapping out the batch lets destructors queue more controls while it is deleted; the
        // loop runs until nothing new was added.
        batch.swap(m_delayedCleanup);
        for (CControlUI* c : batch) delete c;
    }
}

// Clears every pointer this manager holds to the control, so no later event, timer, notification
// or name lookup reaches it. A pressed control also gives up the mouse capture, and a hovered one
// takes its tooltip with it.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (pControl == nullptr) return;
    if (pControl == m_pEventClick) {
        m_pEventClick = nullptr;
        ReleaseCapture();
    }
    if (pControl == m_pEventRClick) m_pEventRClick = nullptr;
    if (pControl == m_pEventHover) {
        m_pEventHover = nullptr;
        HideToolTip();
    }
    if (pControl == m_pFocus) m_pFocus = nullptr;
    if (pControl == m_pRoot) m_pRoot = nullptr;
    KillTimer(pControl);
    UnregisterName(pControl);
    // The flag spares the scan over all groups for controls that never joined one.
    if (pControl->m_bGrouped) {
        for (auto it = m_optionGroups.begin(); it != m_optionGroups.end();) {
            auto& list = it->second;
            list.erase(std::remove(list.begin(), list.end(), pControl), list.end());
            it = list.empty() ? m_optionGroups.erase(it) : std::next(it);
        }
    }
    // Drops this control's queued async notifications, so FlushAsyncNotify never delivers them
    // with a freed sender.
    m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                       [&](const TNotifyUI& n) { return n.pSender == pControl; }),
                        m_asyncNotify.end());
}

void CPaintManagerUI::ReapSubtree(CControlUI* pControl) {
    Walk(pControl, [this](CControlUI* c) {
        ReapObjects(c);
        return false;
    });
}

void CPaintManagerUI::OnControlHidden(CControlUI* pControl) {
    // A page switched away under a resting mouse takes the tip of its control with it, and the
    // tip still waiting for the mouse to rest is not shown over the new page.
    for (CControlUI* c = m_pEventHover; c != nullptr; c = c->GetParent()) {
        if (c == pControl) {
            HideToolTip();
            break;
        }
    }
    // Focus inside the hidden subtree is dropped, which sends killfocus; focus outside it is kept.
    if (m_pFocus == nullptr) return;
    for (CControlUI* c = m_pFocus; c != nullptr; c = c->GetParent()) {
        if (c == pControl) {
            SetFocus(nullptr);
            return;
        }
    }
}

// --- Focus, capture, cursor -------------------------------------------------------------------

void CPaintManagerUI::SendKillFocus() {
    // The only caller, SetFocus, calls this only while a control has focus. The notification names
    // the old control even if its handler moved the focus elsewhere.
    CControlUI* old = m_pFocus;
    TEventUI event = MakeEvent(UIEVENT_KILLFOCUS, nullptr, 0, 0);
    old->Event(event);
    // The handler may already have moved the focus elsewhere.
    if (m_pFocus == old) m_pFocus = nullptr;
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
}

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    // The window is asked for keyboard focus on every non-null request, even for the control that
    // already has focus.
    if (m_hWndPaint != HWND{} && pControl != nullptr) WindowSetFocus(m_hWndPaint);
    if (pControl == m_pFocus) return;
    if (m_pFocus != nullptr) {
        // The raised depth keeps controls that the killfocus handler removes queued until it
        // returns.
        ++m_nDispatchDepth;
        SendKillFocus();
        --m_nDispatchDepth;
        if (m_pFocus != nullptr) return;  // a killfocus handler chose another control
    }
    if (pControl == nullptr) return;
    // Controls of another manager, and hidden or disabled ones, are refused. Focus then stays
    // empty, because the old focus was already cleared.
    if (pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event = MakeEvent(UIEVENT_SETFOCUS, nullptr, 0, 0);
        m_pFocus->Event(event);
        // No setfocus notification is sent if the event handler moved the focus on.
        if (m_pFocus == pControl) SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
    }
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
    // Sets focus without sending any events or notifications.
    m_pFocus = pControl;
}

void CPaintManagerUI::SetCapture() {
    if (m_hWndPaint != HWND{}) WindowSetCapture(m_hWndPaint);
    m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture() {
    // Releases only a capture this manager took.
    if (!m_bMouseCapture) return;
    if (m_hWndPaint != HWND{}) WindowReleaseCapture(m_hWndPaint);
    m_bMouseCapture = false;
}

void CPaintManagerUI::SetCursorShape(Cursor cursor) {
    m_cursor = cursor;
    // Busy, every move over the window shows the wait cursor again: another window of the process
    // may have changed the one pointer meanwhile.
    if (m_hWndPaint != HWND{}) WindowSetCursor(m_hWndPaint, m_bBusyCursor ? Cursor::Wait : cursor);
}

void CPaintManagerUI::SetBusyCursor(bool busy) {
    m_bBusyCursor = busy;
    if (m_hWndPaint != HWND{}) WindowSetCursor(m_hWndPaint, busy ? Cursor::Wait : m_cursor);
}

// --- Timers -----------------------------------------------------------------------------------

bool CPaintManagerUI::SetTimer(CControlUI* pControl, unsigned nTimerID, unsigned uElapse) {
    if (pControl == nullptr) return false;
    for (TimerInfo& t : m_timers) {
        // An existing timer is rearmed with the new interval rather than added twice.
        if (t.pSender == pControl && t.nLocalID == nTimerID) {
            t.uElapse = uElapse;
            if (m_hWndPaint != HWND{}) win::SetTimer(m_hWndPaint, t.uWinTimer, uElapse);
            return true;
        }
    }
    // Each control-local id gets its own window timer id from a counter, so two controls may both
    // use local id 1. Without a window the timer is only recorded.
    TimerInfo t{pControl, nTimerID, m_uNextTimerID++, uElapse};
    // If arming fails, nothing is recorded and the call returns false.
    if (m_hWndPaint != HWND{} && win::SetTimer(m_hWndPaint, t.uWinTimer, uElapse) == 0) return false;
    m_timers.push_back(t);
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, unsigned nTimerID) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_hWndPaint != HWND{}) win::KillTimer(m_hWndPaint, it->uWinTimer);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->pSender == pControl) {
            if (m_hWndPaint != HWND{}) win::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    if (m_hWndPaint != HWND{}) {
        for (const TimerInfo& t : m_timers) win::KillTimer(m_hWndPaint, t.uWinTimer);
    }
    m_timers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* pControl, unsigned nTimerID) const {
    return std::any_of(m_timers.begin(), m_timers.end(),
                       [&](const TimerInfo& t) { return t.pSender == pControl && t.nLocalID == nTimerID; });
}

// --- Layout and painting ----------------------------------------------------------------------

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    RECT clipped;
    // Parts outside the client are dropped; with a 400x300 client, an item at {350,250,500,400}
    // dirties only {350,250,400,300}. An empty client ignores every request.
    if (!IntersectRect(clipped, rcItem, RECT{0, 0, m_szClient.cx, m_szClient.cy})) return;
    // Accumulates until PaintTo clears it.
    m_rcDirty = UnionRect(m_rcDirty, clipped);
    // The window's surface clips the next paint to what it was told is dirty: it must get the
    // rectangle itself, or the paint it is asked for draws nothing.
    if (m_hWndPaint != HWND{}) WindowInvalidate(m_hWndPaint, clipped);
}

void CPaintManagerUI::Invalidate() {
    Invalidate(RECT{0, 0, m_szClient.cx, m_szClient.cy});
}

// Runs only while a layout has been asked for. The root is placed when it is marked or when its
// rectangle differs from the client, then every visible control still marked is placed at its
// current rectangle.
void CPaintManagerUI::UpdateLayout() {
    if (m_pRoot == nullptr) return;
    // A layout may ask for another (a scroll bar appeared); a few rounds settle it.
    for (int round = 0; round < 4 && m_bUpdateNeeded; ++round) {
        m_bUpdateNeeded = false;
        RECT client = {0, 0, m_szClient.cx, m_szClient.cy};
        if (m_pRoot->IsUpdateNeeded() || !(m_pRoot->GetPos() == client)) {
            m_pRoot->SetPos(client, false);
        }
        // Collected before placing so the walk does not run while SetPos changes the tree. Each
        // control is checked again because placing a parent may already have laid out its
        // children.
        std::vector<CControlUI*> pending;
        Walk(m_pRoot, [&](CControlUI* c) {
            if (c->IsUpdateNeeded()) pending.push_back(c);
            return false;
        });
        // A hidden control is laid out by its parent when it is shown. Placing it again now, at a
        // rectangle it may never have been given, would shrink a floating one to that empty
        // rectangle for good (a floating control keeps the place it gets).
        for (CControlUI* c : pending) {
            if (c->IsUpdateNeeded() && c->IsVisible()) c->SetPos(c->GetPos(), false);
        }
        Invalidate();
    }
    // Cleared after the rounds, so a request still pending after four rounds waits until something
    // asks again.
    m_bUpdateNeeded = false;
    // windowinit goes out once per attached root, after its first layout. Controls its handlers
    // remove wait, and they are deleted at once unless this runs inside another dispatch.
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        ++m_nDispatchDepth;
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
        --m_nDispatchDepth;
        if (m_nDispatchDepth == 0) FlushDelayedCleanup();
    }
}

void CPaintManagerUI::PaintTo(CCanvas& canvas, const RECT& rcPaint) {
    // Lays out first so the paint sees final positions. The inner scope restores the canvas clip
    // before the dirty rectangle is cleared.
    UpdateLayout();
    if (m_pRoot == nullptr) return;
    {
        CRenderClip clip(canvas, rcPaint);
        m_pRoot->DoPaint(canvas, rcPaint);
        PaintShadow(canvas);
    }
    m_rcDirty = RECT{};
}

void CPaintManagerUI::PaintShadow(CCanvas& canvas) {
    // Drawn simply: a band along the window's edge that fades inwards.
    if (!m_shadow.show || m_shadow.size <= 0) return;
    for (int i = 0; i < m_shadow.size; ++i) {
        // Alpha falls linearly from the edge inwards: a size of 4 and a darkness of 200 give rings
        // of 200, 150, 100 and 50.
        DWORD alpha = static_cast<DWORD>(m_shadow.darkness * (m_shadow.size - i) / m_shadow.size);
        // Replaces the alpha byte of the shadow color with the computed alpha.
        DWORD color = (alpha << 24) | (m_shadow.color & 0x00FFFFFF);
        RECT rc = {i, i, m_szClient.cx - i, m_szClient.cy - i};
        CRenderEngine::DrawRect(canvas, rc, 1, color);
    }
}

UiBitmap CPaintManagerUI::Snapshot() {
    UpdateLayout();
    // At least one pixel each way, so a window with no size still yields a usable bitmap.
    UiBitmap bitmap(std::max(1, m_szClient.cx), std::max(1, m_szClient.cy));
    {
        CCanvas canvas(bitmap);
        RECT all = {0, 0, m_szClient.cx, m_szClient.cy};
        PaintTo(canvas, all);
    }
    return bitmap;
}

// --- Notifications ----------------------------------------------------------------------------

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
    if (pNotifier == nullptr) return false;
    // Null and duplicate notifiers are rejected.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier) != m_notifiers.end()) return false;
    m_notifiers.push_back(pNotifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier);
    if (it == m_notifiers.end()) return false;
    // Keep the slot while a delivery may be walking the list; it is skipped and compacted later.
    *it = nullptr;
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, std::wstring_view type, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = type;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    // Stamps the mouse position and the time when the message is sent, not when it is delivered.
    // Without a window, nothing is posted to deliver async messages.
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = static_cast<uint64_t>(platform::SteadyMs());
    if (bAsync) {
        m_asyncNotify.push_back(Msg);
        if (m_hWndPaint != HWND{}) win::PostMessage(m_hWndPaint, kMsgAsyncNotify, 0, 0);
        return;
    }
    DeliverNotify(Msg);
}

void CPaintManagerUI::DeliverNotify(TNotifyUI& Msg) {
    ++m_nDispatchDepth;
    // Index walk: a handler may add notifiers (they see later notifications) or remove them.
    for (size_t i = 0; i < m_notifiers.size(); ++i) {
        if (INotifyUI* n = m_notifiers[i]) n->Notify(Msg);
    }
    --m_nDispatchDepth;
    // Only the outermost delivery compacts the list, so no index in a running loop shifts.
    if (m_nDispatchDepth == 0) {
        m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), nullptr), m_notifiers.end());
    }
}

void CPaintManagerUI::FlushAsyncNotify() {
    // Takes messages from the front one at a time, so notifications queued by handlers go out in
    // order within the same flush. Copying first keeps the message valid when a reap erases
    // entries from the queue.
    while (!m_asyncNotify.empty()) {
        TNotifyUI msg = m_asyncNotify.front();
        m_asyncNotify.erase(m_asyncNotify.begin());
        DeliverNotify(msg);
    }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    if (std::find(m_preMessageFilters.begin(), m_preMessageFilters.end(), pFilter) !=
        m_preMessageFilters.end())
        return false;
    m_preMessageFilters.push_back(pFilter);
    return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    auto it = std::find(m_preMessageFilters.begin(), m_preMessageFilters.end(), pFilter);
    if (it == m_preMessageFilters.end()) return false;
    // Pre-filters are erased at once, whereas message filters are only nulled.
    m_preMessageFilters.erase(it);
    return true;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    if (std::find(m_messageFilters.begin(), m_messageFilters.end(), pFilter) != m_messageFilters.end())
        return false;
    m_messageFilters.push_back(pFilter);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    auto it = std::find(m_messageFilters.begin(), m_messageFilters.end(), pFilter);
    if (it == m_messageFilters.end()) return false;
    *it = nullptr;
    return true;
}

// The first pre-filter that sets handled wins and supplies the result; later filters are not
// asked.
bool CPaintManagerUI::PreMessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    for (size_t i = 0; i < m_preMessageFilters.size(); ++i) {
        bool handled = false;
        LRESULT r = m_preMessageFilters[i]->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

// --- Option groups ----------------------------------------------------------------------------

bool CPaintManagerUI::AddOptionGroup(std::wstring_view groupName, CControlUI* pControl) {
    // The group is created on first use. The control is flagged so that reaping knows to search
    // the groups.
    auto& list = m_optionGroups[std::wstring(groupName)];
    if (std::find(list.begin(), list.end(), pControl) != list.end()) return false;
    list.push_back(pControl);
    pControl->m_bGrouped = true;
    return true;
}

// The vector changes as members join or leave, and it is erased with its last member. A caller
// whose calls may change groups must therefore copy it before walking it.
const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(std::wstring_view groupName) const {
    auto it = m_optionGroups.find(groupName);
    return it == m_optionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(std::wstring_view groupName, CControlUI* pControl) {
    auto it = m_optionGroups.find(groupName);
    if (it == m_optionGroups.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), pControl), list.end());
    // Removing the last member erases the group. An unknown group or a non-member changes nothing.
    if (list.empty()) m_optionGroups.erase(it);
}

// --- Messages ---------------------------------------------------------------------------------

TEventUI CPaintManagerUI::MakeEvent(int type, CControlUI* sender, WPARAM wParam, LPARAM lParam) const {
    TEventUI event;
    event.Type = type;
    event.pSender = sender;
    // Uses the last recorded position, which the mouse handlers update before they build their
    // events.
    event.ptMouse = m_ptLastMousePos;
    event.wParam = wParam;
    event.lParam = lParam;
    event.dwTimestamp = static_cast<uint64_t>(platform::SteadyMs());
    event.wKeyState = KeyStateNow();
    return event;
}

// Points over another manager's control leave hover unchanged. The old control gets mouseleave
// after hover is cleared, the tooltip resets, the new control gets mouseenter, and then the
// hovered control gets setcursor. Over nothing, the arrow is shown.
void CPaintManagerUI::UpdateHover(POINT pt, WPARAM wParam) {
    CControlUI* pNewHover = FindControl(pt);
    if (pNewHover != nullptr && pNewHover->GetManager() != this) return;
    if (pNewHover != m_pEventHover && m_pEventHover != nullptr) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, wParam, 0);
        old->Event(event);
    }
    if (pNewHover != m_pEventHover) HoverChanged();
    if (pNewHover != m_pEventHover && pNewHover != nullptr) {
        m_pEventHover = pNewHover;
        TEventUI event = MakeEvent(UIEVENT_MOUSEENTER, pNewHover, wParam, 0);
        pNewHover->Event(event);
    }
    if (m_pEventHover != nullptr) {
        TEventUI event = MakeEvent(UIEVENT_SETCURSOR, m_pEventHover, wParam, 0);
        m_pEventHover->Event(event);
    } else {
        SetCursorShape(Cursor::Arrow);
    }
}

void CPaintManagerUI::HideToolTip() {
    if (m_hWndPaint == HWND{}) return;
    win::KillTimer(m_hWndPaint, kToolTipTimer);
    // Showing empty text hides any tooltip currently shown.
    WindowShowToolTip(m_hWndPaint, std::wstring(), m_ptLastMousePos);
}

void CPaintManagerUI::HoverChanged() {
    if (m_hWndPaint == HWND{}) return;
    WindowShowToolTip(m_hWndPaint, std::wstring(), m_ptLastMousePos);
    // The tooltip waits for the mouse to rest on the new control.
    win::SetTimer(m_hWndPaint, kToolTipTimer, kToolTipDelayMs);
}

namespace {

// Counts a message handler as running, so that removals it causes wait until it is done.
struct DispatchScope {
    int& depth;
    explicit DispatchScope(int& d) : depth(d) { ++depth; }
    // Decrements on every exit from the scope, including early returns and exceptions.
    ~DispatchScope() { --depth; }
};

}  // namespace

// Filters run in order, and the first that sets handled stops the walk and supplies the result;
// otherwise HandleMessage runs. After the scope, only the outermost call compacts the removed
// filters and deletes queued controls.
bool CPaintManagerUI::MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    bool handled = false;
    {
        DispatchScope scope(m_nDispatchDepth);
        for (size_t i = 0; i < m_messageFilters.size() && !handled; ++i) {
            if (IMessageFilterUI* f = m_messageFilters[i]) {
                LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
                if (handled) lRes = r;
            }
        }
        if (!handled) handled = HandleMessage(uMsg, wParam, lParam, lRes);
    }
    if (m_nDispatchDepth == 0) {
        m_messageFilters.erase(std::remove(m_messageFilters.begin(), m_messageFilters.end(), nullptr),
                               m_messageFilters.end());
        FlushDelayedCleanup();
    }
    return handled;
}

}  // namespace dui

namespace dui {

namespace {

POINT PointOf(LPARAM lParam) {
    // Signed coordinates, so positions left of or above the client stay negative.
    return {win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
}

constexpr unsigned kWmMouseLeave = 0x02A3;

}  // namespace

// Most input returns false, leaving the caller free to pass the message on.
bool CPaintManagerUI::HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    lRes = 0;
    switch (uMsg) {
        case kMsgDelayedCleanup:
            // Only clears the flag; the deletion happens when MessageHandler's outermost scope
            // ends.
            m_bCleanupPosted = false;
            return true;
        case kMsgAsyncNotify:
            FlushAsyncNotify();
            return true;
        case win::WM_SIZE: {
            // The low and high words give the width and height; the whole tree is laid out again
            // on the next paint.
            m_szClient = {static_cast<int>(win::LOWORD(static_cast<WPARAM>(lParam))),
                          static_cast<int>(win::HIWORD(static_cast<WPARAM>(lParam)))};
            if (m_pRoot != nullptr) m_pRoot->NeedUpdate();
            m_bUpdateNeeded = true;
            return false;
        }
        case win::WM_PAINT: {
            if (m_hWndPaint == HWND{}) {
                UpdateLayout();
                return true;
            }
            // A layered window gets a full snapshot; if showing it fails, the normal paint runs
            // instead.
            if (m_bLayered && WindowShowLayered(m_hWndPaint, Snapshot())) return true;
            // A layout that moves controls marks what moved before the paint takes its rectangle,
            // so one paint shows it all.
            UpdateLayout();
            WindowPaint(m_hWndPaint, [this](CCanvas& canvas, const RECT& rc) { PaintTo(canvas, rc); });
            return true;
        }
        case win::WM_TIMER: {
            // The tooltip timer fires only once. It shows the hovered control's tip unless a left
            // press is in progress.
            if (wParam == kToolTipTimer) {
                win::KillTimer(m_hWndPaint, kToolTipTimer);
                if (m_pEventHover != nullptr && m_pEventClick == nullptr) {
                    WindowShowToolTip(m_hWndPaint, m_pEventHover->GetToolTip(), m_ptLastMousePos);
                }
                return true;
            }
            for (const TimerInfo& t : m_timers) {
                if (t.uWinTimer == wParam) {
                    CControlUI* target = t.pSender;
                    TEventUI event = MakeEvent(UIEVENT_TIMER, target, t.nLocalID, lParam);
                    // Returns at once because the handler may kill timers and change m_timers
                    // while the loop is running.
                    target->Event(event);
                    return true;
                }
            }
            return false;
        }
        case win::WM_MOUSEMOVE: {
            POINT pt = PointOf(lParam);
            m_ptLastMousePos = pt;
            UpdateHover(pt, wParam);
            // While the left button is held, moves go to the pressed control even outside it.
            CControlUI* target = m_pEventClick != nullptr ? m_pEventClick : m_pEventHover;
            if (target != nullptr && target->IsEnabled()) {
                TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, target, wParam, lParam);
                target->Event(event);
            }
            return false;
        }
        case kWmMouseLeave: {
            HideToolTip();
            if (m_pEventHover != nullptr) {
                CControlUI* old = m_pEventHover;
                m_pEventHover = nullptr;
                // Marks the position as off the window.
                m_ptLastMousePos = {-1, -1};
                TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, wParam, lParam);
                old->Event(event);
            }
            return false;
        }
        case win::WM_LBUTTONDOWN:
        case win::WM_LBUTTONDBLCLK: {
            POINT pt = PointOf(lParam);
            m_ptLastMousePos = pt;
            if (m_hWndPaint != HWND{}) WindowShowToolTip(m_hWndPaint, std::wstring(), pt);
            CControlUI* control = FindControl(pt);
            if (control == nullptr || control->GetManager() != this || !control->IsEnabled()) return false;
            m_pEventClick = control;
            // Focus moves on the press: the old focus's "killfocus" comes before this click.
            control->SetFocus();
            if (m_pEventClick != control) return false;  // removed by a focus handler
            // Capture keeps the matching button-up coming to this window.
            SetCapture();
            TEventUI event = MakeEvent(uMsg == win::WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                                       control, wParam, lParam);
            control->Event(event);
            return false;
        }
        case win::WM_LBUTTONUP: {
            POINT pt = PointOf(lParam);
            m_ptLastMousePos = pt;
            // A release with no press recorded by this manager is ignored.
            if (m_pEventClick == nullptr) return false;
            ReleaseCapture();
            CControlUI* control = m_pEventClick;
            // Cleared before the event, so the handler and the tooltip timer see no press.
            m_pEventClick = nullptr;
            TEventUI event = MakeEvent(UIEVENT_BUTTONUP, control, wParam, lParam);
            control->Event(event);
            return false;
        }
        case win::WM_RBUTTONDOWN: {
            POINT pt = PointOf(lParam);
            m_ptLastMousePos = pt;
            CControlUI* control = FindControl(pt);
            if (control == nullptr || control->GetManager() != this || !control->IsEnabled()) return false;
            control->SetFocus();
            m_pEventRClick = control;
            TEventUI event = MakeEvent(UIEVENT_RBUTTONDOWN, control, wParam, lParam);
            control->Event(event);
            return false;
        }
        case win::WM_RBUTTONUP: {
            // The context menu follows the release of the right button, as on the desktop the
            // skins were made for; WM_CONTEXTMENU itself is not used.
            POINT pt = PointOf(lParam);
            m_ptLastMousePos = pt;
            // rbuttonup goes to the pressed control and contextmenu to the enabled control under
            // the release. Pressing on A and releasing over B gives A rbuttonup and B contextmenu.
            CControlUI* pressed = m_pEventRClick;
            m_pEventRClick = nullptr;
            if (pressed != nullptr) {
                TEventUI up = MakeEvent(UIEVENT_RBUTTONUP, pressed, wParam, lParam);
                pressed->Event(up);
            }
            CControlUI* control = FindControl(pt);
            if (control == nullptr || control->GetManager() != this || !control->IsEnabled()) return false;
            TEventUI menu = MakeEvent(UIEVENT_CONTEXTMENU, control, wParam, lParam);
            control->Event(menu);
            return false;
        }
        case win::WM_MOUSEWHEEL: {
            CControlUI* control = FindControl(m_ptLastMousePos);
            if (control == nullptr || control->GetManager() != this || !control->IsEnabled()) return false;
            // The signed delta from the high word goes in wParam, so turning the wheel down gives
            // a negative value.
            int delta = static_cast<short>(win::HIWORD(wParam));
            TEventUI event = MakeEvent(UIEVENT_SCROLLWHEEL, control,
                                       static_cast<WPARAM>(static_cast<intptr_t>(delta)), lParam);
            control->Event(event);
            return true;
        }
        case win::WM_KEYDOWN:
        case win::WM_SYSKEYDOWN:
        case win::WM_KEYUP:
        case win::WM_SYSKEYUP:
        case win::WM_CHAR: {
            // Keys go only to the focused control. chKey holds the low 16 bits of wParam.
            if (m_pFocus == nullptr) return false;
            int type = uMsg == win::WM_CHAR                                  ? UIEVENT_CHAR
                       : (uMsg == win::WM_KEYUP || uMsg == win::WM_SYSKEYUP) ? UIEVENT_KEYUP
                       : uMsg == win::WM_SYSKEYDOWN                          ? UIEVENT_SYSKEY
                                                                             : UIEVENT_KEYDOWN;
            TEventUI event = MakeEvent(type, m_pFocus, wParam, lParam);
            event.chKey = static_cast<wchar_t>(wParam);
            m_pFocus->Event(event);
            return false;
        }
        case win::WM_CLOSE: {
            // Every started interaction ends before the window goes.
            if (m_pEventHover != nullptr) {
                CControlUI* old = m_pEventHover;
                m_pEventHover = nullptr;
                TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, 0, 0);
                old->Event(event);
            }
            if (m_pEventClick != nullptr) {
                CControlUI* old = m_pEventClick;
                m_pEventClick = nullptr;
                ReleaseCapture();
                TEventUI event = MakeEvent(UIEVENT_BUTTONUP, old, 0, 0);
                old->Event(event);
            }
            SetFocus(nullptr);
            return false;
        }
        default:
            return false;
    }
}

// Offers a queued message to the pre-filters of every manager on its window; true means a filter
// consumed it and it must not be dispatched.
bool CPaintManagerUI::TranslateMessage(const WinMsg& msg) {
    for (CPaintManagerUI* pm : AllManagers()) {
        if (pm->m_hWndPaint != msg.hwnd) continue;
        LRESULT lRes = 0;
        if (pm->PreMessageHandler(msg.message, msg.wParam, msg.lParam, lRes)) return true;
    }
    return false;
}

void CPaintManagerUI::MessageLoop() {
    WinMsg msg;
    while (win::GetMessage(&msg, HWND{}, 0, 0) != 0) {
        if (!CPaintManagerUI::TranslateMessage(msg)) {
            win::TranslateMessage(&msg);
            win::DispatchMessage(&msg);
        }
    }
}

}  // namespace dui
