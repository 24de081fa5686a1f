#pragma once
// Carries reports from other threads (the download worker's log lines, states and
// progress) to the window thread without making them wait: reports queue up in order
// and are applied together at most kFlushesPerSecond times a second: a batch's other
// reports first, then its log lines in one go, in their order (the window paints only
// after the flush, so the two show together), so a fast run costs the window a few
// repaints a second rather than one per line. A report made on the window thread is
// applied at once, with everything queued before it. Whatever needs the window's answer
// flushes first.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RunEventQueue : public QObject {
public:
    static constexpr int kFlushesPerSecond = 30;
    using LogWriter = std::function<void(const std::vector<std::string>& lines)>;

    // `write_log` writes finished log lines (window thread). Lives on the thread that
    // makes it.
    RunEventQueue(LogWriter write_log, QObject* parent);

    // Any thread.
    void post_log(std::string line);
    void post(std::function<void()> action);
    // Window thread: applies everything queued, in order.
    void flush();

private:
    struct Event {
        std::string line;              // a log line, when there is no action
        std::function<void()> action;  // or anything else the window does
    };
    void add(Event event);
    void schedule();

    LogWriter write_log_;
    std::mutex mutex_;
    std::vector<Event> pending_;
    bool scheduled_ = false;
    bool flushing_ = false;
    bool added_while_flushing_ = false;  // a window-thread report the flush must take
    QTimer timer_;
    QElapsedTimer since_flush_;
};
