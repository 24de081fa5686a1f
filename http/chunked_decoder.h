#pragma once
// Decoder of the chunked transfer coding as a push state machine: the exchange hands
// it whatever bytes arrived, in any split, and gets back how many it consumed and
// where the next piece of body data lies in them. It never reads a socket and never
// copies body data. One decoder serves one body; one thread at a time.
#include <cstddef>
#include <cstdint>

class ChunkedDecoder {
public:
    enum class State {
        SizeLine,  // collecting a chunk-size line up to its CR LF
        Data,      // passing on the bytes of the current chunk
        DataEnd,   // skipping the two bytes that follow a chunk's data (not examined)
        Trailer,   // after the last-chunk line, up to the empty line that ends the body
        Done,      // the body is complete; later bytes are left unconsumed
        Failed,    // the body cannot be decoded; failure() says why
    };
    enum class Failure {
        None,
        BadSizeLine,      // not 1 to 16 hex digits, optionally followed by ";" and an extension
        TooLarge,         // the chunks would exceed the body ceiling
        SizeLineTooLong,  // no CR LF within kLineLimit bytes of a size line
        TrailerTooLong,   // no end of the trailer within kLineLimit bytes
    };
    // What one call consumed; `data` (inside the input, or null) holds body bytes.
    struct Step {
        std::size_t consumed;
        const char* data;
        std::size_t dataLength;
    };

    static constexpr int kLineLimit = 8192;

    explicit ChunkedDecoder(int64_t ceiling) : ceiling_(ceiling) {}

    // Consumes input until it yields a piece of data, runs out, or the state becomes
    // Done or Failed. Call again with the unconsumed rest.
    Step step(const char* input, std::size_t length);

    State state() const { return state_; }
    Failure failure() const { return failure_; }
    // Size read from the last size line.
    uint64_t chunkSize() const { return chunkSize_; }
    // The size line that failed (BadSizeLine), without its CR LF.
    const char* sizeLine() const { return line_; }
    // Data bytes passed on so far.
    int64_t dataTotal() const { return dataTotal_; }
    // Bytes held of an unfinished size line, or of the trailer.
    int pendingBytes() const { return state_ == State::Trailer ? trailerLength_ : lineLength_; }

private:
    void takeSizeLineByte(char byte);
    void takeTrailerByte(char byte);
    void fail(Failure failure);

    int64_t ceiling_;
    State state_ = State::SizeLine;
    Failure failure_ = Failure::None;
    uint64_t chunkSize_ = 0;
    int64_t dataTotal_ = 0;
    int64_t dataLeft_ = 0;  // of the current chunk
    int skipLeft_ = 0;      // DataEnd
    int trailerLength_ = 0;
    uint32_t trailerLast4_ = 0;  // the last four trailer bytes, newest lowest
    int lineLength_ = 0;
    char line_[kLineLimit + 1];
};
