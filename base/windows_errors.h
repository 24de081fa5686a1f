#pragma once
// Windows only: the errno value a POSIX call would have set for a Win32 error code, so that
// a failure reads the same on both systems (files_windows.cpp has the body).

// error: GetLastError(), or HRESULT_CODE() of a COM call's result.
int errno_of_windows_error(unsigned long error);

// The errno value for a Windows Sockets error (WSAGetLastError(), SO_ERROR); EIO for one
// the code above has no case for (sockets_windows.cpp has the body).
int errno_of_socket_error(int wsa_error);
