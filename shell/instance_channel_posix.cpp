// The POSIX side of instance_channel.h: a local socket in the user's runtime folder.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "shell/instance_channel.h"

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";

}  // namespace

QString instance_channel_name(const QString& lock_path, const QString& key) {
    // The user's own runtime folder when there is one: nobody else can make or reach a
    // socket there. Else beside the lock, in the user's data folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QFileInfo(lock_path).absolutePath();
    return folder + QStringLiteral("/zelvo-") + key + QStringLiteral(".socket");
}

QString per_user_lock_name() {
    return QStringLiteral("zelvo-%1.lock").arg(getuid());
}

AskResult ask_to_show(const QString& name, int wait_ms) {
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(wait_ms)) return AskResult::NoListener;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(wait_ms);
    while (!socket.canReadLine() && clock.elapsed() < wait_ms &&
           socket.waitForReadyRead(static_cast<int>(wait_ms - clock.elapsed()))) {
    }
    if (socket.canReadLine() && socket.readLine() == kShownAnswer) return AskResult::Shown;
    return AskResult::NoAnswer;
}

struct InstanceListener::Body {
    std::unique_ptr<QLocalServer> server;
    std::function<void()> on_request;

    void answer_requests() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() != kShowRequest) return socket->disconnectFromServer();
                on_request();
                socket->write(kShownAnswer);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    }
};

InstanceListener::InstanceListener() : body_(std::make_unique<Body>()) {}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listen(const QString& name, std::function<void()> on_request) {
    // The caller holds the lock: a socket left under this name belongs to a process that
    // is gone.
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) return false;
    body_->server = std::move(server);
    body_->on_request = std::move(on_request);
    QObject::connect(body_->server.get(), &QLocalServer::newConnection, body_->server.get(),
                     [body = body_.get()] { body->answer_requests(); });
    return true;
}
