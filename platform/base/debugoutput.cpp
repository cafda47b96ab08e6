#include "platform/base/debugoutput.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/textconv.h"

namespace platform {

namespace {

// How long the writer lets texts gather after a write.
constexpr auto kGather = std::chrono::milliseconds(5);
// Past this much waiting text a caller writes (and waits) itself: memory does not grow without end
// when nobody reads the other end.
constexpr size_t kMostPending = size_t{1} << 20;

void WriteAll(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The process's one writer. Never destroyed (texts may come from any static destructor); its
// thread is stopped and joined at exit, after which callers write at once.
class DebugOutputWriter {
public:
    static DebugOutputWriter& Instance() {
        static DebugOutputWriter* const writer = new DebugOutputWriter;
        return *writer;
    }

    void Append(std::string_view text) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_direct || m_pending.size() + text.size() > kMostPending) {
            lock.unlock();
            WriteInOrder(text);
            return;
        }
        m_pending.append(text);
        if (!m_idle) return;
        m_idle = false;
        lock.unlock();
        m_wake.notify_one();
    }

    void Flush() { WriteInOrder({}); }

private:
    DebugOutputWriter() {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_direct = true;
            return;
        }
        m_threadRuns = true;
        std::atexit([] { Instance().Stop(); });
        pthread_atfork([] { Instance().BeforeFork(); }, [] { Instance().AfterFork(false); },
                       [] { Instance().AfterFork(true); });
    }

    // Writes what waits, then `text`, holding m_writing so that no other write comes between.
    void WriteInOrder(std::string_view text) {
        std::lock_guard<std::mutex> writing(m_writing);
        m_out.clear();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_out.swap(m_pending);  // the buffers trade places, and keep their room
        }
        WriteAll(m_out);
        WriteAll(text);
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_idle = true;
            m_wake.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
            m_idle = false;
            if (m_stopping) return;
            lock.unlock();
            WriteInOrder({});
            lock.lock();
            // Texts that come meanwhile wait without waking this thread.
            m_wake.wait_for(lock, kGather, [this] { return m_stopping; });
        }
    }

    void Stop() {
        if (!m_threadRuns) {
            Flush();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
            m_direct = true;
        }
        m_wake.notify_one();
        m_thread.join();
        m_threadRuns = false;
        Flush();
    }

    // The child of a fork has no writer thread: it drops the parent's waiting texts (the parent
    // writes them) and writes its own at once.
    void BeforeFork() {
        m_writing.lock();
        m_lock.lock();
    }
    void AfterFork(bool child) {
        if (child) {
            m_pending.clear();
            m_direct = true;
            m_idle = false;
            m_threadRuns = false;
        }
        m_lock.unlock();
        m_writing.unlock();
    }

    std::mutex m_writing;  // held from taking the waiting texts until they are written
    std::string m_out;     // what is being written, under m_writing
    std::mutex m_lock;     // guards what follows
    std::condition_variable m_wake;
    std::string m_pending;
    bool m_idle = false;      // the thread waits for texts, and a new one must wake it
    bool m_stopping = false;  // the process exits
    bool m_direct = false;    // callers write themselves: no thread, at exit, in a forked child
    // Never destroyed, so a forked child (which has no such thread) never joins or drops it.
    std::thread m_thread;
    bool m_threadRuns = false;
};

}  // namespace

void OutputDebugString(std::string_view text) {
    if (!text.empty()) DebugOutputWriter::Instance().Append(text);
}

void OutputDebugString(std::wstring_view text) {
    OutputDebugString(std::string_view(WideToUtf8(text)));
}

void FlushDebugOutput() {
    DebugOutputWriter::Instance().Flush();
}

}  // namespace platform
