#include "platform/gui/guiapplication.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QObject>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/gui/qttranslations.h"
#include "platform/gui/screen.h"
#include "platform/gui/testhooks.h"
#include "platform/gui/windowsurface.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace win {

namespace {

struct State {
    QApplication* app = nullptr;
    QObject* dispatcher = nullptr;  // receiver of work queued for the GUI thread
    QTimer* waitTimer = nullptr;
    QAbstractEventDispatcher* events = nullptr;
    DWORD guiThread = 0;
    std::vector<std::weak_ptr<WindowSurface>> surfaces;
    // Work handed to the GUI thread, in order. It waits here, under our own lock, rather than
    // inside Qt's event: Qt's queue hands its events over under locks that a thread checker
    // cannot see, so work travelling in them would look unsynchronised with its sender.
    std::deque<std::function<void()>> work;
};

std::mutex g_mutex;  // guards g_state, its surface list and its work
State* g_state = nullptr;
std::atomic<DWORD> g_guiThread{0};

// GUI thread: runs the oldest work handed over, one per wake-up queued by HandOver.
void RunHandedOverWork() {
    std::function<void()> work;
    {
        std::lock_guard lock(g_mutex);
        if (!g_state || g_state->work.empty()) return;
        work = std::move(g_state->work.front());
        g_state->work.pop_front();
    }
    work();
}

// With g_mutex held and g_state set: queues the work and one wake-up of the GUI thread for it.
void HandOver(std::function<void()> work) {
    g_state->work.push_back(std::move(work));
    // The wake-up carries nothing to read: the work is taken under g_mutex.
    QMetaObject::invokeMethod(
        g_state->dispatcher, [] { RunHandedOverWork(); }, Qt::QueuedConnection);
}

void Wait(int timeoutMs) {
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(g_mutex);
        if (g_state) timer = g_state->waitTimer;
    }
    if (timeoutMs == 0 || !timer) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer only ends the wait; a wake or any window-system event ends it sooner.
    if (timeoutMs > 0) timer->start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (timeoutMs > 0) timer->stop();
}

void Wake() {
    std::lock_guard lock(g_mutex);
    if (g_state && g_state->events) g_state->events->wakeUp();
}

void AttachSurface(HWND hwnd, const CREATESTRUCT& cs) {
    if (cs.style & WS_CHILD) return;
    auto surface = std::make_shared<WindowSurface>(hwnd, cs);
    SetWindowExtension(hwnd, surface);
    {
        std::lock_guard lock(g_mutex);
        if (!g_state) return;
        std::erase_if(g_state->surfaces, [](const std::weak_ptr<WindowSurface>& w) { return w.expired(); });
        g_state->surfaces.push_back(surface);
    }
    detail::RunOnGui([surface] { surface->CreateWidget(); });
}

}  // namespace

GuiApplication::GuiApplication(int& argc, char** argv) {
    auto* state = new State;
    state->app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    state->dispatcher = new QObject;
    state->waitTimer = new QTimer;
    state->waitTimer->setSingleShot(true);
    state->events = QThread::currentThread()->eventDispatcher();
    state->guiThread = GetCurrentThreadId();
    {
        std::lock_guard lock(g_mutex);
        g_state = state;
    }
    g_guiThread = state->guiThread;
    detail::InitScreenMetrics();
    UseQtTranslations(QLocale::system());
    SetWindowCreatedHook(AttachSurface);
    SetThreadWaitHook(Wait, Wake);
    const char* hooksOn = std::getenv("SKY_TEST_HOOKS");
    if (hooksOn && std::strcmp(hooksOn, "1") == 0) {
        hooks::Enable(true);
        hooks::LoadEnvironmentScript();
    }
}

GuiApplication::~GuiApplication() {
    SetThreadWaitHook({}, {});
    SetWindowCreatedHook({});
    State* state;
    {
        std::lock_guard lock(g_mutex);
        state = g_state;
        g_state = nullptr;
    }
    g_guiThread = 0;
    for (auto& weak : state->surfaces)
        if (auto s = weak.lock()) s->DestroyWidget();
    detail::ShutdownGuiParts();
    delete state->waitTimer;
    delete state->dispatcher;  // work still queued for it is dropped with it
    delete state->app;
    delete state;
}

bool GuiApplication::Exists() {
    std::lock_guard lock(g_mutex);
    return g_state != nullptr;
}

bool GuiApplication::OnGuiThread() {
    DWORD gui = g_guiThread.load();
    return gui != 0 && gui == GetCurrentThreadId();
}

DWORD GuiApplication::GuiThreadId() {
    return g_guiThread.load();
}

namespace detail {

void RunOnGui(std::function<void()> work) {
    if (GuiApplication::OnGuiThread()) {
        work();
        return;
    }
    std::lock_guard lock(g_mutex);
    if (!g_state) return;
    HandOver(std::move(work));
}

void QueueOnGui(std::function<void()> work) {
    std::lock_guard lock(g_mutex);
    if (!g_state) return;
    HandOver(std::move(work));
}

void RunOnGuiAndWait(const std::function<void()>& work) {
    if (GuiApplication::OnGuiThread()) {
        work();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    {
        std::lock_guard lock(g_mutex);
        if (!g_state) return;
        HandOver([&] {
            work();
            std::lock_guard l(m);
            done = true;
            cv.notify_all();
        });
    }
    // Work dropped with the application never runs: stop waiting when the application goes.
    std::unique_lock l(m);
    while (!done) {
        if (cv.wait_for(l, std::chrono::milliseconds(200), [&] { return done; })) break;
        if (!GuiApplication::Exists()) break;
    }
}

void ForEachSurface(const std::function<void(WindowSurface&)>& visit) {
    std::vector<std::shared_ptr<WindowSurface>> live;
    {
        std::lock_guard lock(g_mutex);
        if (!g_state) return;
        for (auto& w : g_state->surfaces)
            if (auto s = w.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) visit(*s);
}

}  // namespace detail

}  // namespace win
