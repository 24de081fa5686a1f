#pragma once
// Why an exchange failed, as the client's results report it (errorKind). The values
// are fixed: they are the numbers the results have always carried.

enum class HttpErrorKind {
    None = 0,              // no failure
    CannotSend = 1,        // address refused, no connection, or the request not sent
    BadResponse = 2,       // an unusable response: error status, a limit, malformed or cut
    CannotCreateFile = 3,  // the target file cannot be created (downloads only)
    CannotWriteFile = 4,   // a write to the file failed (downloads only)
};

// The client's texts for the failures a caller may also meet before it asks the client
// (a file it cannot create, an address it cannot use), so that both read the same.
inline constexpr const char* kCannotOpenFileText = "fopen() failed";
inline constexpr const char* kCannotWriteFileText = "fwrite() fail";
inline constexpr const char* kBadAddressText = "网址不符合规范";
