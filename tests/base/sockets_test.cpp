// The system's sockets as the connection code reads them, on both systems.
#include "base/sockets.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A loopback port nobody listens on: bound so that the system picks a free one, then
// closed.
int closed_loopback_port() {
    const int probe = socket_open_tcp();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    socket_close_now(probe);
    return ntohs(address.sin_port);
}

// A refused non-blocking connect ends the wait for it with its error, long before the
// wait's time-out (older Windows versions' WSAPoll never reported it).
TEST(Sockets, ARefusedConnectEndsItsWaitWithItsError) {
    ASSERT_EQ(sockets_start(), nullptr);
    const int port = closed_loopback_port();
    ASSERT_GT(port, 0);
    const int socket = socket_open_tcp();
    ASSERT_GE(socket, 0);
    ASSERT_EQ(socket_set_nonblocking(socket, true), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    const int connected = socket_connect_to(socket, &address);
    if (connected != 0) {
        ASSERT_EQ(errno, EINPROGRESS);
        EXPECT_EQ(socket_wait(socket, POLLOUT, 60000), 1) << "the wait ran out";
    }
    EXPECT_EQ(socket_pending_error(socket), ECONNREFUSED);
    socket_close_now(socket);
}

}  // namespace
