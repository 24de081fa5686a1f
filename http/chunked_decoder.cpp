/*
 * Runs the chunked state machine. step walks the input byte by byte through size lines, chunk
 * separators and the trailer, and stops as soon as it can hand back a stretch of chunk data as a
 * pointer into the input. A size line is gathered in line_ and parsed at its CR LF; a zero size
 * switches to the trailer, which is only scanned for its end. All failures go through fail, after
 * which later calls consume nothing.
 */
#include "http/chunked_decoder.h"

#include <algorithm>

#include "http/url.h"

ChunkedDecoder::Step ChunkedDecoder::step(const char* input, std::size_t length) {
    std::size_t used = 0;
    while (used < length) {
        switch (state_) {
            case State::Data: {
                // Takes whichever is less, the rest of the chunk or the rest of the input. For
                // example, with 10 left and 4 bytes given, it passes 4 and stays in Data with 6
                // left.
                std::size_t take = static_cast<std::size_t>(
                    std::min<int64_t>(dataLeft_, static_cast<int64_t>(length - used)));
                dataLeft_ -= static_cast<int64_t>(take);
                dataTotal_ += static_cast<int64_t>(take);
                if (dataLeft_ == 0) {
                    state_ = State::DataEnd;
                    skipLeft_ = 2;
                }
                // Returns with the data at once; any bytes after it wait for the next call.
                return Step{used + take, input + used, take};
            }
            case State::DataEnd:
                ++used;
                if (--skipLeft_ == 0) {
                    state_ = State::SizeLine;
                    lineLength_ = 0;
                }
                break;
            case State::SizeLine:
                takeSizeLineByte(input[used++]);
                break;
            case State::Trailer:
                takeTrailerByte(input[used++]);
                break;
            case State::Done:
            case State::Failed:
                // Nothing more is consumed, so bytes after the body's end stay with the caller.
                return Step{used, nullptr, 0};
        }
    }
    return Step{used, nullptr, 0};
}

namespace {

// A chunk-size line: 1 to 16 hex digits, then nothing, or spaces or tabs and ";"
// with an extension (ignored). Anything else is refused, never read as 0.
bool parse_size_line(const char* line, uint64_t* size) {
    constexpr int kMaxDigits = 16;  // 64 bits
    uint64_t value = 0;
    int digits = 0;
    // Reads digits until hex_digit returns a negative value. A 17th digit refuses the line, so 16
    // digits of 4 bits each never overflow value.
    for (int digit; (digit = hex_digit(line[digits])) >= 0; ++digits) {
        if (digits == kMaxDigits) return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (digits == 0) return false;
    const char* rest = line + digits;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest != '\0' && *rest != ';') return false;
    // "1a" and "1a ;x" pass, but "1a " (blanks and no ";") is refused.
    if (*rest == '\0' && rest != line + digits) return false;  // white space, no extension
    *size = value;
    return true;
}

}  // namespace

void ChunkedDecoder::takeSizeLineByte(char byte) {
    // Only CR LF ends a size line; a bare LF is stored as an ordinary byte of it.
    if (byte == '\n' && lineLength_ > 0 && line_[lineLength_ - 1] == '\r') {
        // Overwrites the CR, so sizeLine reports the line without its CR LF.
        line_[lineLength_ - 1] = '\0';
        lineLength_ = 0;
        if (!parse_size_line(line_, &chunkSize_)) {
            fail(Failure::BadSizeLine);
        } else if (chunkSize_ == 0) {
            state_ = State::Trailer;
            trailerLength_ = 0;
            trailerLast4_ = 0;
        } else if (chunkSize_ > static_cast<uint64_t>(ceiling_ - dataTotal_)) {
            fail(Failure::TooLarge);
        } else {
            dataLeft_ = static_cast<int64_t>(chunkSize_);
            state_ = State::Data;
        }
        return;
    }
    // line_ has kLineLimit + 1 bytes and the line fails once it holds kLineLimit, so the closing
    // NUL always fits.
    line_[lineLength_++] = byte;
    line_[lineLength_] = '\0';
    if (lineLength_ >= kLineLimit) fail(Failure::SizeLineTooLong);
}

void ChunkedDecoder::takeTrailerByte(char byte) {
    ++trailerLength_;
    trailerLast4_ = (trailerLast4_ << 8) | static_cast<unsigned char>(byte);
    // CR LF as the first two trailer bytes is an empty trailer. Otherwise the body ends at the
    // first CR LF CR LF.
    bool bare_end = trailerLength_ == 2 && (trailerLast4_ & 0xFFFF) == 0x0D0A;
    bool end_after_fields = trailerLength_ >= 4 && trailerLast4_ == 0x0D0A0D0A;
    if (bare_end || end_after_fields) {
        state_ = State::Done;
    } else if (trailerLength_ >= kLineLimit) {
        fail(Failure::TrailerTooLong);
    }
}

void ChunkedDecoder::fail(Failure failure) {
    state_ = State::Failed;
    failure_ = failure;
}
