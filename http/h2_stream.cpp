// An exchange's side of an HTTP/2 stream: its request handed to the session's I/O thread,
// its answer read under the stream's own lock as the I/O thread fills it.
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstdint>

#include "http/h2_admission.h"
#include "http/h2_session.h"
#include "http/h2_stream_state.h"
#include "http/transfer_cancel.h"

namespace {

// How often a waiting read looks at the cancellation of its thread.
constexpr auto kCancelCheck = std::chrono::milliseconds(100);
// A reader wakes the I/O thread to give room back to its stream's window once this much
// waits; nghttp2 sends the WINDOW_UPDATE at half the window.
constexpr std::size_t kWindowReturnAt = kH2StreamWindow / 4;

}  // namespace

std::string h2_fate_text(const H2Fate& fate) {
    const std::string code = nghttp2_http2_strerror(fate.code);
    switch (fate.cause) {
        case H2Cause::None:
            return {};
        case H2Cause::Reset:
            return ", HTTP/2: 服务器重置了流 (" + code + ")";
        case H2Cause::Refused:
            return ", HTTP/2: 服务器没有处理请求 (GOAWAY/" + code + ")";
        case H2Cause::TimedOut:
            return ", HTTP/2: 超时, 连接没有回应";
        case H2Cause::ProtocolError:
            return ", HTTP/2: 协议错误 (" + code + ")";
        case H2Cause::MalformedField:
            return ", HTTP/2: 响应头有无效的字段";
        case H2Cause::BrokeConnection:
            return ", HTTP/2: 协议错误, 连接中断";
        case H2Cause::ConnectionError:
            return ", HTTP/2: 连接因别的流的协议错误而中断";
        case H2Cause::ConnectionLost:
            return ", HTTP/2: 连接断开";
        case H2Cause::Cancelled:
            return ", HTTP/2: 已取消";
    }
    return {};
}

H2Stream::H2Stream(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

H2Stream::~H2Stream() {
    const bool reset = give_up(*state_);
    // Their room goes back to the connection's window: no reader will take them.
    session_->news().abandoned += untaken_body(*state_);
    // The I/O thread is woken only when it has something to do.
    if (session_->admission().stream_gone(reset ? state_ : nullptr)) session_->wake();
}

void H2Stream::stop_now() {
    // Stopping: the stream is reset now; the connection closes once it is idle.
    const bool reset = give_up(*state_);
    session_->admission().stop_reading(reset ? state_ : nullptr);
    session_->wake();
    errno = ECONNRESET;
}

H2StreamEnd H2Stream::end() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->end;
}

H2Fate H2Stream::fate() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->fate;
}

int H2Stream::write(const char* data, int length) {
    std::vector<H2Field> fields;
    if (state_->written || !h2_request_fields(std::string_view(data, length), &fields)) {
        errno = EINVAL;
        return -1;
    }
    if (!session_->admission().hand_request(state_, std::move(fields))) {
        errno = EPIPE;
        return -1;
    }
    session_->wake();
    // The request is sent once its HEADERS went out: nghttp2 holds it back while the
    // server's limit of streams is reached, and the exchange's clock must not run then.
    H2StreamState& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.sent_ms == 0 && state.end == H2StreamEnd::Open) {
        if (transfer_cancel_aborts()) {
            lock.unlock();
            stop_now();
            return -1;
        }
        state.reader_waits = true;
        state.reader_wants = SIZE_MAX;
        state.wake.wait_for(lock, kCancelCheck);
        state.reader_waits = false;
    }
    if (state.sent_ms > 0) return length;
    errno = state.read_error;
    return -1;
}

int H2Stream::read(char* buffer, int capacity) {
    H2StreamState& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    const long long started_ms = h2_monotonic_ms();
    // Body bytes handed to the exchange: their room goes back to the stream's window.
    auto delivered = [&](std::size_t n, std::size_t body) {
        state.body_delivered += static_cast<int64_t>(body);
        if (body > 0) {
            // The I/O thread gives the room back on its next turn; it is woken only once
            // the room waiting is large enough to matter for the stream's window.
            state.unconsumed += body;
            const bool wake = state.unconsumed >= kWindowReturnAt;
            lock.unlock();
            session_->news().consume_due.store(true);
            if (wake) session_->wake();
        }
        return static_cast<int>(n);
    };
    for (;;) {
        const std::size_t ready = readable(state);
        if (ready > 0) {
            const std::size_t n = std::min(ready, static_cast<std::size_t>(capacity));
            state.data.take(buffer, n);
            const std::size_t head = std::min(n, state.head_left);
            state.head_left -= head;
            return delivered(n, n - head);
        }
        if (state.end == H2StreamEnd::Complete) return 0;
        if (state.end != H2StreamEnd::Open) {
            errno = state.read_error;
            return -1;
        }
        if (transfer_cancel_aborts()) {
            lock.unlock();
            stop_now();
            return -1;
        }
        // The clock runs from the request's going out: nghttp2 may hold it back for the
        // server's limit of streams.
        const long long quiet_since = std::max({started_ms, state.last_arrival_ms, state.sent_ms});
        if (state.sent_ms > 0 && h2_monotonic_ms() - quiet_since >= session_->io_timeout_ms()) {
            // Still open: giving the stream up resets it.
            state.fate = {H2Cause::TimedOut, 0};
            lock.unlock();
            session_->admission().suspect();
            session_->wake();
            errno = EAGAIN;
            return -1;
        }
        state.reader_waits = true;
        state.reader_wants = static_cast<std::size_t>(capacity);
        const bool direct = state.head_final && state.head_left == 0 && state.data.size() == 0;
        state.reader_buffer = direct ? buffer : nullptr;
        state.wake.wait_for(lock, kCancelCheck);
        state.reader_waits = false;
        state.reader_buffer = nullptr;
        const std::size_t filled = std::exchange(state.reader_filled, 0);
        if (filled > 0) return delivered(filled, filled);
    }
}
