/*
 * Implements the pool and the queue. take() hands out a spare block, or a fresh one with room for
 * kBlock bytes, and give() empties a block and keeps it while fewer than kKept wait. A ByteQueue
 * fills blocks at its back and gives each full block back to the pool once it has been read to its
 * end.
 */
#include "http/h2_stream_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::string BlockPool::take() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            std::string block = std::move(spare_.back());
            spare_.pop_back();
            return block;
        }
    }
    std::string block;
    block.reserve(kBlock);
    return block;
}

void BlockPool::give(std::string block) {
    block.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    // Beyond kKept the emptied block is dropped here, and its memory goes back to the allocator.
    if (spare_.size() < kKept) spare_.push_back(std::move(block));
}

ByteQueue::~ByteQueue() {
    for (std::string& block : blocks_) pool_.give(std::move(block));
}

void ByteQueue::append(const char* bytes, std::size_t n) {
    size_ += n;
    while (n > 0) {
        // A new block starts only once the back one is full, so every block but the last holds
        // exactly kBlock bytes.
        if (blocks_.empty() || blocks_.back().size() == BlockPool::kBlock) {
            blocks_.push_back(pool_.take());
        }
        std::string& back = blocks_.back();
        const std::size_t part = std::min(n, BlockPool::kBlock - back.size());
        back.append(bytes, part);
        bytes += part;
        n -= part;
    }
}

std::size_t ByteQueue::take(char* out, std::size_t n) {
    std::size_t taken = 0;
    while (taken < n && !blocks_.empty()) {
        std::string& front = blocks_.front();
        const std::size_t part = std::min(n - taken, front.size() - front_offset_);
        std::memcpy(out + taken, front.data() + front_offset_, part);
        taken += part;
        front_offset_ += part;
        // A front block shorter than kBlock is also the back block, the one still being appended
        // to, so it stays even when read to its end; front_offset_ then points past its bytes for
        // the next take.
        if (front_offset_ < front.size() || front.size() < BlockPool::kBlock) break;
        front_offset_ = 0;
        pool_.give(std::move(front));
        blocks_.pop_front();
    }
    size_ -= taken;
    return taken;
}
