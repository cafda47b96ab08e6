/*
 * Tests WaitForSockets, which takes an array of SocketWait requests (a socket plus whether reading
 * or writing is wanted) and a timeout in milliseconds. It returns how many sockets are ready and
 * sets readable, writable or failed on each one. SocketPair supplies a fresh connected AF_UNIX
 * stream pair per case, so end 0 is waited on while end 1 writes or closes.
 */
#include "platform/base/socketwait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of stream sockets, closed at the end.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    // The end is set to -1 after closing, so the destructor skips it instead of closing that
    // number a second time.
    void closeEnd(int i) {
        close(ends[i]);
        ends[i] = -1;
    }
    int ends[2] = {-1, -1};
};

// A closed peer counts as readable, since a read would return end of stream. Pending data is not
// reported when only writing was asked for.
TEST(SocketWait, ReportsWhatEachSocketIsReadyFor) {
    const struct {
        const char* name;
        bool dataWaiting;
        bool peerClosed;
        bool askRead;
        bool askWrite;
        int ready;
        bool readable;
        bool writable;
    } cases[] = {
        {"nothing to read yet", false, false, true, false, 0, false, false},
        {"data to read", true, false, true, false, 1, true, false},
        {"the other end closed", false, true, true, false, 1, true, false},
        {"room to write", false, false, false, true, 1, false, true},
        {"data, asked for both", true, false, true, true, 1, true, true},
        {"data, but only writing asked", true, false, false, true, 1, false, true},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        if (c.dataWaiting) {
            ASSERT_EQ(write(pair.ends[1], "x", 1), 1) << c.name;
        }
        // The peer is closed before the wait, so end 0 sees the hang-up at once.
        if (c.peerClosed) pair.closeEnd(1);
        platform::SocketWait wait;
        wait.socket = pair.ends[0];
        wait.read = c.askRead;
        wait.write = c.askWrite;
        // No wait at all: what is ready is ready now.
        EXPECT_EQ(platform::WaitForSockets(&wait, 1, 0), c.ready) << c.name;
        EXPECT_EQ(wait.readable, c.readable) << c.name;
        EXPECT_EQ(wait.writable, c.writable) << c.name;
        // None of these cases is an error, only readiness or none.
        EXPECT_FALSE(wait.failed) << c.name;
    }
}

TEST(SocketWait, OnlyTheReadySocketsOfManyAreMarked) {
    SocketPair pairs[6];
    platform::SocketWait waits[6];
    for (int i = 0; i < 6; ++i) {
        waits[i].socket = pairs[i].ends[0];
        waits[i].read = true;
    }
    ASSERT_EQ(write(pairs[1].ends[1], "x", 1), 1);
    ASSERT_EQ(write(pairs[5].ends[1], "y", 1), 1);
    // Waits until the first is there; both are already.
    EXPECT_EQ(platform::WaitForSockets(waits, 6, 5000), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(waits[i].readable, i == 1 || i == 5) << i;
}

TEST(SocketWait, AClosedSocketIsAFailure) {
    SocketPair pair;
    platform::SocketWait wait;
    wait.socket = pair.ends[0];
    wait.read = true;
    // The descriptor is closed while wait.socket keeps its old number, so the wait meets an
    // invalid socket; it counts as one ready entry, marked failed.
    pair.closeEnd(0);
    EXPECT_EQ(platform::WaitForSockets(&wait, 1, 0), 1);
    EXPECT_TRUE(wait.failed);
}

}  // namespace
