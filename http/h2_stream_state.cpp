/*
 * Implements the rules over one stream's shared state: ending a stream only once, how much of the
 * queued head and body a reader may take, copying DATA straight into a waiting reader, and what
 * giving up leaves. give_up and untaken_body take the stream's lock themselves, so they must be
 * called without it; the others expect it held.
 */
#include "http/h2_stream_state.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <utility>

long long h2_monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void end_stream(H2StreamState& state, H2StreamEnd end, H2Cause cause, uint32_t code,
                int read_error) {
    // Only the first end counts, so a later failure never overwrites a completion or an earlier
    // fate.
    if (state.end != H2StreamEnd::Open) return;
    state.end = end;
    state.fate = {cause, code};
    state.read_error = read_error;
}

std::size_t readable(const H2StreamState& state) {
    const std::size_t waiting = state.data.size();
    if (state.end == H2StreamEnd::Complete || !state.head_final || state.content_length < 0) {
        return waiting;
    }
    // With an empty body the head's last byte waits for Complete: head_left 100 makes 99 readable.
    if (state.content_length == 0) return state.head_left > 0 ? state.head_left - 1 : 0;
    const int64_t body_waiting = static_cast<int64_t>(waiting - state.head_left);
    // Example: content_length 1000, 990 delivered and 20 body bytes queued give allowed 9, so one
    // byte stays back.
    const int64_t allowed = std::max<int64_t>(0, state.content_length - state.body_delivered - 1);
    return state.head_left + static_cast<std::size_t>(std::min(body_waiting, allowed));
}

std::size_t into_reader(H2StreamState& state, const char* data, std::size_t len) {
    // Bytes go direct only while the queue is empty, or they would pass ahead of bytes queued
    // earlier.
    if (state.reader_buffer == nullptr || state.data.size() > 0) return 0;
    std::size_t room = state.reader_wants - state.reader_filled;
    if (state.content_length >= 0) {
        const int64_t left = state.content_length - state.body_delivered -
                             static_cast<int64_t>(state.reader_filled) - 1;
        room = std::min<std::size_t>(room, static_cast<std::size_t>(std::max<int64_t>(0, left)));
    }
    const std::size_t n = std::min(len, room);
    std::memcpy(state.reader_buffer + state.reader_filled, data, n);
    state.reader_filled += n;
    return n;
}

bool give_up(H2StreamState& state) {
    std::lock_guard<std::mutex> stream_lock(state.mutex);
    if (state.end != H2StreamEnd::Open) return false;
    end_stream(state, H2StreamEnd::Failed, H2Cause::Cancelled);
    return state.written;
}

std::size_t untaken_body(H2StreamState& state) {
    std::lock_guard<std::mutex> stream_lock(state.mutex);
    // The queue less its unread head, plus bytes read but not yet given back; unconsumed is zeroed
    // so those are counted once.
    return state.data.size() - state.head_left + std::exchange(state.unconsumed, 0);
}
