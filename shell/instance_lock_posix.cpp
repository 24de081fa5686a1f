#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <string>

#include "shell/instance_lock.h"

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::held() const {
    return fd_ >= 0;
}

// flock's lock belongs to the open file, so no other descriptor of this process can drop
// it. The file is removed at release while still locked; a start that opened it just
// before then locks a file no longer under the name, so after locking, the name must
// still lead to the file locked, else the start tries again on the new one.
InstanceLock::Take InstanceLock::take(const QString& path) {
    release();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return Take::NoLock;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Take::Held : Take::NoLock;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] ssize_t written = ::write(fd, pid.data(), pid.size());
            }
            fd_ = fd;
            path_ = path;
            return Take::Taken;
        }
        ::close(fd);
    }
    return Take::Held;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);  // drops the lock
    fd_ = -1;
}
