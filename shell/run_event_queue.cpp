#include "shell/run_event_queue.h"

#include <QThread>

namespace {

constexpr int kFlushIntervalMs = 1000 / RunEventQueue::kFlushesPerSecond;

}  // namespace

RunEventQueue::RunEventQueue(LogWriter write_log, QObject* parent)
    : QObject(parent), write_log_(std::move(write_log)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
    since_flush_.start();
}

void RunEventQueue::post_log(std::string line) {
    add({std::move(line), {}});
}

void RunEventQueue::post(std::function<void()> action) {
    add({{}, std::move(action)});
}

void RunEventQueue::add(Event event) {
    const bool here = QThread::currentThread() == thread();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(event));
        if (!here && !scheduled_) wake = scheduled_ = true;
    }
    // On the window thread the report is due now; one made during a flush is taken
    // by that flush, after the reports before it.
    if (here && flushing_) added_while_flushing_ = true;
    if (here && !flushing_) flush();
    if (wake)
        QMetaObject::invokeMethod(
            this, [this] { schedule(); }, Qt::QueuedConnection);
}

// The first report after a quiet spell shows at once; later ones wait for the interval.
void RunEventQueue::schedule() {
    const qint64 waited = since_flush_.elapsed();
    if (waited >= kFlushIntervalMs) {
        flush();
    } else if (!timer_.isActive()) {
        timer_.start(static_cast<int>(kFlushIntervalMs - waited));
    }
}

// Applies what was queued when it began, and what the window thread adds meanwhile.
// Reports other threads make meanwhile wait for the next flush: a worker that reports
// faster than the window applies would otherwise keep the window in here for the whole
// run, one report at a time, never repainting.
void RunEventQueue::flush() {
    if (flushing_) return;
    flushing_ = true;
    timer_.stop();
    std::vector<Event> batch;
    std::vector<std::string> lines;
    for (bool first = true; first || added_while_flushing_; first = false) {
        added_while_flushing_ = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(pending_);
            scheduled_ = false;
        }
        // The lines of a batch go in at once, after its other reports: the log grows and
        // scrolls once, and nothing shows before the window paints after the flush.
        for (Event& event : batch) {
            if (event.action) {
                event.action();
            } else {
                lines.push_back(std::move(event.line));
            }
        }
        batch.clear();
        if (!lines.empty()) write_log_(lines);
        lines.clear();
    }
    since_flush_.restart();
    flushing_ = false;
}
