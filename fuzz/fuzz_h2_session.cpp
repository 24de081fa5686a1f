// An HTTP/2 session of the client fed a server's frames, with exchanges reading their
// streams into memory and into a file, as the client runs them.
// Byte 0: bits 0-1 the number of streams less one (their ids are 1, 3, 5, 7); bits 2-7
// how the frames are handed over (0: all at once, else pieces of that many bytes).
// Byte 1: 0-3 in its low nibble: stream 1's exchange into a file runs too (one input in
// four); bit 4: after the frames the connection stays open and silent, and the session's
// I/O time-out is short, so that it PINGs and retires itself; bit 5: the exchanges read
// their streams as the frames come (each on a thread of its own), so that what they take
// goes back to the windows while the streams run, rather than once every frame is in.
// The rest is what the server sends after the client's preface and requests, then the
// connection ends.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text_utils.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/picture_stage.h"
#include "http/exchange_engine.h"
#include "http/file_sink.h"
#include "http/h2_session.h"
#include "http/h2_transport.h"
#include "http/http_default.h"
#include "http/memory_sink.h"

namespace {

const char kRequest[] =
    "GET /x/y.jpg HTTP/1.1\r\nAccept: */*\r\nUser-Agent: zelvo\r\nHost: h\r\n\r\n";
const char kUrl[] = "https://h/x/y.jpg";
constexpr int kIoTimeoutMs = 10000;
constexpr int kSilentIoTimeoutMs = 40;
constexpr std::size_t kFuzzReserve = 65536;

// The server: what the client sends is dropped; the frames come once released, in their
// pieces, then the connection ends. They come only after the session's I/O thread has
// sent every request submitted before release(): the thread gathers what it sends and
// then waits, so the second wait it begins after release() follows a gathering that saw
// them all (frames for a stream the client has not opened yet would be a protocol error).
class ServerFrames final : public H2Transport {
public:
    ServerFrames(std::vector<std::string> pieces, bool silent_after)
        : pieces_(std::move(pieces)), silent_after_(silent_after) {}

    int send(const char*, int length) override { return length; }

    int receive(char* buffer, int capacity) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!released_) return 0;
        if (next_ < pieces_.size() && static_cast<int>(pieces_[next_].size()) <= capacity) {
            const std::string& piece = pieces_[next_++];
            std::memcpy(buffer, piece.data(), piece.size());
            return static_cast<int>(piece.size());
        }
        if (silent_after_) return 0;
        ended_ = true;
        changed_.notify_all();
        return -1;
    }

    void wait(bool, int timeout_ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (releasing_ && !released_) {
            released_ = waits_since_release_++ > 0;
            return;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return woken_ || releasing_; });
        woken_ = false;
    }

    void wake() override {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        releasing_ = true;
        changed_.notify_all();
    }

    // True once the connection has ended, within timeout_ms.
    bool wait_ended(int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return ended_; });
    }

private:
    std::vector<std::string> pieces_;
    const bool silent_after_;
    std::size_t next_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool releasing_ = false;
    int waits_since_release_ = 0;
    bool released_ = false;
    bool woken_ = false;
    bool ended_ = false;
};

// A stream whose request went out before the server's frames came: the exchange's write
// of it is already done.
class SubmittedStream final : public Stream {
public:
    explicit SubmittedStream(H2Stream& stream) : stream_(stream) {}
    int read(char* buffer, int capacity) override { return stream_.read(buffer, capacity); }
    int write(const char*, int length) override { return length; }

private:
    H2Stream& stream_;
};

struct Exchanged {
    ExchangeOutcome outcome;
    H2StreamEnd end = H2StreamEnd::Open;
};

std::vector<std::string> split(const std::string& bytes, std::size_t piece) {
    if (piece == 0) piece = bytes.size();
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        pieces.push_back(bytes.substr(at, piece));
    return pieces;
}

// One session over the server's frames: every stream's request goes out first, the
// frames come and the connection ends, then each exchange reads its stream into the sink
// `sink_for` gives it (stream index -> sink).
template <typename SinkFor>
std::vector<Exchanged> run_session(const std::vector<std::string>& pieces, int streams,
                                   bool silent_after, bool read_along,
                                   const ExchangeFlavour& flavour, SinkFor sink_for) {
    auto transport = std::make_unique<ServerFrames>(pieces, silent_after);
    ServerFrames* server = transport.get();
    std::shared_ptr<H2Session> session = H2Session::start(
        std::move(transport), 100, silent_after ? kSilentIoTimeoutMs : kIoTimeoutMs);
    FUZZ_CHECK(session != nullptr);
    std::vector<std::unique_ptr<H2Stream>> opened;
    for (int i = 0; i < streams; ++i) {
        std::unique_ptr<H2Stream> stream = session->open_stream();
        // A silent session may have retired itself already (its time-out is short): no
        // new stream then.
        if (stream == nullptr && silent_after && !session->takes_streams()) break;
        FUZZ_CHECK(stream != nullptr);
        opened.push_back(std::move(stream));
        // A write returns once the request went out; it fails only for a stream that ended
        // before (a silent session may retire itself while the requests are written).
        const bool sent =
            opened.back()->write(kRequest, sizeof kRequest - 1) == sizeof kRequest - 1;
        FUZZ_CHECK(sent || opened.back()->end() != H2StreamEnd::Open);
    }
    const int taken = static_cast<int>(opened.size());
    std::vector<Exchanged> results(opened.size());
    auto exchange = [&](int i) {
        SubmittedStream stream(*opened[i]);
        results[i].outcome = exchange_run(stream, kRequest, kUrl, 1, flavour, sink_for(i));
        results[i].end = opened[i]->end();
    };
    if (read_along) {
        std::vector<std::thread> readers;
        for (int i = 0; i < taken; ++i) readers.emplace_back(exchange, i);
        server->release();
        for (std::thread& reader : readers) reader.join();
        return results;
    }
    server->release();
    // The session is done with the frames when the connection has ended, or when it
    // stopped reading before (a connection error it answers with GOAWAY) and so gave
    // every stream its end.
    auto all_ended = [&opened] {
        for (const auto& stream : opened) {
            if (stream->end() == H2StreamEnd::Open) return false;
        }
        return true;
    };
    while (!server->wait_ended(1) && !all_ended()) {
    }
    for (int i = 0; i < taken; ++i) exchange(i);
    return results;
}

// What holds for either sink.
void check(const Exchanged& exchanged, int64_t body_size) {
    const ExchangeOutcome& outcome = exchanged.outcome;
    switch (outcome.end) {
        case ExchangeEnd::Complete:
            // Only a stream that ended cleanly gives a complete picture.
            FUZZ_CHECK(exchanged.end == H2StreamEnd::Complete);
            FUZZ_CHECK(outcome.head.has_value());
            FUZZ_CHECK(text_starts_with_nocase(outcome.head->c_str(), "HTTP/1.1 200"));
            FUZZ_CHECK(outcome.header.statusCode == 200);
            FUZZ_CHECK(outcome.header.contentLengthValid);
            FUZZ_CHECK(body_size <= kBodyCeiling);
            if (outcome.header.contentLength != -1) {
                FUZZ_CHECK(body_size == outcome.header.contentLength);
            }
            break;
        case ExchangeEnd::Redirect:
            FUZZ_CHECK(outcome.header.statusCode / 100 == 3);
            FUZZ_CHECK(!outcome.header.location.empty());
            break;
        case ExchangeEnd::Failed:
            FUZZ_CHECK(outcome.error.failure != HttpFailure::None ||
                       outcome.error.sink != SinkFailure::None);
            FUZZ_CHECK(!outcome.error.text.empty());
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static PictureStage stage("zelvo-fuzz-h2");
    const int streams = (data[0] & 3) + 1;
    const std::size_t piece = data[0] >> 2;
    const bool into_file = (data[1] & 0x0C) == 0;
    const bool silent_after = (data[1] & 0x10) != 0;
    const bool read_along = (data[1] & 0x20) != 0;
    const std::vector<std::string> pieces =
        split(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), piece);

    std::deque<MemorySink> sinks;
    for (int i = 0; i < streams; ++i) sinks.emplace_back(kFuzzReserve);
    std::vector<Exchanged> in_memory =
        run_session(pieces, streams, silent_after, read_along, kMemoryExchange,
                    [&](int i) -> BodySink& { return sinks[i]; });
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < in_memory.size(); ++i) {
        bodies.push_back(sinks[i].take_body());
        check(in_memory[i], static_cast<int64_t>(bodies[i].size()));
    }

    if (!into_file || in_memory.empty()) return 0;
    std::string temporary;
    int64_t written = 0;
    Exchanged in_file;
    {
        FileSink file(stage.target, static_cast<std::size_t>(kFileExchange.bodyReadSize));
        // A sink each: the exchanges may run at once.
        std::deque<MemorySink> others;
        for (int i = 1; i < streams; ++i) others.emplace_back(kFuzzReserve);
        const std::vector<Exchanged> in_files = run_session(
            pieces, streams, silent_after, read_along, kFileExchange, [&](int i) -> BodySink& {
                if (i == 0) return file;
                return others[i - 1];
            });
        if (in_files.empty()) return 0;
        in_file = in_files.front();
        written = file.size();
        temporary = file.temporary_path();
    }
    check(in_file, written);
    // Nothing is left under a temporary name; the picture's own name holds a complete body
    // and nothing else does.
    FUZZ_CHECK(temporary.empty());
    if (in_file.outcome.end == ExchangeEnd::Complete) {
        std::string saved;
        FUZZ_CHECK(read_whole(stage.target, &saved));
        FUZZ_CHECK(static_cast<int64_t>(saved.size()) == written);
        FUZZ_CHECK(folder_entries(stage.folder) == 1);
        if (in_memory.front().outcome.end == ExchangeEnd::Complete) FUZZ_CHECK(saved == bodies[0]);
        std::remove(stage.target.c_str());
    } else {
        FUZZ_CHECK(folder_entries(stage.folder) == 0);
    }
    return 0;
}
