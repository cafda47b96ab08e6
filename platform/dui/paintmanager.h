#pragma once
// CPaintManagerUI: the heart of one skinned window. It owns the control tree, turns window
// messages into control events (hover, capture, focus, keys, wheel, timers), lays the tree out
// and paints it, and carries the window-wide tables the skin declares: fonts, default attributes,
// option groups, the image cache. Notifications go synchronously to every notifier, in the order
// they were added, and may nest: a handler that changes a control raises that control's
// notification before it returns.
//
// Process-wide: where skins come from (a compiled-in zip archive or a folder) and the control
// factory (controlfactory.h).

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/uievents.h"
#include "platform/dui/uiimage.h"
#include "platform/dui/uitypes.h"
#include "platform/dui/uiwindow.h"

namespace platform {
class ResourceArchive;
}

namespace dui {

struct TFontInfo {
    std::wstring sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // --- Process-wide resources -----------------------------------------------------------------
    static void SetInstance(void* hInstance);
    static void* GetInstance();
    // Skins are read from this zip archive (bytes that live for the whole process) from now on.
    static bool SetResourceZip(std::span<const unsigned char> bytes);
    // Without an archive, skins are read from this folder ("" = the working folder).
    static void SetResourcePath(std::wstring_view path);
    static const std::wstring& GetResourcePath();
    // Reads a skin member (archive) or file (folder, or any absolute path). False when missing.
    static bool LoadResourceFile(std::wstring_view name, std::vector<unsigned char>& out);
    // Forgets the archive and the folder (tests).
    static void ResetResources();
    // The paint manager of a skinned window of this process, or null (test hooks).
    static CPaintManagerUI* FromWindow(HWND hWnd);
    // The message loop of a thread that shows skinned windows: until WM_QUIT.
    static void MessageLoop();
    // Lets every paint manager of the thread see a message first; true when one consumed it.
    static bool TranslateMessage(const WinMsg& msg);

    // --- The window -----------------------------------------------------------------------------
    void Init(HWND hWnd);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    SIZE GetClientSize() const { return m_szClient; }
    POINT GetMousePos() const { return m_ptLastMousePos; }

    // Window attributes of the skin's <Window> tag.
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    // The window's size from the skin (WindowImplBase applies it to the window).
    void SetInitSize(int cx, int cy);
    RECT GetSizeBox() const { return m_rcSizeBox; }
    void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
    RECT GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }
    // The window's background is see-through where nothing is painted.
    bool IsLayered() const { return m_bLayered; }
    void SetLayered(bool layered) { m_bLayered = layered; }
    struct ShadowInfo {
        bool show = false;
        int size = 0;
        DWORD color = 0xFF000000;
        int darkness = 0;  // 0..255
    };
    const ShadowInfo& GetShadow() const { return m_shadow; }
    void SetShadow(const ShadowInfo& shadow);
    // One attribute of the <Window> tag.
    void SetWindowAttribute(std::wstring_view name, std::wstring_view value);

    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
    DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
    void SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }

    // --- Fonts ----------------------------------------------------------------------------------
    // Font id -1 (or any unknown id) is the default font.
    void AddFont(int id, std::wstring_view name, int size, bool bold, bool underline, bool italic);
    void SetDefaultFont(std::wstring_view name, int size, bool bold, bool underline, bool italic);
    const TFontInfo& GetFontInfo(int id) const;
    const TFontInfo& GetDefaultFontInfo() const { return m_defaultFont; }
    int GetFontCount() const { return static_cast<int>(m_fonts.size()); }
    // The drawing font of an id, made once.
    const UiFont& GetFont(int id);

    // --- Default attributes ---------------------------------------------------------------------
    void AddDefaultAttributeList(std::wstring_view controlName, std::wstring_view attrList);
    std::wstring GetDefaultAttributeList(std::wstring_view controlName) const;
    // The same list as name and value pairs, read once when it was added; null when there is none.
    const std::vector<std::pair<std::wstring, std::wstring>>* GetDefaultAttributes(
        std::wstring_view controlName) const;
    void RemoveAllDefaultAttributeList() { m_defaultAttributes.clear(); }

    // --- Images ---------------------------------------------------------------------------------
    // Cached by name; loaded from the skin resources, or the file system for absolute paths.
    // Null when the picture cannot be read.
    const TImageInfo* GetImage(std::wstring_view name);
    const TImageInfo* GetImageEx(std::wstring_view name) { return GetImage(name); }
    // Decodes the bytes and keeps the picture under the name (replacing one of the same name).
    const TImageInfo* AddImage(std::wstring_view name, std::span<const unsigned char> bytes);
    const TImageInfo* AddImage(std::wstring_view name, UiBitmap bitmap);
    // Drops the picture: the next paint that names it loads it again.
    void RemoveImage(std::wstring_view name);
    void RemoveAllImages();
    size_t GetImageCount() const { return m_images.size(); }

    // --- The control tree -----------------------------------------------------------------------
    bool AttachDialog(CControlUI* pControl);
    // Gives a new subtree its manager and parent, registers its names and initialises it.
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    CControlUI* GetRoot() const { return m_pRoot; }
    // By name: the first control registered under it wins while it lives.
    CControlUI* FindControl(std::wstring_view name) const;
    // The topmost visible, mouse-enabled control under the point.
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    // First of the subtree under pParent (pParent itself included), in document order.
    CControlUI* FindSubControlByName(CControlUI* pParent, std::wstring_view name) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, std::wstring_view className, int iIndex = 0) const;
    std::vector<CControlUI*> FindSubControlsByClass(CControlUI* pParent, std::wstring_view className) const;
    // Re-registers a control whose name changed.
    void RenameControl(CControlUI* pControl, std::wstring_view oldName);

    // Removed controls are destroyed once the message being handled is done.
    void AddDelayedCleanup(CControlUI* pControl);
    // Forgets every reference to the control (focus, hover, timers, name, groups, pending notifies).
    void ReapObjects(CControlUI* pControl);
    void ReapSubtree(CControlUI* pControl);
    // Hiding a control drops its focus, and the tooltip of the control under the mouse.
    void OnControlHidden(CControlUI* pControl);

    // --- Focus, capture, hover ------------------------------------------------------------------
    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl);
    // Keyboard focus without raising "setfocus"/"killfocus" (used while a window is built).
    void SetFocusNeeded(CControlUI* pControl);
    bool IsCaptured() const { return m_bMouseCapture; }
    void SetCapture();
    void ReleaseCapture();
    CControlUI* GetHover() const { return m_pEventHover; }
    // The shape the control under the mouse asks for (shown unless the window is busy).
    void SetCursorShape(Cursor cursor);
    Cursor GetCursorShape() const { return m_cursor; }
    // The window's wait cursor while a job runs: shown wherever the mouse is over the window and
    // kept through mouse moves, whatever the controls under it ask for. Switched off, the shape of
    // the control under the mouse comes back.
    void SetBusyCursor(bool busy);
    bool IsBusyCursor() const { return m_bBusyCursor; }

    // --- Timers ---------------------------------------------------------------------------------
    // Per control; the control receives UIEVENT_TIMER and raises "timer" with wParam = nTimerID.
    bool SetTimer(CControlUI* pControl, unsigned nTimerID, unsigned uElapse);
    bool KillTimer(CControlUI* pControl, unsigned nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();
    bool HasTimer(CControlUI* pControl, unsigned nTimerID) const;

    // --- Layout and painting --------------------------------------------------------------------
    void NeedUpdate() { m_bUpdateNeeded = true; }
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void Invalidate(const RECT& rcItem);
    void Invalidate();
    // Lays the tree out for the current client size where something changed. The window's paint
    // does this first; code that reads positions before the next paint may call it.
    void UpdateLayout();
    // Lays out, then paints the rectangle of the tree into the canvas (whose origin is the
    // client area's corner).
    void PaintTo(CCanvas& canvas, const RECT& rcPaint);
    // The whole client area as a picture (test hooks and the gallery).
    UiBitmap Snapshot();
    RECT GetDirtyRect() const { return m_rcDirty; }

    // --- Notifications and messages -------------------------------------------------------------
    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, std::wstring_view type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    // Before the window's own handling (shortcuts).
    bool PreMessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // The window's messages as control events. True when the message was consumed.
    bool MessageHandler(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // --- Option groups --------------------------------------------------------------------------
    bool AddOptionGroup(std::wstring_view groupName, CControlUI* pControl);
    const std::vector<CControlUI*>* GetOptionGroup(std::wstring_view groupName) const;
    void RemoveOptionGroup(std::wstring_view groupName, CControlUI* pControl);
    void RemoveAllOptionGroups() { m_optionGroups.clear(); }

    // Messages the manager posts to its own window.
    static constexpr unsigned kMsgDelayedCleanup = 0x8000 + 1;  // WM_APP + 1
    static constexpr unsigned kMsgAsyncNotify = 0x8000 + 2;     // WM_APP + 2
    // The window timer that shows the hovered control's tooltip, and how long the mouse rests first.
    static constexpr uintptr_t kToolTipTimer = 0x0FFF;
    static constexpr unsigned kToolTipDelayMs = 400;

private:
    struct TimerInfo {
        CControlUI* pSender;
        unsigned nLocalID;
        uintptr_t uWinTimer;
        unsigned uElapse;
    };

    bool HandleMessage(unsigned uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    void PaintShadow(CCanvas& canvas);
    void RegisterNames(CControlUI* pControl);
    void RegisterName(CControlUI* pControl);
    void UnregisterName(CControlUI* pControl);
    void FlushDelayedCleanup();
    void FlushAsyncNotify();
    void DeliverNotify(TNotifyUI& Msg);
    TEventUI MakeEvent(int type, CControlUI* sender, WPARAM wParam, LPARAM lParam) const;
    void UpdateHover(POINT pt, WPARAM wParam);
    void HoverChanged();
    // Takes the shown tooltip down and drops the one waiting for the mouse to rest.
    void HideToolTip();
    void SendKillFocus();
    bool IsUnderRoot(CControlUI* pControl) const;

    HWND m_hWndPaint{};
    SIZE m_szClient;
    SIZE m_szInitWindowSize;
    SIZE m_szMinWindow;
    SIZE m_szMaxWindow;
    SIZE m_szRoundCorner;
    RECT m_rcSizeBox;
    RECT m_rcCaption;
    bool m_bLayered = false;
    ShadowInfo m_shadow;
    POINT m_ptLastMousePos{-1, -1};
    Cursor m_cursor = Cursor::Arrow;
    bool m_bBusyCursor = false;

    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventRClick = nullptr;
    bool m_bMouseCapture = false;
    bool m_bUpdateNeeded = false;
    bool m_bFirstLayout = true;
    RECT m_rcDirty;
    int m_nDispatchDepth = 0;
    bool m_bCleanupPosted = false;

    DWORD m_dwDefaultFontColor = 0xFF000000;
    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
    DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;

    TFontInfo m_defaultFont;
    std::map<int, TFontInfo> m_fonts;
    std::map<int, std::unique_ptr<UiFont>> m_fontCache;
    std::unique_ptr<UiFont> m_defaultFontCache;
    struct DefaultAttributes {
        std::wstring text;
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
    };
    std::map<std::wstring, DefaultAttributes, std::less<>> m_defaultAttributes;
    std::map<std::wstring, std::unique_ptr<TImageInfo>, std::less<>> m_images;
    // Every named control of the tree by name, in the order they were registered: the first one
    // is what FindControl gives. A long list puts a thousand controls under one name, so each
    // entry is keyed by its registration number, which the control keeps (with the key it is
    // listed under): adding or removing one costs a logarithm, not a scan of the others.
    std::map<std::wstring, std::map<uint64_t, CControlUI*>, std::less<>> m_names;
    uint64_t m_nextNameSeq = 0;
    std::map<std::wstring, std::vector<CControlUI*>, std::less<>> m_optionGroups;
    std::vector<TimerInfo> m_timers;
    uintptr_t m_uNextTimerID = 0x1000;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preMessageFilters;
    std::vector<IMessageFilterUI*> m_messageFilters;
    std::vector<CControlUI*> m_delayedCleanup;
    std::vector<TNotifyUI> m_asyncNotify;
};

}  // namespace dui
