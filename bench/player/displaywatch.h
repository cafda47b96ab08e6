#pragma once
// Watches one X window from a connection of its own and notes which test picture the X server
// shows in it, and when: the server reports every change of the window (damage), and the watch
// reads the picture's number strip back from the server's own copy of the window. A picture it
// notes has reached the display, past the program's surface, its toolkit and its socket.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/types.h"

namespace bench {

class DisplayWatch {
public:
    struct Shown {
        int number;                                // the picture's number (low 16 bits)
        std::chrono::steady_clock::time_point at;  // when the server gave it back
    };

    // `window`: the X window; `video`: where the picture is stretched in it (window coordinates);
    // `pictureWidth` x `pictureHeight`: the picture's own size.
    DisplayWatch(std::uint32_t window, const win::RECT& video, int pictureWidth, int pictureHeight);
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Empty when the watch runs; else why it could not start.
    const std::string& Error() const { return error_; }
    // Each picture number the first time it was shown, in order.
    std::vector<Shown> Take();

private:
    struct Connection;
    void Run();
    void ReadBack();

    const std::uint32_t window_;
    const win::RECT video_;
    const int pictureWidth_, pictureHeight_;
    std::unique_ptr<Connection> x_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Shown> shown_;  // under mutex_
    int last_ = -1;             // watch thread
    std::thread thread_;
};

}  // namespace bench
