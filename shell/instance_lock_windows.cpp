#include <windows.h>

#include <string>

#include "shell/instance_lock.h"

namespace {

// Windows' byte-range locks keep others from reading the bytes they cover: the lock is a
// byte far beyond the file's end, so the process id written in it stays readable.
OVERLAPPED lock_place() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    return at;
}

}  // namespace

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::held() const {
    return handle_ != nullptr;
}

// The file is shared for reading and writing but not for deleting, so that release's
// removal fails while another start has it open (that start may be about to lock it).
InstanceLock::Take InstanceLock::take(const QString& path) {
    release();
    const std::wstring name = path.toStdWString();
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A sharing violation: another start is between opening and locking it, or
        // removing it.
        return GetLastError() == ERROR_SHARING_VIOLATION ? Take::Held : Take::NoLock;
    }
    OVERLAPPED at = lock_place();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return busy ? Take::Held : Take::NoLock;
    }
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    if (SetEndOfFile(file)) {
        WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    }
    handle_ = file;
    path_ = path;
    return Take::Taken;
}

void InstanceLock::release() {
    if (handle_ == nullptr) return;
    HANDLE file = static_cast<HANDLE>(handle_);
    OVERLAPPED at = lock_place();
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    handle_ = nullptr;
    // Fails, harmlessly, while another start has the file open.
    DeleteFileW(path_.toStdWString().c_str());
}
