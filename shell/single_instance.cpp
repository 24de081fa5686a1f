/*
 * claim decides at start-up whether this process keeps the list. take_lock tries the system lock
 * beside it, and on success listen opens the channel named after that lock, whose requests reach
 * show_requested. Otherwise claim keeps asking that channel until an answer comes or wait_ms runs
 * out. A show request that arrives before on_show_request supplies the window's action is kept in
 * show_pending_ and carried out once the action arrives. release, also run by the destructor,
 * drops the listener before the lock.
 */
#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QWidget>

#include "base/files.h"
#include "shell/instance_channel.h"
#include "shell/instance_lock.h"

const char* const kMsgAlreadyRunning =
    "软件已经在运行，但它没有回应，无法把它的窗口显示到前面。\n\n"
    "同一个宝贝列表只能由一个软件窗口使用，请在任务栏中找到已经打开的窗口。";

namespace {

constexpr int kRetryPauseMs = 50;

// The channel named after the lock: a short digest of the lock's full path.
QString channel_name(const QString& lock_path) {
    // The SHA-1 of the absolute path, as hex cut to 16 characters, so a relative and an absolute
    // spelling of one lock share a channel.
    QByteArray key = QCryptographicHash::hash(QFileInfo(lock_path).absoluteFilePath().toUtf8(),
                                              QCryptographicHash::Sha1)
                         .toHex()
                         .left(16);
    return instance_channel_name(lock_path, QString::fromLatin1(key));
}

}  // namespace

SingleInstance::SingleInstance(const QString& lock_path) : lock_path_(lock_path) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::take_lock() {
    // The lock's folder is made first, so a list in a folder that does not exist yet can still be
    // locked.
    QDir().mkpath(QFileInfo(lock_path_).absolutePath());
    lock_ = std::make_unique<InstanceLock>();
    switch (lock_->take(lock_path_)) {
        case InstanceLock::Take::Taken:
            return true;
        case InstanceLock::Take::NoLock:
            // Counts as Ours, but claim skips listening since lock_ is null.
            lock_.reset();  // no lock can be made here; nothing to share it with either
            return true;
        case InstanceLock::Take::Held:
            break;
    }
    lock_.reset();
    return false;
}

SingleInstance::Claim SingleInstance::claim(int wait_ms) {
    if (take_lock()) {
        if (lock_ != nullptr) listen();
        return Claim::Ours;
    }
    // The holder may have taken the lock a moment ago and not be listening yet.
    QElapsedTimer clock;
    clock.start();
    const QString name = channel_name(lock_path_);
    for (;;) {
        // With wait_ms 3000 and 2950 ms gone, the next ask gets the last 50 ms.
        int left = wait_ms - static_cast<int>(clock.elapsed());
        if (left <= 0) return Claim::NotShown;
        switch (ask_to_show(name, left)) {
            case AskResult::Shown:
                return Claim::ShownElsewhere;
            case AskResult::NoAnswer:
                return Claim::NotShown;
            case AskResult::NoListener:
                // Nobody listens yet, so it pauses kRetryPauseMs and asks again.
                break;
        }
        // Checked before pausing, so no pause starts once the time is up.
        if (clock.elapsed() >= wait_ms) return Claim::NotShown;
        QThread::msleep(kRetryPauseMs);
    }
}

void SingleInstance::listen() {
    auto listener = std::make_unique<InstanceListener>();
    // Only a listener that started is kept; without one this process still runs, and a later start
    // keeps getting NoListener until its wait ends in NotShown.
    if (listener->listen(channel_name(lock_path_), [this] { show_requested(); })) {
        listener_ = std::move(listener);
    }
}

void SingleInstance::show_requested() {
    if (show_) {
        show_();
    } else {
        show_pending_ = true;
    }
}

void SingleInstance::on_show_request(std::function<void()> show) {
    show_ = std::move(show);
    if (show_pending_ && show_) {
        show_pending_ = false;
        show_();
    }
}

void SingleInstance::release() {
    // The listener goes before the lock, so the channel closes while the lock is still held.
    listener_.reset();
    lock_.reset();
}

QString instance_lock_path(const std::string& gbk_list_path) {
    if (!gbk_list_path.empty()) {
        // The list file's path with ".lock" appended.
        return QString::fromStdString(native_path(gbk_list_path)) + QStringLiteral(".lock");
    }
    return QDir::tempPath() + u'/' + per_user_lock_name();
}

void bring_to_front(QWidget* window) {
    // Only the minimised bit is cleared, so a maximised or full-screen state is kept; show, raise
    // and activateWindow then make the window visible, on top and focused.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
