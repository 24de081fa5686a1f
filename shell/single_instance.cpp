#include "shell/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include "base/files.h"

const char* const kMsgAlreadyRunning =
    "软件已经在运行，但它没有回应，无法把它的窗口显示到前面。\n\n"
    "同一个宝贝列表只能由一个软件窗口使用，请在任务栏中找到已经打开的窗口。";

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// An unreadable lock (a start cut off while writing it) younger than this may still be
// being written.
constexpr qint64 kUnreadableLockMs = 5000;
constexpr int kRetryPauseMs = 50;

bool lock_unreadable_and_old(QLockFile& lock, const QString& path) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock.getLockInfo(&pid, &host, &app)) return false;
    QDateTime written = QFileInfo(path).lastModified();
    return written.isValid() && written.msecsTo(QDateTime::currentDateTime()) > kUnreadableLockMs;
}

}  // namespace

SingleInstance::SingleInstance(const QString& lock_path) : lock_path_(lock_path) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::socket_name(const QString& lock_path) {
    // The user's own runtime folder when there is one: nobody else can make or reach a
    // socket there. Else beside the lock, in the user's data folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QFileInfo(lock_path).absolutePath();
    QByteArray key = QCryptographicHash::hash(QFileInfo(lock_path).absoluteFilePath().toUtf8(),
                                              QCryptographicHash::Sha1)
                         .toHex()
                         .left(16);
    return folder + QStringLiteral("/zelvo-") + QString::fromLatin1(key) +
           QStringLiteral(".socket");
}

bool SingleInstance::take_lock() {
    QDir().mkpath(QFileInfo(lock_path_).absolutePath());
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // A lock is stale only when its process is gone, never for its age: the first
    // program may run for days.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    if (lock_->error() != QLockFile::LockFailedError) {
        lock_.reset();  // no lock can be made here; nothing to share it with either
        return true;
    }
    if (lock_unreadable_and_old(*lock_, lock_path_) && lock_->removeStaleLockFile()) {
        return lock_->tryLock(0);
    }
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
    const QString name = socket_name(lock_path_);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        int left = wait_ms - static_cast<int>(clock.elapsed());
        if (left > 0 && socket.waitForConnected(left)) {
            socket.write(kShowRequest);
            socket.waitForBytesWritten(wait_ms);
            while (!socket.canReadLine() && clock.elapsed() < wait_ms &&
                   socket.waitForReadyRead(static_cast<int>(wait_ms - clock.elapsed()))) {
            }
            if (socket.canReadLine() && socket.readLine() == kShownAnswer) {
                return Claim::ShownElsewhere;
            }
            return Claim::NotShown;
        }
        if (clock.elapsed() >= wait_ms) return Claim::NotShown;
        QThread::msleep(kRetryPauseMs);
    }
}

void SingleInstance::listen() {
    const QString name = socket_name(lock_path_);
    // We hold the lock: a socket left under this name belongs to a process that is gone.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        delete server_;
        server_ = nullptr;
        return;
    }
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] { answer_request(); });
}

void SingleInstance::answer_request() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() != kShowRequest) return socket->disconnectFromServer();
            if (show_) {
                show_();
            } else {
                show_pending_ = true;
            }
            socket->write(kShownAnswer);
            socket->flush();
            socket->disconnectFromServer();
        });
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
    delete server_;
    server_ = nullptr;
    if (lock_ != nullptr) lock_->unlock();
    lock_.reset();
}

QString instance_lock_path(const std::string& gbk_list_path) {
    if (!gbk_list_path.empty()) {
        return QString::fromStdString(native_path(gbk_list_path)) + QStringLiteral(".lock");
    }
    return QDir::tempPath() + QStringLiteral("/zelvo-%1.lock").arg(getuid());
}

void bring_to_front(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
