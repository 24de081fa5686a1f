// The exchange engine reading a response from a byte stream, into memory and into a file.
// Byte 0: how the stream hands the bytes over (0: all at once, else pieces of that many,
// coarser for long inputs);
// byte 1: bit 0 keep-alive, bit 1 the stream ends with a failed read (a time-out) instead
// of the peer closing, bits 2-5 all 0: the exchange into a file runs too (one input in 16
// at random: a file costs far more than the exchange, so most inputs run in memory only
// and a long run reaches millions). The rest is what the server sends.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/picture_stage.h"
#include "http/exchange_engine.h"
#include "http/file_sink.h"
#include "http/http_default.h"
#include "http/memory_sink.h"
#include "http/memory_stream.h"

namespace {

const char kRequest[] = "GET /x/y.jpg HTTP/1.1\r\nHost: h\r\n\r\n";
const char kUrl[] = "http://h/x/y.jpg";
// A body without length reserves this much instead of 10 MB: under AddressSanitizer a
// fresh 10 MB costs milliseconds of page faults on every input.
constexpr std::size_t kFuzzReserve = 65536;

MemoryStream make_stream(const std::string& bytes, std::size_t piece, bool timed_out) {
    std::vector<std::string> pieces;
    // At most about 512 pieces: finer splits of long inputs only slow the search down.
    if (piece == 0 || bytes.size() / piece > 512)
        piece = piece == 0 ? bytes.size() : bytes.size() / 512 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        pieces.push_back(bytes.substr(at, piece));
    return MemoryStream(std::move(pieces), timed_out ? -1 : 0, timed_out ? EAGAIN : 0);
}

// What holds for either sink.
void check_outcome(const ExchangeOutcome& outcome, const MemoryStream& stream, int64_t body_size) {
    FUZZ_CHECK(stream.written() == kRequest);
    switch (outcome.end) {
        case ExchangeEnd::Complete: {
            FUZZ_CHECK(outcome.head.has_value());
            const char* head = outcome.head->c_str();
            FUZZ_CHECK(text_starts_with_nocase(head, "HTTP/1.1 200") ||
                       text_starts_with_nocase(head, "HTTP/1.0 200"));
            FUZZ_CHECK(outcome.header.statusCode == 200);
            FUZZ_CHECK(outcome.header.contentEncoding.empty());
            FUZZ_CHECK(outcome.header.contentLengthValid);
            FUZZ_CHECK(outcome.header.isChunked ? outcome.header.transferEncoding.size() == 7
                                                : outcome.header.transferEncoding.empty());
            FUZZ_CHECK(body_size <= kBodyCeiling);
            if (!outcome.header.isChunked && outcome.header.contentLength != -1) {
                FUZZ_CHECK(body_size == outcome.header.contentLength);
            }
            break;
        }
        case ExchangeEnd::Redirect:
            FUZZ_CHECK(!outcome.reusable);
            FUZZ_CHECK(outcome.header.statusCode / 100 == 3);
            FUZZ_CHECK(!outcome.header.location.empty());
            FUZZ_CHECK(outcome.header.location.size() <= kLocationMax);
            break;
        case ExchangeEnd::Failed:
            FUZZ_CHECK(outcome.error.failure != HttpFailure::None ||
                       outcome.error.sink != SinkFailure::None);
            FUZZ_CHECK(!outcome.error.text.empty());
            // Only an empty picture fails on a connection that could go on.
            FUZZ_CHECK(!outcome.reusable || outcome.error.failure == HttpFailure::EmptyBody);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static PictureStage stage("zelvo-fuzz-exchange");
    const std::size_t piece = data[0];
    const int keepAlive = data[1] & 1;
    const bool timed_out = (data[1] & 2) != 0;
    const bool into_file = (data[1] & 0x3C) == 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    MemoryStream memory_stream = make_stream(bytes, piece, timed_out);
    MemorySink memory(kFuzzReserve);
    ExchangeOutcome in_memory =
        exchange_run(memory_stream, kRequest, kUrl, keepAlive, kMemoryExchange, memory);
    std::string body = memory.take_body();
    check_outcome(in_memory, memory_stream, static_cast<int64_t>(body.size()));

    // However the bytes were split, a body read completely is the same body.
    MemoryStream whole_stream = make_stream(bytes, 0, timed_out);
    MemorySink whole(kFuzzReserve);
    if (exchange_run(whole_stream, kRequest, kUrl, keepAlive, kMemoryExchange, whole).end ==
            ExchangeEnd::Complete &&
        in_memory.end == ExchangeEnd::Complete) {
        FUZZ_CHECK(whole.take_body() == body);
    }

    if (!into_file) return 0;
    MemoryStream file_stream = make_stream(bytes, piece, timed_out);
    ExchangeOutcome in_file;
    std::string temporary;
    int64_t written = 0;
    {
        FileSink file(stage.target, static_cast<std::size_t>(kFileExchange.bodyReadSize));
        in_file = exchange_run(file_stream, kRequest, kUrl, keepAlive, kFileExchange, file);
        written = file.size();
        temporary = file.temporary_path();
    }
    check_outcome(in_file, file_stream, written);
    // A failed or redirected download leaves nothing behind; a complete one the whole body.
    FUZZ_CHECK(temporary.empty());
    if (in_file.end == ExchangeEnd::Complete) {
        std::string saved;
        FUZZ_CHECK(read_whole(stage.target, &saved));
        FUZZ_CHECK(static_cast<int64_t>(saved.size()) == written);
        FUZZ_CHECK(folder_entries(stage.folder) == 1);
        if (in_memory.end == ExchangeEnd::Complete) FUZZ_CHECK(saved == body);
        std::remove(stage.target.c_str());
    } else {
        FUZZ_CHECK(folder_entries(stage.folder) == 0);
    }
    return 0;
}
