#pragma once
// Where an HTTP/2 session's streams keep the bytes that came for their exchanges until
// those read them: blocks of a pool the session shares, so that a block read to its end
// comes back for the next bytes rather than to the allocator (freeing on one thread what
// another allocated makes the allocator give the pages back and fault them in again,
// thousands of times a run). The caller locks: the pool has its own lock, a queue is
// under its stream's.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class BlockPool {
public:
    static constexpr std::size_t kBlock = 32768;

    std::string take();
    void give(std::string block);

private:
    // At most this many blocks wait (4 MB): the bytes of a run's busiest moment, not more.
    static constexpr std::size_t kKept = 128;
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

// Bytes waiting for a stream's exchange, in blocks of the session's pool: appending never
// moves what is already there, and reading drops whole blocks from the front.
class ByteQueue {
public:
    explicit ByteQueue(BlockPool& pool) : pool_(pool) {}
    ~ByteQueue();
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    void append(const char* bytes, std::size_t n);
    std::size_t size() const { return size_; }
    // Moves up to n bytes into `out`; returns how many.
    std::size_t take(char* out, std::size_t n);

private:
    BlockPool& pool_;
    std::deque<std::string> blocks_;
    std::size_t front_offset_ = 0;
    std::size_t size_ = 0;
};
