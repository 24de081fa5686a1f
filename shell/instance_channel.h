#pragma once
// The local channel between two starts of the program: the first listens, a later one
// asks it to bring its window to the front and waits for the answer. Only the user's own
// processes can reach it. A POSIX body (instance_channel_posix.cpp, a local socket in the
// user's runtime folder) and a Windows body (instance_channel_windows.cpp, a named pipe);
// the build picks one. Window thread only.
#include <QString>
#include <functional>
#include <memory>

// The channel's name for a lock file, given the lock's key (a short digest of its path).
QString instance_channel_name(const QString& lock_path, const QString& key);

// The name of the per-user lock file in the temporary folder, for a program without a
// list file.
QString per_user_lock_name();

enum class AskResult {
    NoListener,  // nobody listens (yet) under the name
    Shown,       // the listener showed its window
    NoAnswer,    // it took the request but did not answer in time
};

// Asks the listener under `name` to show its window, waiting up to `wait_ms`.
AskResult ask_to_show(const QString& name, int wait_ms);

class InstanceListener {
public:
    InstanceListener();
    ~InstanceListener();  // stops listening
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Listens under `name` (replacing what a process that is gone left there): each
    // request runs `on_request` on the window thread, from its event loop, and is
    // answered once it returns. False when the channel cannot be made.
    bool listen(const QString& name, std::function<void()> on_request);

private:
    struct Body;
    std::unique_ptr<Body> body_;
};
