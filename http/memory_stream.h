#pragma once
// A Stream over bytes held in memory, for tests and fuzzers: each read returns at most
// the next scripted piece, so a test decides exactly how the bytes arrive. What the
// exchange writes is kept.
#include <cstddef>
#include <string>
#include <vector>

#include "http/stream.h"

class MemoryStream final : public Stream {
public:
    // After the last piece every read returns end_result (0: the peer closed; -1 with
    // errno end_errno: a failed read or time-out).
    explicit MemoryStream(std::vector<std::string> pieces, int end_result = 0, int end_errno = 0);
    // `bytes` cut into pieces of `piece_size` bytes (0: one piece).
    static MemoryStream split(const std::string& bytes, std::size_t piece_size);

    int read(char* buffer, int capacity) override;
    int write(const char* data, int length) override;

    // Makes every later write fail.
    void refuse_writes() { refuse_writes_ = true; }
    const std::string& written() const { return written_; }
    // Bytes of the pieces not read yet.
    std::size_t unread() const;
    int reads() const { return reads_; }

private:
    std::vector<std::string> pieces_;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;  // within pieces_[piece_]
    int end_result_;
    int end_errno_;
    bool refuse_writes_ = false;
    std::string written_;
    int reads_ = 0;
};
