/*
 * Keeps one HTTP/2 session's admission state behind a mutex, with capacity, suspicion and ping
 * requests held in atomics readable without it. Exchange threads call admit() to count a stream,
 * hand_request() to queue its written request, and stream_gone() or stop_reading() to queue
 * resets; the I/O thread drains both queues with take_turn() and reports frames, GOAWAY,
 * termination and the server's stream limit. The per-connection counter, shared with other
 * sessions, is lowered to the streams served before a GOAWAY and doubled when a session completes
 * its whole budget without one.
 */
#include "http/h2_admission.h"

#include <algorithm>
#include <utility>

#include "http/h2_session.h"
#include "http/h2_stream_state.h"

// A max_streams below 1 becomes 1. The budget is read from the shared counter once, so later
// changes reach only sessions made afterwards; capacity starts at kH2StreamsBeforeSettings, capped
// by max_streams.
H2Admission::H2Admission(int max_streams, std::shared_ptr<std::atomic<int>> per_connection)
    : max_streams_(std::max(1, max_streams)),
      per_connection_(std::move(per_connection)),
      budget_(per_connection_ != nullptr ? per_connection_->load() : 0) {
    server_limit(kH2StreamsBeforeSettings);
}

bool H2Admission::admit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!takes_ || closing_ || terminated_ || suspect_.load()) return false;
    ++live_;
    // A host that cuts its connections after a few streams gets no more on one.
    if (budget_ > 0 && ++opened_ >= budget_) takes_ = false;
    return true;
}

bool H2Admission::takes_streams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return takes_ && !closing_ && !terminated_ && !suspect_.load();
}

int H2Admission::live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

void H2Admission::close_when_idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
}

bool H2Admission::hand_request(const std::shared_ptr<H2StreamState>& state,
                               std::vector<H2Field> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the admission lock that terminate() also takes, so a request handed after
    // terminate() is ended as refused instead of queued.
    std::lock_guard<std::mutex> stream_lock(state->mutex);
    if (terminated_) {
        end_stream(*state, H2StreamEnd::Unprocessed, H2Cause::Refused);
        return false;
    }
    state->request = std::move(fields);
    state->written = true;
    to_submit_.push_back(state);
    return true;
}

bool H2Admission::stream_gone(const std::shared_ptr<H2StreamState>& reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    --live_;
    if (reset != nullptr) to_reset_.push_back(reset);
    // True tells the caller to wake the I/O thread, for a queued reset or when the last stream
    // object has gone.
    return reset != nullptr || live_ == 0;
}

void H2Admission::stop_reading(const std::shared_ptr<H2StreamState>& reset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reset != nullptr) to_reset_.push_back(reset);
    closing_ = true;
}

void H2Admission::suspect() {
    // ping_due_ stays set until the I/O thread's ping_asked() takes it; suspect_ is cleared by
    // alive().
    suspect_.store(true);
    ping_due_.store(true);
}

void H2Admission::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
}

H2Admission::Turn H2Admission::take_turn(bool no_streams) {
    Turn turn;
    std::lock_guard<std::mutex> lock(mutex_);
    turn.to_submit.swap(to_submit_);
    turn.to_reset.swap(to_reset_);
    turn.stop = stop_;
    turn.closing = closing_;
    turn.takes = takes_;
    // Idle only when no stream objects remain, the session has no open streams and nothing was
    // just queued for submission.
    turn.idle = live_ == 0 && no_streams && turn.to_submit.empty();
    return turn;
}

void H2Admission::alive() {
    // Loading first avoids a store on every frame while the session is not suspect.
    if (suspect_.load(std::memory_order_relaxed)) suspect_.store(false);
}

bool H2Admission::ping_asked() {
    // exchange clears the flag as it reads it, so each suspect() makes at most one call return
    // true.
    return ping_due_.exchange(false);
}

void H2Admission::refuse_new() {
    std::lock_guard<std::mutex> lock(mutex_);
    takes_ = false;
}

void H2Admission::terminate() {
    std::lock_guard<std::mutex> lock(mutex_);
    takes_ = false;
    terminated_ = true;
}

std::vector<std::shared_ptr<H2StreamState>> H2Admission::take_unsent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(to_submit_, {});
}

void H2Admission::server_limit(uint32_t streams) {
    // Example: a server allowing 100 streams with max_streams 10 gives capacity 10.
    capacity_.store(
        static_cast<int>(std::min<uint32_t>(streams, static_cast<uint32_t>(max_streams_))));
}

void H2Admission::completed(int completed, bool no_goaway) {
    // Only a session that completed exactly its budget with no GOAWAY doubles it; if two such
    // sessions report, the second compare-exchange fails against the doubled value, so the limit
    // doubles once.
    if (per_connection_ == nullptr || completed != budget_ || !no_goaway) return;
    int known = budget_;
    per_connection_->compare_exchange_strong(known, budget_ * 2);
}

void H2Admission::served_before_goaway(int served) {
    if (per_connection_ == nullptr) return;
    int known = per_connection_->load();
    // Lowers the shared value to served when it is unset or higher; a failed exchange reloads
    // known and the condition is checked again. Example: 0 then served 5 sets 5; a later served 8
    // leaves 5.
    while ((known == 0 || served < known) &&
           !per_connection_->compare_exchange_weak(known, served)) {
    }
}
