#pragma once
// Waiting on sockets that a library owns (libcurl's connections): the caller knows which socket
// wants what from the library's own reports and asks here whether any of them is ready, so that
// one wait serves a transfer without the library polling for itself.

#include <cstddef>

namespace platform {

struct SocketWait {
    int socket = -1;
    bool read = false;   // wait for something to read (data, or the other end closing)
    bool write = false;  // wait for room to write
    // Filled in by WaitForSockets.
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or a hang-up on the socket
};

// Waits until at least one of the sockets is ready as asked, or `timeoutMs` has passed (-1: no
// limit). Returns how many are ready, 0 when the time ran out (or a signal cut the wait short),
// -1 on failure with errno set.
int WaitForSockets(SocketWait* sockets, size_t count, int timeoutMs);

}  // namespace platform
