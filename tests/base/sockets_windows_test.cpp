// Windows Sockets' errors read as the errno values the connection code handles: each
// kind of failure its own value, none equal to another (EINPROGRESS above all, which
// means "go on waiting").
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

#include "base/sockets.h"
#include "base/windows_errors.h"

namespace {

TEST(SocketErrorsWindows, EachKindOfFailureHasItsOwnValue) {
    const std::map<int, int> expected = {
        {WSAEINPROGRESS, EINPROGRESS},
        {WSAEALREADY, EALREADY},
        {WSAECONNREFUSED, ECONNREFUSED},
        {WSAECONNRESET, ECONNRESET},
        {WSAECONNABORTED, ECONNABORTED},
        {WSAEHOSTUNREACH, EHOSTUNREACH},
        {WSAEHOSTDOWN, EHOSTDOWN},
        {WSAENETUNREACH, ENETUNREACH},
        {WSAENETDOWN, ENETDOWN},
        {WSAENOTCONN, ENOTCONN},
        {WSAEINTR, EINTR},
        {WSAEMFILE, EMFILE},
        {WSAENOBUFS, ENOBUFS},
        {WSAEWOULDBLOCK, EAGAIN},
        {WSAEACCES, EIO},
    };
    std::set<int> values;
    for (const auto& [wsa_error, errno_value] : expected) {
        const int mapped = errno_of_socket_error(wsa_error);
        EXPECT_EQ(mapped, errno_value) << wsa_error;
        EXPECT_TRUE(values.insert(mapped).second) << wsa_error << " reads as another's value";
    }
    // The two that mean the same: a time-out, and a socket no longer connected.
    EXPECT_EQ(errno_of_socket_error(WSAETIMEDOUT), EAGAIN);
    EXPECT_EQ(errno_of_socket_error(WSAESHUTDOWN), ENOTCONN);
}

}  // namespace
