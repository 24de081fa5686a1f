#pragma once
// The system's TCP sockets: BSD sockets on POSIX (sockets_posix.cpp), Windows Sockets
// 2.2 on Windows (sockets_windows.cpp); the build picks one. A socket is an int on both
// (Windows socket handles fit in 32 bits); failures leave a POSIX errno value behind
// (EINPROGRESS, EAGAIN for a time-out, ECONNREFUSED ...) whatever the system, so the
// code above reads one set of errors.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#ifndef EHOSTDOWN
// Not in the C runtime's errno.h, whose values end at 140: Windows Sockets' own number
// (10064), which no errno value there can equal.
#define EHOSTDOWN WSAEHOSTDOWN
#endif
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

// Starts the system's sockets once per process: Windows Sockets 2.2 (checked), and on
// POSIX a send to a peer that has gone away fails instead of raising SIGPIPE. Null on
// success, else the message for the user ("WSAStartup() failed!", "Invalid WinSock
// version!").
const char* sockets_start();

// A new IPv4 stream socket not inherited by child processes; -1 on failure.
int socket_open_tcp();
// Switches blocking mode; 0 on success.
int socket_set_nonblocking(int socket, bool nonblocking);
// connect(); 0 on success, else -1 with errno (EINPROGRESS while a non-blocking connect
// goes on). A signal does not cut it short.
int socket_connect_to(int socket, const sockaddr_in* address);
// Waits up to timeout_ms for `events` (POLLIN, POLLOUT) on the socket: poll()'s result,
// -1 with errno on failure. A non-blocking connect that failed ends a wait for POLLOUT
// on every system version. A signal does not cut the wait short.
int socket_wait(int socket, short events, int timeout_ms);
// The error a finished non-blocking connect left on the socket (errno value, 0 for none).
int socket_pending_error(int socket);
// recv() and send() of one call, with errno on failure (EAGAIN for a time-out); a signal
// does not cut them short and a send to a closed peer fails instead of ending the process.
// The failure of the last socket call made on this thread by a library (OpenSSL's
// socket reads), as an errno value: Windows keeps it apart from errno. Cleared first.
void socket_clear_last_error();
int socket_last_error();
int socket_receive(int socket, char* buffer, int capacity);
int socket_send(int socket, const char* data, int length);
// Send and receive time-outs, and no delay for small writes.
void socket_set_io_options(int socket, int timeout_ms);
// Ends the socket's traffic both ways; the socket stays open.
void socket_shut_down(int socket);
void socket_close_now(int socket);
// The system's English description of an errno value of the calls above.
const char* socket_error_description(int error);
