/*
 * Holds the test hooks' state. g_on switches every recording function on or off. One mutex guards
 * the answer queues, the records of shown items, tray calls and shell opens, and the shown-file
 * path, and a condition variable wakes WaitShown on each new shown item. Window pictures go from
 * WindowPicture or SaveWindowPicture through PictureOf, which draws the child editors on the GUI
 * thread. A picture for a window of another process travels as a request (an 8-byte handle plus a
 * path) that SaveRequest decodes on the owning side.
 */
#include "platform/gui/testhooks.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gfx/imagecodec.h"
#include "platform/gui/guiapplication.h"
#include "platform/gui/screen.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/crossprocess.h"
#include "platform/win/message.h"

namespace win::hooks {

namespace {

// Request kind on the window socket: "save this window's picture". Payload: the window handle
// (8 bytes, little-endian) then the UTF-8 path; reply "1" when saved, "0" otherwise.
constexpr uint32_t kSavePictureRequest = kFirstUserRequestKind + 0x47;

// Read without the mutex by every hook, so a flag change takes effect on the next call without
// waiting for the lock.
std::atomic<bool> g_on{false};
std::mutex g_mutex;
std::condition_variable g_cv;
// One FIFO queue per kind: answers are used in the order they were queued.
std::map<Kind, std::deque<Answer>> g_answers;
std::vector<Shown> g_shown;
std::vector<TrayCall> g_tray;
std::vector<std::wstring> g_shellOpens;
std::string g_shownFile;  // SKY_TEST_SHOWN_FILE, empty when not asked for

std::string Escaped(const std::wstring& text) {
    std::string out;
    // The text becomes UTF-8 before escaping. Every byte of a multibyte sequence is 0x80 or above,
    // so only real tabs, newlines and backslashes change; a tab becomes the two characters
    // backslash and t.
    for (char c : QString::fromStdWString(text).toStdString()) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void AppendShownLine(const Shown& shown) {
    // Indexed by the Kind value, in the enum's order: MessageBox, OpenFile, SaveFile, Menu.
    static const char* const kKinds[] = {"box", "open", "save", "menu"};
    std::string line = std::string(kKinds[static_cast<int>(shown.kind)]) + "\t" + Escaped(shown.title) +
                       "\t" + Escaped(shown.text) + "\n";
    // The file is opened, appended to and closed for each line, so a line is on disk when the call
    // returns. RecordShown holds g_mutex here, so lines from different threads never interleave. A
    // file that cannot be opened loses the line without any error.
    if (std::FILE* f = std::fopen(g_shownFile.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

// How long a picture asked for off the GUI thread waits for the GUI thread to draw the child
// editors in. A GUI thread that is itself waiting for the asking thread never answers; the
// picture then comes without them rather than never.
constexpr auto kChildDrawWait = std::chrono::seconds(2);

// GUI thread. Draws the window's visible editors (the toolkit's native edit boxes lie over the
// window as Qt children and are not part of what the window painted) into `image`. A window
// without any keeps its picture as it is, uncopied.
void DrawChildEditors(const WindowSurface& surface, QImage& image) {
    QWidget* window = surface.Widget();
    if (!window || image.isNull()) return;
    std::vector<QWidget*> editors;
    for (QObject* object : window->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Only direct children that are not windows of their own and are visible relative to the
        // window count.
        if (!child || child->isWindow() || !child->isVisibleTo(window)) continue;
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child)) editors.push_back(child);
    }
    if (editors.empty()) return;
    const QImage::Format format = image.format();
    // The image is converted to premultiplied ARGB for QPainter and back to its own format
    // afterwards, so the caller gets the same format it passed in.
    QImage canvas = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The painter is scoped so that it finishes before the image is converted back.
        QPainter painter(&canvas);
        for (QWidget* editor : editors)
            editor->render(&painter, editor->pos(), QRegion(),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    image = canvas.convertToFormat(format);
}

// What a person sees of the window: its own picture with the child editors drawn over it.
platform::Bitmap PictureOf(const std::shared_ptr<WindowSurface>& surface) {
    QImage image = surface->ShownImage();
    if (image.isNull()) return platform::Bitmap();
    if (GuiApplication::OnGuiThread()) {
        DrawChildEditors(*surface, image);
        return platform::Bitmap(std::move(image));
    }
    // Off the GUI thread, a window without children skips the round trip to the GUI thread.
    if (!surface->HasChildren()) return platform::Bitmap(std::move(image));
    struct Job {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QImage image;
    };
    // The job lives in a shared_ptr that the queued work also holds, so the work stays valid even
    // when this thread has stopped waiting and returned.
    auto job = std::make_shared<Job>();
    job->image = image;
    win::detail::RunOnGui([job, surface] {
        // The work copies the image under the lock, draws without holding it, and stores the
        // result under the lock again.
        QImage drawn;
        {
            std::lock_guard lock(job->mutex);
            drawn = job->image;
        }
        DrawChildEditors(*surface, drawn);
        std::lock_guard lock(job->mutex);
        job->image = std::move(drawn);
        job->finished = true;
        job->done.notify_all();
    });
    std::unique_lock lock(job->mutex);
    // After a timeout the image stays the picture without editors, and a late result is never
    // used.
    if (job->done.wait_for(lock, kChildDrawWait, [&] { return job->finished; })) image = job->image;
    return platform::Bitmap(std::move(image));
}

bool SavePictureHere(HWND hwnd, const std::string& path) {
    // The path must start with '/' and end in ".png", for example "/tmp/x.png"; anything else
    // fails before the window is looked up.
    if (path.empty() || path.front() != '/' || path.size() < 5 ||
        path.compare(path.size() - 4, 4, ".png") != 0)
        return false;
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return false;
    platform::Bitmap picture = PictureOf(surface);
    return !picture.IsNull() && platform::SaveImageFile(picture, path);
}

std::string SaveRequest(std::string_view payload) {
    // With hooks off, or with a payload too short for the 8-byte handle, the reply is "0".
    if (!g_on || payload.size() < 8) return "0";
    uint64_t value = 0;
    // Reads the handle little-endian, from byte 7 down to byte 0, so payload[0] is the lowest
    // byte. It mirrors the encoding in SaveWindowPicture.
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(payload[size_t(i)]);
    std::string path(payload.substr(8));
    return SavePictureHere(HandleFromValue(value), path) ? "1" : "0";
}

}  // namespace

void Enable(bool on) {
    g_on = on;
    // The handler is registered each time the hooks are turned on. Turning them off leaves it
    // registered, but SaveRequest then answers "0".
    if (on) RegisterRequestHandler(kSavePictureRequest, SaveRequest);
}

bool Enabled() {
    return g_on;
}

void LoadEnvironmentScript() {
    if (!g_on) return;
    if (const char* answers = std::getenv("SKY_TEST_BOX_ANSWERS")) {
        std::string list = answers;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            // Entries are split on commas, and any entry whose atoi value is not positive is
            // skipped. For example, "1,x,,2" queues 1 and then 2.
            int id = std::atoi(list.substr(start, end - start).c_str());
            if (id > 0) QueueAnswer(Kind::MessageBox, Answer{id, {}});
            start = end + 1;
        }
    }
    // Only an absolute path is taken; a relative one is ignored and no file is written.
    if (const char* file = std::getenv("SKY_TEST_SHOWN_FILE"); file && file[0] == '/') {
        std::lock_guard lock(g_mutex);
        g_shownFile = file;
    }
}

void QueueAnswer(Kind kind, Answer answer) {
    std::lock_guard lock(g_mutex);
    g_answers[kind].push_back(std::move(answer));
}

std::vector<Shown> TakeShown() {
    std::lock_guard lock(g_mutex);
    // The records are handed over and the list is left empty, so the count in WaitShown starts
    // again from this call.
    return std::exchange(g_shown, {});
}

bool WaitShown(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(g_mutex);
    // Returns false when the limit passes with fewer than count items shown.
    return g_cv.wait_for(lock, limit, [&] { return g_shown.size() >= count; });
}

std::vector<TrayCall> TakeTrayCalls() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_tray, {});
}

std::vector<std::wstring> TakeShellOpens() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_shellOpens, {});
}

void SetScreen(const RECT& screen, const RECT& workArea) {
    // Pinned, so screen changes no longer replace these values.
    win::detail::SetScreenMetrics(screen, workArea, true);
}

void ResetScreen() {
    // Unpinning reads the real screen again when a Qt application exists; the empty rectangles are
    // not used.
    win::detail::SetScreenMetrics(RECT{}, RECT{}, false);
}

platform::Bitmap WindowPicture(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    return surface ? PictureOf(surface) : platform::Bitmap();
}

int WindowOpacity(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    // A window without a surface reports -1.
    return surface ? surface->Opacity() : -1;
}

bool SaveWindowPicture(HWND hwnd, const std::string& path) {
    // A window of this process is saved directly. For any other, the request goes to its owning
    // process, which must have its hooks on.
    if (ProcessOfHandle(hwnd) == GetCurrentProcessId()) return SavePictureHere(hwnd, path);
    std::string payload(8, '\0');
    uint64_t value = HandleValue(hwnd);
    for (int i = 0; i < 8; ++i) payload[size_t(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    payload += path;
    auto reply = RemoteRequest(ProcessOfHandle(hwnd), kSavePictureRequest, payload, 5000);
    // No reply, or any reply but "1", counts as failure.
    return reply && *reply == "1";
}

QWidget* WidgetOf(HWND hwnd) {
    auto surface = WindowSurface::Of(hwnd);
    return surface ? surface->Widget() : nullptr;
}

void InjectKey(HWND hwnd, bool down, int qtKey, Qt::KeyboardModifiers mods, const QString& text,
               std::uint32_t nativeVirtualKey, bool autoRepeat) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return;
    // The shared_ptr to the surface is copied into the work, so the surface outlives the queue.
    // The widget is checked again there, since it may be gone when the work runs.
    win::detail::RunOnGui([=] {
        if (!surface->Widget()) return;
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, mods, 0, nativeVirtualKey, 0, text,
                    autoRepeat);
        QCoreApplication::sendEvent(surface->Widget(), &e);
    });
}

void InjectMouse(HWND hwnd, QEvent::Type type, POINT client, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return;
    win::detail::RunOnGui([=] {
        QWidget* w = surface->Widget();
        if (!w) return;
        QPointF local(client.x, client.y);
        // The global position is worked out when the event is delivered, from where the widget is
        // at that time.
        QPointF global = w->mapToGlobal(local);
        QMouseEvent e(type, local, global, button, buttons, mods);
        QCoreApplication::sendEvent(w, &e);
    });
}

void InjectWheel(HWND hwnd, POINT client, int delta) {
    auto surface = WindowSurface::Of(hwnd);
    if (!surface) return;
    win::detail::RunOnGui([=] {
        QWidget* w = surface->Widget();
        if (!w) return;
        QPointF local(client.x, client.y);
        // The delta becomes a vertical angle delta, with no pixel delta, no buttons and no
        // modifiers.
        QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    });
}

namespace detail {

void RecordShown(const Shown& shown) {
    if (!g_on) return;
    std::lock_guard lock(g_mutex);
    g_shown.push_back(shown);
    // Appended under the same lock as the record, so the file and TakeShown see the same order.
    if (!g_shownFile.empty()) AppendShownLine(shown);
    // Wakes any WaitShown, which checks the new count.
    g_cv.notify_all();
}

bool TakeAnswer(Kind kind, Answer& answer) {
    if (!g_on) return false;
    std::lock_guard lock(g_mutex);
    // operator[] creates an empty queue for a kind that has never been queued; that case then
    // returns false.
    auto& q = g_answers[kind];
    if (q.empty()) return false;
    answer = std::move(q.front());
    q.pop_front();
    return true;
}

void RecordTray(const TrayCall& call) {
    if (!g_on) return;
    std::lock_guard lock(g_mutex);
    g_tray.push_back(call);
}

void RecordShellOpen(const std::wstring& address) {
    // No g_on check here: ShellExecute calls it only with the hooks on.
    std::lock_guard lock(g_mutex);
    g_shellOpens.push_back(address);
}

}  // namespace detail

}  // namespace win::hooks
