/*
 * Keeps the body in one std::string: body_.size() is the room made so far and used_ the bytes
 * received, so area hands out the space past used_ and commit counts what the reader put there.
 * finish trims the string to used_ before take_body moves it out.
 */
#include "http/memory_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

bool MemorySink::make_room(std::size_t total, ExchangeError* error) {
    // Room never shrinks here; new bytes are zero-filled by resize, and a reservation from expect
    // lets the growth stay in place.
    if (total <= body_.size()) return true;
    try {
        body_.resize(total);
        return true;
    } catch (const std::exception&) {
        *error = ExchangeError::of(SinkFailure::OutOfMemory,
                                   out_of_memory_text(static_cast<long long>(total)));
        return false;
    }
}

bool MemorySink::expect(int64_t length, ExchangeError* error) {
    try {
        // A known length reserves one byte more (1000 reserves 1001); -1 reserves
        // unknown_length_reserve_.
        body_.reserve(length >= 0 ? static_cast<std::size_t>(length) + 1 : unknown_length_reserve_);
        return true;
    } catch (const std::exception&) {
        *error = ExchangeError::of(
            SinkFailure::OutOfMemory,
            out_of_memory_text(length >= 0 ? length + 1
                                           : static_cast<long long>(unknown_length_reserve_)));
        return false;
    }
}

char* MemorySink::area(std::size_t* want, ExchangeError* error) {
    // On success at least *want writable bytes follow the returned pointer.
    if (!make_room(used_ + *want, error)) return nullptr;
    return body_.data() + used_;
}

bool MemorySink::commit(std::size_t count, ExchangeError*) {
    used_ += count;
    return true;
}

bool MemorySink::append(const char* data, std::size_t count, ExchangeError* error) {
    if (count == 0) return true;
    if (used_ + count > body_.size()) {
        // Chunked bodies grow by doubling, so many small chunks stay linear.
        std::size_t target = std::max(used_ + count, body_.size() * 2);
        // If doubling cannot be had, the exact size is tried before giving up: with 8 bytes made,
        // 6 used and 3 arriving, the target is 16, then 9.
        if (!make_room(target, error) && !make_room(used_ + count, error)) return false;
    }
    std::memcpy(body_.data() + used_, data, count);
    used_ += count;
    return true;
}

bool MemorySink::finish(ExchangeError*) {
    body_.resize(used_);
    // Hand back the unused part of a large reservation (only a small body is copied).
    if (body_.capacity() > 2 * used_ + 4096) body_.shrink_to_fit();
    return true;
}

void MemorySink::discard() {
    // Assigning a fresh string releases the buffer, which clear() would keep.
    body_ = std::string();
    used_ = 0;
}
