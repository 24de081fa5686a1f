/*
 * Replays a list of pieces: piece_ and offset_ mark the read position, a read never crosses from
 * one piece into the next, and once all are used each read returns the scripted end.
 */
#include "http/memory_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

MemoryStream::MemoryStream(std::vector<std::string> pieces, int end_result, int end_errno)
    : pieces_(std::move(pieces)), end_result_(end_result), end_errno_(end_errno) {}

MemoryStream MemoryStream::split(const std::string& bytes, std::size_t piece_size) {
    std::vector<std::string> pieces;
    // With piece_size 0 the whole text is one piece; an empty text gives no pieces, so the first
    // read already returns the end.
    if (piece_size == 0) piece_size = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
        pieces.push_back(bytes.substr(at, piece_size));
    }
    return MemoryStream(std::move(pieces));
}

int MemoryStream::read(char* buffer, int capacity) {
    ++reads_;
    // Skips used and empty pieces, so an empty piece never yields a 0 that would read as the peer
    // closing.
    while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
        ++piece_;
        offset_ = 0;
    }
    if (piece_ == pieces_.size() || capacity <= 0) {
        if (end_result_ < 0) errno = end_errno_;
        // A capacity of 0 or less returns 0 and consumes nothing, even before the end.
        return capacity <= 0 ? 0 : end_result_;
    }
    const std::string& piece = pieces_[piece_];
    // Example: a 10-byte piece with 4 already read and capacity 100 returns 6.
    std::size_t count = std::min(piece.size() - offset_, static_cast<std::size_t>(capacity));
    std::memcpy(buffer, piece.data() + offset_, count);
    offset_ += count;
    return static_cast<int>(count);
}

int MemoryStream::write(const char* data, int length) {
    if (refuse_writes_) return -1;
    written_.append(data, static_cast<std::size_t>(length));
    return length;
}

std::size_t MemoryStream::unread() const {
    std::size_t left = 0;
    for (std::size_t i = piece_; i < pieces_.size(); ++i) left += pieces_[i].size();
    // The bytes already taken from the current piece are subtracted; past the last piece nothing
    // is left.
    return left - (piece_ < pieces_.size() ? offset_ : 0);
}
