// What a message costs: the stream engine posts every decoded frame to the window thread and the
// jobs send their progress, so a post and a cross-thread send must stay far below a frame time.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/base/textconv.h"
#include "platform/win/win.h"

using namespace win;

namespace {

std::atomic<uint64_t> g_taken{0};

LRESULT Echo(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 1) ++g_taken;
    return m == WM_USER ? static_cast<LRESULT>(w) : DefWindowProc(h, m, w, l);
}

// A window on a thread of its own, served by a GetMessage loop.
class WindowThread {
public:
    WindowThread() {
        RegisterClass(L"BenchEcho", Echo);
        thread_ = JoinableThread([this] {
            hwnd_ = CreateWindowEx(0, L"BenchEcho", L"", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        });
        while (!hwnd_.load()) {
        }
    }
    ~WindowThread() {
        PostThreadMessage(thread_.Id(), WM_QUIT, 0, 0);
        thread_.Join();
    }
    HWND Hwnd() const { return hwnd_.load(); }

private:
    std::atomic<HWND> hwnd_{nullptr};
    JoinableThread thread_;
};

void BM_SendAcrossThreads(benchmark::State& state) {
    WindowThread target;
    WPARAM i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(target.Hwnd(), WM_USER, ++i, 0));
}
BENCHMARK(BM_SendAcrossThreads);

void BM_PostThenDrainAcrossThreads(benchmark::State& state) {
    WindowThread target;
    uint64_t expected = g_taken.load();
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k) PostMessage(target.Hwnd(), WM_USER + 1, static_cast<WPARAM>(k), 0);
        expected += 100;
        while (g_taken.load() < expected) {
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PostThenDrainAcrossThreads);

void BM_WideToCp936(benchmark::State& state) {
    std::wstring text;
    for (int k = 0; k < 64; ++k) text += L"设备名称 Device ";
    for (auto _ : state) benchmark::DoNotOptimize(platform::WideToCp936(text, platform::Unmappable::Empty));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * sizeof(wchar_t)));
}
BENCHMARK(BM_WideToCp936);

}  // namespace
