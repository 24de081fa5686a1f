#pragma once
// The single-instance lock: a lock file held with the system's own file locking (flock on
// POSIX, instance_lock_posix.cpp; LockFileEx on Windows, instance_lock_windows.cpp), so
// that it ends with the process however the process ends. A file left behind holds
// nothing, whatever it says: only a running holder's lock counts. It names the holder's
// process id, for people. Not inherited by child processes.
#include <QString>

class InstanceLock {
public:
    enum class Take {
        Taken,   // ours until release() or the end of the process
        Held,    // another process holds it
        NoLock,  // no lock file can be made there (a read-only folder)
    };

    InstanceLock() = default;
    ~InstanceLock();  // releases
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting.
    Take take(const QString& path);
    // Gives the lock up and removes its file; nothing when not held.
    void release();
    bool held() const;

private:
    QString path_;
#ifdef _WIN32
    void* handle_ = nullptr;  // the open lock file (a HANDLE)
#else
    int fd_ = -1;
#endif
};
