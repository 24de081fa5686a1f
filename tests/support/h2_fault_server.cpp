/*
 * A TLS server on loopback for tests, speaking HTTP/2 through nghttp2 or HTTP/1.1 as ALPN decides,
 * that breaks responses in the ways each resource's fault or the connection options ask for. The
 * constructor loads the certificate, listens on a port the kernel picks and starts accept_loop,
 * which gives each connection its own thread running serve_connection: handshake, H2Connection or
 * serve_http11, an optional close_notify, a linger, then close. The connection threads share one
 * Shared block, with options, the SSL_CTX, the recorded paths and fields, refusal budgets, open
 * sockets and threads under its mutex. stop() must end them all before that block and the SSL_CTX
 * go away.
 */
#include "tests/support/h2_fault_server.h"

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

struct H2FaultServer::Shared {
    H2ServerOptions options;
    SSL_CTX* ctx = nullptr;
    std::mutex mutex;  // guards everything below
    std::vector<std::string> paths;
    std::vector<std::string> fields;
    // Refusals still owed per path, seeded on first sight and shared by every connection, so a
    // retry on a new connection spends the same budget.
    std::map<std::string, int> refusals_left;
    // Sockets of live connections, which stop() shuts down to end their reads.
    std::set<int> open_fds;
    std::vector<std::thread> threads;
    // Connection threads look at it between waits of kPollMs: shutting a socket down does
    // not end a wait on it on every system.
    std::atomic<bool> stopping{false};
};

namespace {

// The pause between one-byte steps of a trickled body: a 10-byte body sends 5 bytes at once, then
// the other 5 over about 500 ms.
constexpr int kTrickleMs = 100;
// HugeHeaders adds 2048-byte filler values while i * 2048 < 102400, that is 50 fields with about
// 100 KiB of values.
constexpr std::size_t kHugeHeaderBytes = 100 * 1024;
// The length of every wait slice, which bounds how long a thread takes to notice stopping.
constexpr int kPollMs = 20;
constexpr int kLingerMs = 2000;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The few socket calls that differ between the systems.
#ifdef _WIN32
using SocketLength = int;
bool start_sockets() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
int open_listener() {
    return static_cast<int>(
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}
// INVALID_SOCKET becomes -1, so callers use one check on both systems.
int accept_connection(int listener) {
    const SOCKET taken = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return taken == INVALID_SOCKET ? -1 : static_cast<int>(taken);
}
bool wait_readable(int fd, int timeout_ms) {
    WSAPOLLFD entry{static_cast<SOCKET>(fd), POLLRDNORM, 0};
    // A poll error counts as not readable, the same as a time-out.
    return WSAPoll(&entry, 1, timeout_ms) > 0;
}
void shut_down(int fd) {
    ::shutdown(static_cast<SOCKET>(fd), SD_BOTH);
}
void shut_down_sending(int fd) {
    ::shutdown(static_cast<SOCKET>(fd), SD_SEND);
}
void close_socket(int fd) {
    ::closesocket(static_cast<SOCKET>(fd));
}
#else
using SocketLength = socklen_t;
bool start_sockets() {
    return true;
}
int open_listener() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
int accept_connection(int listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
bool wait_readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) > 0;
}
void shut_down(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}
void shut_down_sending(int fd) {
    ::shutdown(fd, SHUT_WR);
}
void close_socket(int fd) {
    ::close(fd);
}
#endif

// ALPN wire format, each name after its length byte. SSL_select_next_proto takes the first of
// these that the client also offers, so h2 wins whenever the client lists it.
const unsigned char kH2AndHttp11[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void* arg) {
    // arg points at options.http11_only inside the heap-held Shared block, so it stays valid while
    // the context lives.
    const bool http11_only = *static_cast<bool*>(arg);
    const unsigned char* ours = http11_only ? kHttp11 : kH2AndHttp11;
    const unsigned int ours_length = http11_only ? sizeof kHttp11 : sizeof kH2AndHttp11;
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outlen, ours, ours_length, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED) {
        // NOACK lets the handshake go on without a protocol, and serve_connection then serves
        // HTTP/1.1.
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

bool write_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        // A return of zero or less ends the write with false, with no retry.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits until the connection has bytes to read; false after kPollMs.
bool readable(SSL* ssl, int fd) {
    // Bytes already decrypted and buffered in the SSL object do not show on the socket, so
    // SSL_pending is checked first; otherwise poll could wait while a request sits unread.
    return SSL_pending(ssl) > 0 || wait_readable(fd, kPollMs);
}

// One HTTP/2 connection of the server.
class H2Connection {
public:
    // Only the server's first connection plays goaway_after and silent_after, so the client's
    // reconnection is served normally.
    H2Connection(H2FaultServer::Shared& shared, SSL* ssl, int fd, bool first)
        : shared_(shared),
          ssl_(ssl),
          fd_(fd),
          goaway_mode_(first && shared.options.goaway_after > 0),
          silent_after_(first ? shared.options.silent_after : 0) {}
    ~H2Connection() {
        if (ng_ != nullptr) nghttp2_session_del(ng_);
    }

    // Plays the connection until it ends. Returns whether to send close_notify.
    bool run() {
        // When the session cannot be made, the connection closes at once, with close_notify.
        if (!open()) return true;
        for (;;) {
            // Due actions come first, so the RST_STREAM frames and resumed data they queue go out
            // in the flush right after.
            run_due_actions();
            if (!flush()) return false;
            // A cut ends without close_notify, so the client sees the TLS stream stop short.
            if (cut_) return false;
            if (silent_) return stay_silent();
            // The broken frame is written raw after the flush, past nghttp2, so nothing checks its
            // HPACK. Its 9-byte head gives length 1, type HEADERS, END_HEADERS and the 31-bit
            // stream id, then one payload byte.
            if (bad_hpack_ != 0) {
                // Indexed field 62: the first entry of a dynamic table that is empty.
                const char frame[] = {0,
                                      0,
                                      1,
                                      NGHTTP2_HEADERS,
                                      NGHTTP2_FLAG_END_HEADERS,
                                      static_cast<char>((bad_hpack_ >> 24) & 0x7F),
                                      static_cast<char>((bad_hpack_ >> 16) & 0xFF),
                                      static_cast<char>((bad_hpack_ >> 8) & 0xFF),
                                      static_cast<char>(bad_hpack_ & 0xFF),
                                      static_cast<char>(0xBE)};
                if (!write_all(ssl_, std::string_view(frame, sizeof frame))) return false;
                bad_hpack_ = 0;
            }
            if (garbage_) {
                // A DATA frame on stream 0: a connection error for the client.
                const char frame[] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 'x'};
                if (!write_all(ssl_, std::string_view(frame, sizeof frame))) return false;
                garbage_ = false;
            }
            // A graceful end: close_notify follows.
            if (done_) return true;
            // Once nghttp2 has nothing more to read or write, for example after a GOAWAY exchange,
            // the connection ends gracefully.
            if (nghttp2_session_want_read(ng_) == 0 && nghttp2_session_want_write(ng_) == 0) {
                return true;
            }
            if (shared_.stopping) return false;
            // A quiet slice loops back, so trickle steps come due every kPollMs even when the
            // client sends nothing.
            if (!readable(ssl_, fd_)) continue;
            char buffer[16384];
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) return false;
            // Feeding the bytes fires on_header, on_frame_recv and on_stream_close, whose
            // responses go out in the next flush.
            if (nghttp2_session_mem_recv(ng_, reinterpret_cast<uint8_t*>(buffer), n) < 0) {
                return false;
            }
        }
    }

private:
    // What a stream does once read_body has sent the body up to its limit.
    enum class After { Nothing, Reset, ResetClean, Cut, Garbage, Trickle };

    // Neither reads nor writes until the server stops; the connection stays open.
    bool stay_silent() {
        while (!shared_.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        // No close_notify; the socket stays open until stop() sets stopping.
        return false;
    }
    // Per-stream state in plans_, created by on_header when :path arrives and erased by
    // on_stream_close.
    struct Plan {
        std::string path;
        H2Resource resource;
        std::size_t sent = 0;
        std::size_t limit = 0;  // bytes of the body sent before `after`
        After after = After::Nothing;
        // Set when read_body deferred at the limit; run_due_actions clears it once it acts.
        bool deferred = false;
        // Earliest time of the next trickle step; 0 makes the first step immediate.
        long long next_ms = 0;
    };

    static H2Connection& of(void* user_data) { return *static_cast<H2Connection*>(user_data); }

    bool open() {
        nghttp2_session_callbacks* callbacks = nullptr;
        // nghttp2 copies the callbacks and options into the session, so both are deleted right
        // after it is made.
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // Lets nghttp2 send the HugeHeaders block of about 100 KiB instead of refusing it for
        // size.
        nghttp2_option_set_max_send_header_block_length(option, 4 * kHugeHeaderBytes);
        const int made = nghttp2_session_server_new2(&ng_, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        if (made != 0) return false;
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, shared_.options.max_concurrent_streams}};
        // Only queued here; run() sends the SETTINGS frame in its first flush.
        return nghttp2_submit_settings(ng_, NGHTTP2_FLAG_NONE, settings, 1) == 0;
    }

    bool flush() {
        for (;;) {
            const uint8_t* bytes = nullptr;
            // Each call hands back the next run of serialized frames; 0 means nothing is pending,
            // and a negative value is a session error.
            const ssize_t n = nghttp2_session_mem_send(ng_, &bytes);
            if (n < 0) return false;
            if (n == 0) return true;
            if (!write_all(ssl_, std::string_view(reinterpret_cast<const char*>(bytes),
                                                  static_cast<std::size_t>(n)))) {
                return false;
            }
        }
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                         size_t namelen, const uint8_t* value, size_t valuelen, uint8_t,
                         void* user_data) {
        H2Connection& self = of(user_data);
        std::string field(reinterpret_cast<const char*>(name), namelen);
        std::string text(reinterpret_cast<const char*>(value), valuelen);
        // Also creates the stream's Plan. Every field of every stream, pseudo-headers included,
        // goes to the shared log.
        if (field == ":path") self.plans_[frame->hd.stream_id].path = text;
        std::lock_guard<std::mutex> lock(self.shared_.mutex);
        self.shared_.fields.push_back(field + ": " + text);
        return 0;
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        H2Connection& self = of(user_data);
        // A request is answered once a HEADERS frame carrying END_STREAM arrives on its stream.
        if (frame->hd.type == NGHTTP2_HEADERS && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            self.request(frame->hd.stream_id);
        }
        return 0;
    }

    static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user_data) {
        H2Connection& self = of(user_data);
        self.plans_.erase(stream_id);
        // Three ends: in goaway mode the first stream's close ends the connection; after a GOAWAY
        // the last open stream's close does; with silent_after = 2 the second closed stream makes
        // the connection go silent.
        if (self.goaway_mode_ && stream_id == self.first_id_) self.done_ = true;
        if (self.goaway_sent_ && self.plans_.empty()) self.done_ = true;
        if (self.silent_after_ > 0 && ++self.closed_ == self.silent_after_) self.silent_ = true;
        return 0;
    }

    static ssize_t read_body(nghttp2_session*, int32_t stream_id, uint8_t* buffer, size_t length,
                             uint32_t* flags, nghttp2_data_source*, void* user_data) {
        H2Connection& self = of(user_data);
        auto it = self.plans_.find(stream_id);
        // With this error nghttp2 fails only the stream, not the session.
        if (it == self.plans_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        Plan& plan = it->second;
        const std::string& body = plan.resource.body;
        // until is the whole body when no fault is planned, else the limit. Example: a 10-byte
        // ResetMidBody body has limit 5, so the first call sends 5 bytes and the next defers until
        // run_due_actions resets the stream. An empty body gives until 0 and ends at once with
        // EOF.
        const std::size_t until = plan.after == After::Nothing ? body.size() : plan.limit;
        if (plan.sent >= until && plan.sent < body.size()) {
            plan.deferred = true;
            return NGHTTP2_ERR_DEFERRED;
        }
        const std::size_t n = std::min(length, until - plan.sent);
        std::memcpy(buffer, body.data() + plan.sent, n);
        plan.sent += n;
        if (plan.sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }

    void request(int32_t id) {
        Plan& plan = plans_[id];
        {
            std::lock_guard<std::mutex> lock(shared_.mutex);
            shared_.paths.push_back(plan.path);
        }
        const H2ServerOptions& options = shared_.options;
        // The path was recorded above even for a request that is then dropped.
        if (goaway_sent_) {
            plans_.erase(id);  // above the last-stream-id: never processed
            return;
        }
        if (options.goaway_zero) {
            plans_.erase(id);
            // Last-stream-id 0 tells the client that no stream was processed; done_ then ends the
            // connection gracefully after the flush.
            nghttp2_submit_goaway(ng_, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR, nullptr, 0);
            goaway_sent_ = true;
            done_ = true;
            return;
        }
        // With close_after = 2, requests 1 and 2 are answered and the third cuts the connection
        // without an answer.
        if (options.close_after > 0 && ++seen_ > options.close_after) {
            cut_ = true;
            return;
        }
        if (options.requests_per_connection > 0 && ++seen_ == options.requests_per_connection) {
            // The GOAWAY names this request as the last stream, so it is still answered, and later
            // requests are dropped.
            nghttp2_submit_goaway(ng_, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR, nullptr, 0);
            goaway_sent_ = true;
        }
        if (goaway_mode_) {
            if (first_id_ == 0) first_id_ = id;
            // With goaway_after = 3 and streams 1, 3 and 5, nothing is answered until stream 5
            // arrives; then a GOAWAY with last-stream-id 1 goes out, only stream 1 is answered,
            // and the client must retry 3 and 5.
            if (++seen_ < shared_.options.goaway_after) return;
            nghttp2_submit_goaway(ng_, NGHTTP2_FLAG_NONE, first_id_, NGHTTP2_NO_ERROR, nullptr, 0);
            respond(first_id_);
            return;
        }
        respond(id);
    }

    bool refuse(const std::string& path, const H2Resource& resource) {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        // The first request for a path seeds its budget from resource.refusals. With refusals = 2,
        // the first two requests get REFUSED_STREAM and the third is served.
        auto [it, added] = shared_.refusals_left.try_emplace(path, resource.refusals);
        if (it->second <= 0) return false;
        --it->second;
        return true;
    }

    void respond(int32_t id) {
        Plan& plan = plans_[id];
        auto found = shared_.options.resources.find(plan.path);
        if (found == shared_.options.resources.end()) {
            const nghttp2_nv status[] = {nv(":status", "404")};
            // No data provider, so the 404 headers end the stream with no body.
            nghttp2_submit_response(ng_, id, status, 1, nullptr);
            return;
        }
        plan.resource = found->second;
        const H2Resource& resource = plan.resource;
        if (resource.fault == H2Fault::BadHpack) {
            // No response is submitted; run() writes the broken HEADERS frame for this stream
            // instead.
            bad_hpack_ = id;
            return;
        }
        if (resource.fault == H2Fault::Refused && refuse(plan.path, resource)) {
            nghttp2_submit_rst_stream(ng_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
            return;
        }
        std::size_t length = resource.body.size();
        // A 100-byte body announces 99 under LongerThanLength and 110 under ShorterThanLength,
        // where all 100 bytes are sent, then EOF.
        if (resource.fault == H2Fault::LongerThanLength) length -= 1;
        if (resource.fault == H2Fault::ShorterThanLength) length += 10;
        plan_after(plan);
        // Every value first: the fields point into strings_ (nghttp2 copies them).
        strings_ = {std::to_string(resource.status), std::to_string(length)};
        const std::string filler(2048, 'f');
        if (resource.fault == H2Fault::HugeHeaders) {
            for (std::size_t i = 0; i * filler.size() < kHugeHeaderBytes; ++i) {
                strings_.push_back("x-filler-" + std::to_string(i));
            }
        }
        // The :status pseudo-header must come before the regular fields in HTTP/2.
        std::vector<nghttp2_nv> fields{nv(":status", strings_[0])};
        // Without content-length, the client cannot tell from the headers that a clean reset cut
        // the body short.
        if (resource.fault != H2Fault::ResetCleanNoLength) {
            fields.push_back(nv("content-length", strings_[1]));
        }
        for (const auto& [name, value] : resource.headers) fields.push_back(nv(name, value));
        // Filler names start at index 2, after the status and length values, and each takes the
        // same 2048-byte value.
        for (std::size_t i = 2; i < strings_.size(); ++i) fields.push_back(nv(strings_[i], filler));
        nghttp2_data_provider provider{};
        provider.read_callback = read_body;
        // The body is pulled later through read_body, during the flushes.
        nghttp2_submit_response(ng_, id, fields.data(), fields.size(), &provider);
    }

    static void plan_after(Plan& plan) {
        // Most faults stop the body at half: 5 bytes of 11. Any other fault leaves after at
        // Nothing, and the limit then goes unused.
        const std::size_t half = plan.resource.body.size() / 2;
        switch (plan.resource.fault) {
            case H2Fault::ResetMidBody:
                plan.after = After::Reset;
                break;
            case H2Fault::ResetCleanNoLength:
                plan.after = After::ResetClean;
                break;
            case H2Fault::CutMidBody:
                plan.after = After::Cut;
                break;
            case H2Fault::ProtocolError:
                plan.after = After::Garbage;
                break;
            case H2Fault::Trickle:
                plan.after = After::Trickle;
                break;
            case H2Fault::LongerThanLength:
                // The announced length in frames of its own, the extra byte in one more.
                plan.after = After::Trickle;
                plan.limit = plan.resource.body.size() - 1;
                return;
            default:
                return;
        }
        plan.limit = half;
    }

    void run_due_actions() {
        // Only streams that read_body deferred at their limit are looked at.
        for (auto& [id, plan] : plans_) {
            if (!plan.deferred) continue;
            switch (plan.after) {
                case After::Reset:
                    nghttp2_submit_rst_stream(ng_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
                    break;
                case After::ResetClean:
                    nghttp2_submit_rst_stream(ng_, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
                    break;
                case After::Cut:
                    // Ends the whole connection, not just the stream, with no close_notify.
                    cut_ = true;
                    break;
                case After::Garbage:
                    garbage_ = true;
                    break;
                case After::Trickle:
                    // A step that is not yet due keeps the stream deferred: continue skips the
                    // reset below.
                    if (now_ms() < plan.next_ms) continue;
                    plan.next_ms = now_ms() + kTrickleMs;
                    // One more byte is allowed, so after the resume read_body sends it and defers
                    // again; the byte that reaches the body's end carries EOF.
                    ++plan.limit;
                    nghttp2_session_resume_data(ng_, id);
                    break;
                case After::Nothing:
                    break;
            }
            plan.deferred = false;
            // Every action but the trickle fires only once.
            if (plan.after != After::Trickle) plan.after = After::Nothing, plan.limit = plan.sent;
        }
    }

    static nghttp2_nv nv(const std::string& name, const std::string& value) {
        // The const cast only fits the struct's types: with NGHTTP2_NV_FLAG_NONE nghttp2 copies
        // name and value during submit, so the strings need only live until that call returns.
        return {reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(),
                value.size(), NGHTTP2_NV_FLAG_NONE};
    }
    static nghttp2_nv nv(const char* name, const std::string& value) {
        return {reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), std::strlen(name),
                value.size(), NGHTTP2_NV_FLAG_NONE};
    }

    // Refers to the heap-held Shared block; stop() joins this connection's thread before the block
    // can go away.
    H2FaultServer::Shared& shared_;
    SSL* ssl_;
    int fd_;
    nghttp2_session* ng_ = nullptr;
    std::map<int32_t, Plan> plans_;
    std::vector<std::string> strings_;  // values of the response being submitted
    const bool goaway_mode_;
    const int silent_after_;
    // 0 means no request seen yet; client stream ids are odd, so never 0.
    int32_t first_id_ = 0;
    int32_t bad_hpack_ = 0;  // the stream whose broken HEADERS frame is due
    // Requests counted by close_after, requests_per_connection and goaway_mode.
    int seen_ = 0;
    // Closed streams, counted for silent_after.
    int closed_ = 0;
    bool goaway_sent_ = false;
    bool silent_ = false;
    bool done_ = false;
    bool cut_ = false;
    bool garbage_ = false;
};

// HTTP/1.1 over the TLS connection: each request head gets the resource or a 404, with
// the connection-level faults as HTTP/1.1 has them (a close for a GOAWAY, no answer for a
// silent connection) and ResetCleanNoLength as a body without length cut without
// close_notify. Returns whether to send close_notify.
bool serve_http11(H2FaultServer::Shared& shared, SSL* ssl, int fd, bool first) {
    // Over HTTP/1.1 only the request head, up to the blank line, is read; request bodies are never
    // consumed.
    const H2ServerOptions& options = shared.options;
    std::string received;
    char buffer[4096];
    int served = 0;  // responses written
    for (;;) {
        const std::size_t end = received.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (shared.stopping) return false;
            if (!readable(ssl, fd)) continue;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return false;
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const std::size_t start = received.find(' ') + 1;
        // The path lies between the first two spaces of the request line: "GET /a HTTP/1.1" gives
        // "/a".
        const std::string path = received.substr(start, received.find(' ', start) - start);
        // The head is dropped, so a pipelined request after it is parsed next.
        received.erase(0, end + 4);
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.paths.push_back(path);
        }
        // Here GOAWAY and close_after become a close with no answer and no close_notify;
        // close_after = 2 answers two requests and closes at the third.
        if (options.goaway_zero || (options.close_after > 0 && served >= options.close_after)) {
            return false;
        }
        if (first && options.silent_after > 0 && served >= options.silent_after) {
            while (!shared.stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            return false;
        }
        // Over HTTP/1.1 every fault but ResetCleanNoLength is ignored: the body goes out whole
        // with its true length.
        auto found = options.resources.find(path);
        const bool known = found != options.resources.end();
        const std::string body = known ? found->second.body : "";
        if (known && found->second.fault == H2Fault::ResetCleanNoLength) {
            // Half the body without a length, then a close without close_notify, is all the client
            // can see of the cut. A failed write ends the same way.
            write_all(ssl, "HTTP/1.1 200 OK\r\n\r\n" + body.substr(0, body.size() / 2));
            return false;
        }
        const bool last =
            options.requests_per_connection > 0 && served + 1 == options.requests_per_connection;
        // An unknown path gets 404 with an empty body and Content-Length 0.
        if (!write_all(ssl, std::string("HTTP/1.1 ") + (known ? "200 OK" : "404 Not Found") +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                (last ? "\r\nConnection: close" : "") + "\r\n\r\n" + body)) {
            return false;
        }
        if (last) return true;
        ++served;
    }
}

// Closing with the client's last frames unread resets the connection, and a reset may
// throw away what the client has not read yet (Windows does): the server ends its side
// and reads until the client closes, as web servers do, for a while at most (stop()
// ends the wait at once).
void linger(const H2FaultServer::Shared& shared, int fd) {
    shut_down_sending(fd);
    const long long until = now_ms() + kLingerMs;
    char drained[4096];
    while (now_ms() < until && !shared.stopping) {
        // A recv of 0 means the client closed its side, and an error ends the wait too; whatever
        // arrives is discarded.
        if (wait_readable(fd, kPollMs) && ::recv(fd, drained, sizeof drained, 0) <= 0) break;
    }
}

void serve_connection(H2FaultServer::Shared& shared, int fd, bool first) {
    SSL* ssl = SSL_new(shared.ctx);
    bool notify = true;
    // A failed handshake skips the protocol, but the socket still lingers and is closed.
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        const unsigned char* chosen = nullptr;
        unsigned int length = 0;
        SSL_get0_alpn_selected(ssl, &chosen, &length);
        // Only an ALPN choice of "h2" plays HTTP/2; http/1.1 or no choice at all goes to
        // serve_http11.
        if (length == 2 && std::memcmp(chosen, "h2", 2) == 0) {
            notify = H2Connection(shared, ssl, fd, first).run();
        } else {
            notify = serve_http11(shared, ssl, fd, first);
        }
        // close_notify only when the protocol ended gracefully; otherwise the TLS stream just
        // stops, which a client can see as truncation.
        if (notify) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    linger(shared, fd);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Removed under the lock before closing, so stop() never shuts down a number that is
        // already closed and maybe reused.
        shared.open_fds.erase(fd);
    }
    close_socket(fd);
}

}  // namespace

// Any failure sets error_ and returns before the acceptor starts, so no connection is ever served.
H2FaultServer::H2FaultServer(H2ServerOptions options) : shared_(std::make_shared<Shared>()) {
    shared_->options = std::move(options);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    shared_->ctx = ctx;
    const TlsIdentity& id = shared_->options.identity;
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, id.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, id.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        error_ = "cannot load " + id.cert_file;
        return;
    }
    // Passes the address of the flag inside Shared, which stays in place while the context lives.
    SSL_CTX_set_alpn_select_cb(ctx, select_alpn, &shared_->options.http11_only);
    if (start_sockets()) listen_fd_ = open_listener();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only, with port 0, so the kernel picks a free port that getsockname then reads
    // back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketLength length = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 128) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("cannot listen: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    // The thread uses this; stop() joins it before the object goes away.
    acceptor_ = std::thread([this] { accept_loop(); });
}

H2FaultServer::~H2FaultServer() {
    // Connections are stopped before the SSL_CTX that their SSL objects came from is freed.
    stop();
    SSL_CTX_free(shared_->ctx);
}

std::string H2FaultServer::url(std::string_view path, std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> H2FaultServer::paths() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Paths of both protocols and all connections, in arrival order.
    return shared_->paths;
}

std::vector<std::string> H2FaultServer::request_fields() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Only HTTP/2 connections record fields; serve_http11 adds none.
    return shared_->fields;
}

void H2FaultServer::accept_loop() {
    while (!stop_accepting_) {
        // Waits in kPollMs slices, so stop_accepting_ is seen soon after it is set.
        if (!wait_readable(listen_fd_, kPollMs)) continue;
        const int fd = accept_connection(listen_fd_);
        if (fd < 0) continue;
        // fetch_add makes exactly one accepted connection the first, even if it is then closed
        // here.
        const bool first = connections_.fetch_add(1) == 0;
        // Under the lock, either stop() will see this socket and thread, or this loop sees
        // stopping and closes the socket itself.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) {
            close_socket(fd);
            return;
        }
        shared_->open_fds.insert(fd);
        Shared* shared = shared_.get();
        shared_->threads.emplace_back(
            [shared, fd, first] { serve_connection(*shared, fd, first); });
    }
}

void H2FaultServer::stop() {
    // The acceptor is joined first, so no thread is added after the list is taken below; a second
    // call finds nothing left to do.
    if (acceptor_.joinable()) {
        stop_accepting_ = true;
        acceptor_.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        // Shutting the sockets down ends blocked reads on most systems; stopping covers the rest
        // within kPollMs.
        for (int fd : shared_->open_fds) shut_down(fd);
        threads.swap(shared_->threads);
    }
    // Joined outside the lock, since serve_connection takes the mutex to drop its socket.
    for (std::thread& thread : threads) thread.join();
    if (listen_fd_ >= 0) close_socket(listen_fd_);
    listen_fd_ = -1;
}

}  // namespace test_support
