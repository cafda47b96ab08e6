#include "platform/base/socketwait.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// Most waits are on one connection: no allocation for those.
constexpr size_t kInlineSockets = 4;

}  // namespace

int WaitForSockets(SocketWait* sockets, size_t count, int timeoutMs) {
    pollfd few[kInlineSockets];
    std::vector<pollfd> more;
    pollfd* fds = few;
    if (count > kInlineSockets) {
        more.resize(count);
        fds = more.data();
    }
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = sockets[i].socket;
        fds[i].events = static_cast<short>((sockets[i].read ? POLLIN : 0) | (sockets[i].write ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
    if (ready < 0) {
        // A signal only ends the wait early; the caller looks again.
        if (errno == EINTR)
            ready = 0;
        else
            return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const short events = fds[i].revents;
        sockets[i].readable = (events & (POLLIN | POLLHUP)) != 0;
        sockets[i].writable = (events & POLLOUT) != 0;
        sockets[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
    }
    return ready;
}

}  // namespace platform
