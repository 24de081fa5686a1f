#pragma once
// One window per user and item list: two would each save the list over the other's.
//
// The first start takes a lock file beside the list file and listens on a local channel
// of the user's own (instance_channel.h), named after that lock. A later start finds the lock
// held, asks the running program through the channel to bring its window to the front,
// and ends; when no answer comes it tells the user so. The lock is the system's own
// (instance_lock.h): it ends with its process, so a file left by a process that no longer
// runs (killed, or the machine restarted) blocks nothing, whatever process id it names.
// A lock that cannot be made at all (a read-only folder) does not stop the program.
// Window thread only.
#include <QString>
#include <functional>
#include <memory>
#include <string>

class InstanceListener;
class InstanceLock;

class SingleInstance {
public:
    enum class Claim {
        Ours,            // this process goes on (holding the lock when it could be made)
        ShownElsewhere,  // another one runs and has brought its window to the front
        NotShown,        // another one runs but did not answer in time
    };

    // How long a later start waits for the running program's answer.
    static constexpr int kAnswerWaitMs = 3000;

    explicit SingleInstance(const QString& lock_path);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock and starts listening, or asks the holder to show its window.
    Claim claim(int wait_ms = kAnswerWaitMs);

    // While ours: how to bring the window to the front. A request that came before there
    // was a window is carried out now.
    void on_show_request(std::function<void()> show);

    // Stops listening and gives the lock up (the process is ending).
    void release();

private:
    bool take_lock();
    void listen();
    void show_requested();

    QString lock_path_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<InstanceListener> listener_;
    std::function<void()> show_;
    bool show_pending_ = false;
};

// The lock file for the list file `gbk_list_path` ("<list file>.lock"); without a list
// file, one per user in the temporary folder.
QString instance_lock_path(const std::string& gbk_list_path);

// Brings a top-level window to the front, out of its minimised state.
void bring_to_front(class QWidget* window);

// Told when the running program did not answer (GBK).
extern const char* const kMsgAlreadyRunning;
