/*
 * Keeps every window of the process in a registry (Reg) keyed by the low 32 bits of its handle and
 * guarded by Reg().mutex. Each record holds the owner thread id, a weak reference to that thread's
 * queue, the procedure, the user data and the display extension. WithRecord looks a record up and
 * runs a short accessor under the registry mutex; procedures and extension callbacks are only
 * called after that mutex is released. CreateWindowEx builds the record and the handle, calls the
 * created hook, then sends WM_NCCREATE and WM_CREATE. DestroyWindow sends WM_DESTROY, destroys
 * same-thread children, calls the extension's OnDestroy, sends WM_NCDESTROY, erases the record and
 * purges the owner queue. Handles of other processes are answered from RemoteListing.
 */
#include "platform/win/window.h"

#include <algorithm>
#include <cstring>

#include "platform/win/internal.h"
#include "platform/win/message.h"

namespace win {

using namespace detail;

namespace {

// FindWindow runs outside the lock and `f` runs under it; a missing window yields a
// value-initialized R, such as 0, false, nullptr or an empty string, which is what callers like
// GetWindowLongPtr return for unknown handles.
template <class F>
auto WithRecord(HWND hwnd, F f) -> decltype(f(std::declval<WindowRecord&>())) {
    auto w = FindWindow(hwnd);
    using R = decltype(f(*w));
    if (!w) return R{};
    std::lock_guard lock(Reg().mutex);
    return f(*w);
}

// Removes posted messages, timers and the pending paint mark for `hwnd` from its owner queue;
// pending sends are taken out under the queue mutex and answered with 0 after it is released, so
// their senders stop waiting.
void DropFromQueue(ThreadQueue& q, HWND hwnd) {
    std::deque<std::shared_ptr<SentMessage>> sends;
    {
        std::lock_guard lock(q.mutex);
        std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hwnd; });
        std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
        std::erase(q.paintPending, hwnd);
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->hwnd == hwnd) {
                sends.push_back(std::move(*it));
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : sends) Reply(s, 0);
}

}  // namespace

namespace detail {

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure is read under the registry lock and called without it, so a procedure may call
    // any function here; a missing window or a null procedure falls back to DefWindowProc.
    WNDPROC proc = WithRecord(hwnd, [](WindowRecord& w) { return w.proc; });
    if (!proc) return DefWindowProc(hwnd, msg, wParam, lParam);
    return proc(hwnd, msg, wParam, lParam);
}

}  // namespace detail

bool RegisterClass(const std::wstring& className, WNDPROC proc) {
    if (className.empty() || !proc) return false;
    std::lock_guard lock(Reg().mutex);
    // The procedure is copied into each record at creation, so replacing a class's procedure
    // leaves existing windows unchanged.
    Reg().classes[className] = proc;
    return true;
}

HWND CreateWindowEx(DWORD exStyle, const std::wstring& className, const std::wstring& title, DWORD style,
                    int x, int y, int width, int height, HWND parent, void* createParams) {
    auto q = CurrentQueue();
    auto w = std::make_shared<WindowRecord>();
    std::function<void(HWND, const CREATESTRUCT&)> hook;
    {
        std::lock_guard lock(Reg().mutex);
        auto cls = Reg().classes.find(className);
        if (cls == Reg().classes.end()) return nullptr;
        // Indexes only grow, so a handle is not reused; e.g. pid 4242 (0x1092) and index 7 give
        // the handle 0x0000109200000007.
        uint32_t index = Reg().nextIndex++;
        w->hwnd = HandleFromValue((static_cast<uint64_t>(Pid()) << 32) | index);
        w->className = className;
        w->title = title;
        w->proc = cls->second;
        // WS_VISIBLE is kept out of `style` and tracked in `visible`; the window starts hidden and
        // becomes visible through ShowWindow below, which sends WM_SHOWWINDOW.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->parent = parent;
        // CW_USEDEFAULT in x or width zeroes the pair it belongs to; the CREATESTRUCT carries the
        // adjusted values.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        w->bounds = RECT{x, y, x + width, y + height};
        w->tid = q->tid;
        w->queue = q;
        Reg().windows[index] = w;
        hook = Reg().createdHook;
    }
    HWND hwnd = w->hwnd;
    CREATESTRUCT cs;
    cs.lpCreateParams = createParams;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    cs.lpszName = title.c_str();
    cs.lpszClass = className.c_str();
    cs.dwExStyle = exStyle;
    // The hook runs before WM_NCCREATE so an extension it attaches already answers DefaultProc for
    // the creation messages.
    if (hook) hook(hwnd, cs);
    // A refused WM_NCCREATE gets WM_NCDESTROY without WM_DESTROY; the record is erased by hand
    // because DestroyWindow would also send WM_DESTROY.
    if (CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        CallProc(hwnd, WM_NCDESTROY, 0, 0);
        std::shared_ptr<WindowExtension> ext;
        {
            std::lock_guard lock(Reg().mutex);
            ext = std::move(w->extension);
            Reg().windows.erase(static_cast<uint32_t>(HandleValue(hwnd)));
        }
        if (ext) ext->OnDestroy(hwnd);
        DropFromQueue(*q, hwnd);
        return nullptr;
    }
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // A WM_CREATE refusal takes the full destroy path, which works because the calling thread
        // owns the window.
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Only top-level windows start the window service.
    if (!(style & WS_CHILD)) StartWindowService();
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

bool DestroyWindow(HWND hwnd) {
    auto w = FindWindow(hwnd);
    // Only the owner thread may destroy; `destroying` makes a repeated or re-entrant call, such as
    // WM_CLOSE during WM_DESTROY, return false.
    if (!w || w->tid != GetCurrentThreadId()) return false;
    {
        std::lock_guard lock(Reg().mutex);
        if (w->destroying) return false;
        w->destroying = true;
    }
    CallProc(hwnd, WM_DESTROY, 0, 0);
    // Child and owned windows of this thread go with it.
    std::vector<HWND> children;
    {
        std::lock_guard lock(Reg().mutex);
        // Collects both WS_CHILD children and owned windows, since `parent` holds either; windows
        // of other threads are left alone.
        for (auto& [index, c] : Reg().windows)
            if (c->parent == hwnd && c->tid == w->tid && !c->destroying) children.push_back(c->hwnd);
    }
    for (HWND c : children) DestroyWindow(c);
    std::shared_ptr<WindowExtension> ext = WithRecord(hwnd, [](WindowRecord& r) { return r.extension; });
    if (ext) ext->OnDestroy(hwnd);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(Reg().mutex);
        Reg().windows.erase(static_cast<uint32_t>(HandleValue(hwnd) & 0xFFFFFFFFu));
        // The extension is moved out under the lock and released when `ext` goes out of scope
        // after it, so its destructor runs unlocked.
        ext = std::move(w->extension);
    }
    // If the owner thread's queue is already gone there is nothing left to purge.
    if (auto q = w->queue.lock()) DropFromQueue(*q, hwnd);
    return true;
}

bool IsWindow(HWND hwnd) {
    if (!hwnd) return false;
    if (!IsLocal(hwnd)) return RemoteListing(hwnd).has_value();
    return FindWindow(hwnd) != nullptr;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto ext = WithRecord(hwnd, [](WindowRecord& r) { return r.extension; });
    LRESULT result = 0;
    // The extension can override any message, including the defaults below.
    if (ext && ext->DefaultProc(hwnd, msg, wParam, lParam, &result)) return result;
    switch (msg) {
        case WM_NCCREATE:
            return 1;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are masked off before comparing with SC_CLOSE.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_PAINT:
            ValidateWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            std::wstring value = text ? text : L"";
            // Returns 0 when the window is gone, and OnTextChanged runs only after the title is
            // stored.
            if (!WithRecord(hwnd, [&](WindowRecord& r) {
                    r.title = value;
                    return true;
                }))
                return 0;
            if (ext) ext->OnTextChanged(hwnd, value);
            return 1;
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(WithRecord(hwnd, [](WindowRecord& r) { return r.title.size(); }));
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            if (!buffer || wParam == 0) return 0;
            std::wstring title = WithRecord(hwnd, [](WindowRecord& r) { return r.title; });
            // wParam is the buffer size including the terminator: a 10-character title with wParam
            // 5 copies 4 characters, writes L'\0' and returns 4.
            size_t n = std::min<size_t>(title.size(), wParam - 1);
            std::wmemcpy(buffer, title.data(), n);
            buffer[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    return WithRecord(hwnd, [&](WindowRecord& r) -> LONG_PTR {
        switch (index) {
            case GWLP_USERDATA:
                return r.userData;
            case GWLP_WNDPROC:
                return reinterpret_cast<LONG_PTR>(r.proc);
            case GWL_STYLE:
                // WS_VISIBLE is reported from the `visible` flag, not from the stored style bits.
                return static_cast<LONG_PTR>(r.style | (r.visible ? WS_VISIBLE : 0));
            case GWL_EXSTYLE:
                return static_cast<LONG_PTR>(r.exStyle);
            case GWLP_ID:
                return r.id;
            default:
                return 0;
        }
    });
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    return WithRecord(hwnd, [&](WindowRecord& r) -> LONG_PTR {
        LONG_PTR old = 0;
        switch (index) {
            case GWLP_USERDATA:
                old = r.userData;
                r.userData = value;
                break;
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(r.proc);
                r.proc = reinterpret_cast<WNDPROC>(value);
                break;
            case GWL_STYLE:
                old = static_cast<LONG_PTR>(r.style | (r.visible ? WS_VISIBLE : 0));
                // WS_VISIBLE is stripped here too, so only ShowWindow and NoteWindowVisible change
                // visibility, while `old` still reports it.
                r.style = static_cast<DWORD>(value) & ~WS_VISIBLE;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG_PTR>(r.exStyle);
                r.exStyle = static_cast<DWORD>(value);
                break;
            case GWLP_ID:
                old = r.id;
                r.id = value;
                break;
            default:
                break;
        }
        return old;
    });
}

HWND GetParent(HWND hwnd) {
    if (hwnd && !IsLocal(hwnd)) {
        auto l = RemoteListing(hwnd);
        return l ? l->parent : nullptr;
    }
    return WithRecord(hwnd, [](WindowRecord& r) { return r.parent; });
}

bool EnumWindows(WNDENUMPROC proc, LPARAM param) {
    return EnumWindows([&](HWND h) { return proc(h, param) != 0; });
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (!hwnd) return 0;
    if (!IsLocal(hwnd)) {
        auto l = RemoteListing(hwnd);
        if (!l) return 0;
        if (processId) *processId = ProcessOfHandle(hwnd);
        return l->threadId;
    }
    DWORD tid = WithRecord(hwnd, [](WindowRecord& r) { return r.tid; });
    // processId is written only when the window exists (tid non-zero).
    if (tid && processId) *processId = Pid();
    return tid;
}

bool IsWindowVisible(HWND hwnd) {
    if (hwnd && !IsLocal(hwnd)) {
        auto l = RemoteListing(hwnd);
        return l && l->visible;
    }
    return WithRecord(hwnd, [](WindowRecord& r) { return r.visible; });
}

bool ShowWindow(HWND hwnd, int showCommand) {
    auto w = FindWindow(hwnd);
    if (!w) return false;
    // Every command except SW_HIDE shows; WM_SHOWWINDOW is sent only on a change, but OnShow is
    // called every time.
    bool visible = showCommand != SW_HIDE;
    bool was = false;
    std::shared_ptr<WindowExtension> ext;
    {
        std::lock_guard lock(Reg().mutex);
        was = w->visible;
        w->visible = visible;
        ext = w->extension;
    }
    if (was != visible) SendMessage(hwnd, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    if (ext) ext->OnShow(hwnd, showCommand);
    return was;
}

bool SetWindowText(HWND hwnd, const std::wstring& text) {
    // Works only for windows of this process; other handles return false.
    if (!FindWindow(hwnd)) return false;
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::wstring GetWindowText(HWND hwnd) {
    if (hwnd && !IsLocal(hwnd)) {
        auto l = RemoteListing(hwnd);
        return l ? l->title : std::wstring();
    }
    return WithRecord(hwnd, [](WindowRecord& r) { return r.title; });
}

std::wstring GetClassName(HWND hwnd) {
    if (hwnd && !IsLocal(hwnd)) {
        auto l = RemoteListing(hwnd);
        return l ? l->className : std::wstring();
    }
    return WithRecord(hwnd, [](WindowRecord& r) { return r.className; });
}

bool SetWindowPos(HWND hwnd, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
    auto w = FindWindow(hwnd);
    if (!w) return false;
    RECT bounds;
    std::shared_ptr<WindowExtension> ext;
    {
        std::lock_guard lock(Reg().mutex);
        RECT& b = w->bounds;
        // A move keeps the old size, then a resize sets it: bounds {10,10,110,60} with
        // (0,0,200,100) and no flags become {0,0,100,50}, then {0,0,200,100}. insertAfter is
        // ignored.
        if (!(flags & SWP_NOMOVE)) {
            int width = b.right - b.left, height = b.bottom - b.top;
            b = RECT{x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            b.right = b.left + cx;
            b.bottom = b.top + cy;
        }
        bounds = b;
        ext = w->extension;
    }
    if (ext) ext->OnBoundsChanged(hwnd, bounds, flags);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool /*repaint*/) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
    auto w = FindWindow(hwnd);
    if (!w || !rect) return false;
    std::lock_guard lock(Reg().mutex);
    *rect = w->bounds;
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    RECT b;
    if (!rect || !GetWindowRect(hwnd, &b)) return false;
    *rect = RECT{0, 0, b.right - b.left, b.bottom - b.top};
    return true;
}

void SetWindowExtension(HWND hwnd, std::shared_ptr<WindowExtension> extension) {
    WithRecord(hwnd, [&](WindowRecord& r) {
        r.extension = std::move(extension);
        return true;
    });
}

std::shared_ptr<WindowExtension> GetWindowExtension(HWND hwnd) {
    return WithRecord(hwnd, [](WindowRecord& r) { return r.extension; });
}

void SetWindowCreatedHook(std::function<void(HWND, const CREATESTRUCT&)> hook) {
    std::lock_guard lock(Reg().mutex);
    Reg().createdHook = std::move(hook);
}

void NoteWindowBounds(HWND hwnd, const RECT& bounds) {
    // Updates the record only; the extension is not called back.
    WithRecord(hwnd, [&](WindowRecord& r) {
        r.bounds = bounds;
        return true;
    });
}

void NoteWindowVisible(HWND hwnd, bool visible) {
    WithRecord(hwnd, [&](WindowRecord& r) {
        r.visible = visible;
        return true;
    });
}

void InvalidateWindow(HWND hwnd) {
    auto w = FindWindow(hwnd);
    if (!w) return;
    auto q = w->queue.lock();
    if (!q) return;
    {
        std::lock_guard lock(q->mutex);
        // At most one paint mark per window, and the queue is woken only when a mark is added.
        if (std::find(q->paintPending.begin(), q->paintPending.end(), hwnd) != q->paintPending.end()) return;
        q->paintPending.push_back(hwnd);
    }
    q->Wake();
}

void ValidateWindow(HWND hwnd) {
    auto w = FindWindow(hwnd);
    if (!w) return;
    if (auto q = w->queue.lock()) {
        std::lock_guard lock(q->mutex);
        std::erase(q->paintPending, hwnd);
    }
}

}  // namespace win
