#include "http/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "http/h2_messages.h"
#include "http/h2_transport.h"
#include "http/transfer_cancel.h"

namespace {

// Every HTTP/2 header field costs its name, its value and 32 bytes (RFC 9113, 6.5.2).
constexpr std::size_t kFieldOverhead = 32;
// How often a waiting read looks at the cancellation of its thread.
constexpr auto kCancelCheck = std::chrono::milliseconds(100);
// How long the I/O thread sleeps when nothing happens.
constexpr int kIoPollMs = 1000;
// Bytes read from the connection at once.
constexpr int kReadChunk = 65536;
// Read bytes already taken are dropped from the front of a stream's buffer beyond this.
constexpr std::size_t kCompactAt = 65536;

// The time a read waits is the socket's own kind of time: never a test's clock.
long long monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool plain_decimal(std::string_view text, int64_t* value) {
    if (text.empty() || text.size() > 18) return false;
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

}  // namespace

struct H2StreamState {
    int32_t id = -1;  // -1 until submitted
    H2StreamEnd end = H2StreamEnd::Open;
    bool head_final = false;
    int status = 0;
    std::vector<H2Field> fields;  // of the header block being read
    std::size_t header_bytes = 0;
    bool header_overflow = false;
    // For the exchange: the head text (with its blank line), then the body.
    std::string data;
    std::size_t offset = 0;     // bytes of data already read
    std::size_t head_left = 0;  // head bytes of data not yet read
    int64_t content_length = -1;
    int64_t body_delivered = 0;
    long long last_arrival_ms = 0;
    std::condition_variable wake;
};

struct H2Session::Inner {
    std::unique_ptr<H2Transport> transport;
    nghttp2_session* ng = nullptr;
    int max_streams = 1;
    int io_timeout_ms = 10000;

    mutable std::mutex mutex;
    std::map<int32_t, std::shared_ptr<H2StreamState>> streams;  // submitted and not closed
    int live = 0;                                               // H2Stream objects
    bool takes = true;
    bool closing = false;
    bool stop = false;
    bool terminated = false;
    int32_t goaway_last_id = INT32_MAX;
    std::size_t connection_unconsumed = 0;
    long long idle_since_ms = 0;

    std::string outbox;  // I/O thread only: bytes for the connection not yet written
    std::vector<uint8_t> inbox = std::vector<uint8_t>(kReadChunk);  // I/O thread only
    std::thread thread;

    ~Inner() {
        if (ng != nullptr) nghttp2_session_del(ng);
    }

    void wake() const { transport->wake(); }

    std::shared_ptr<H2StreamState> find(int32_t id) const {
        auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second;
    }

    // ---- nghttp2's callbacks (under the lock, on the I/O thread) ----

    static Inner& of(void* user_data) { return *static_cast<Inner*>(user_data); }

    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        auto state = of(user_data).find(frame->hd.stream_id);
        if (state != nullptr && !state->head_final) {
            state->fields.clear();
            state->status = 0;
        }
        if (state != nullptr) state->header_bytes = 0;
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                         size_t namelen, const uint8_t* value, size_t valuelen, uint8_t,
                         void* user_data) {
        auto state = of(user_data).find(frame->hd.stream_id);
        if (state == nullptr || state->header_overflow) return 0;
        state->header_bytes += namelen + valuelen + kFieldOverhead;
        if (state->header_bytes > kH2HeaderListMax) {
            state->header_overflow = true;
            // What came so far, without its blank line: the exchange refuses a head
            // that long by its own rule. The stream is reset.
            if (!state->head_final) {
                state->data = h2_response_head(state->status, state->fields);
                state->head_left = state->data.size();
                state->fields.clear();
            }
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        if (state->head_final) return 0;  // trailers: nothing the exchange reads
        std::string_view field_name(reinterpret_cast<const char*>(name), namelen);
        std::string_view field_value(reinterpret_cast<const char*>(value), valuelen);
        if (field_name == ":status") {
            int64_t status = 0;
            state->status =
                plain_decimal(field_value, &status) && status < 1000 ? static_cast<int>(status) : 0;
        } else if (!field_name.starts_with(':')) {
            state->fields.push_back({std::string(field_name), std::string(field_value)});
        }
        return 0;
    }

    static void take_final_head(H2StreamState& state) {
        state.head_final = true;
        state.data = h2_response_head(state.status, state.fields) + "\r\n\r\n";
        state.head_left = state.data.size();
        int values = 0;
        for (const H2Field& field : state.fields) {
            if (field.name != "content-length") continue;
            ++values;
            if (!plain_decimal(field.value, &state.content_length)) state.content_length = -1;
        }
        if (values != 1) state.content_length = -1;
        state.fields.clear();
        state.fields.shrink_to_fit();
    }

    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
        Inner& inner = of(user_data);
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            inner.takes = false;
            inner.goaway_last_id = frame->goaway.last_stream_id;
            return 0;
        }
        if (frame->hd.type != NGHTTP2_HEADERS) return 0;
        auto state = inner.find(frame->hd.stream_id);
        if (state == nullptr || state->head_final) return 0;
        // Interim responses (1xx but 101) come before the real one and are dropped.
        if (state->status >= 100 && state->status <= 199 && state->status != 101) {
            state->fields.clear();
            return 0;
        }
        take_final_head(*state);
        state->last_arrival_ms = monotonic_ms();
        state->wake.notify_all();
        return 0;
    }

    static int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data,
                             size_t len, void* user_data) {
        Inner& inner = of(user_data);
        // The connection's window opens as bytes arrive; each stream's as its exchange reads.
        inner.connection_unconsumed += len;
        auto state = inner.find(stream_id);
        if (state == nullptr || state->end != H2StreamEnd::Open) return 0;
        state->data.append(reinterpret_cast<const char*>(data), len);
        state->last_arrival_ms = monotonic_ms();
        state->wake.notify_all();
        return 0;
    }

    static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t error_code,
                               void* user_data) {
        Inner& inner = of(user_data);
        auto state = inner.find(stream_id);
        if (state == nullptr) return 0;
        inner.streams.erase(stream_id);
        if (inner.streams.empty()) inner.idle_since_ms = monotonic_ms();
        if (state->end != H2StreamEnd::Open) return 0;
        const bool nothing_came = !state->head_final && state->data.empty();
        if (error_code == NGHTTP2_NO_ERROR && state->head_final) {
            state->end = H2StreamEnd::Complete;
        } else if (nothing_came &&
                   (error_code == NGHTTP2_REFUSED_STREAM || stream_id > inner.goaway_last_id)) {
            state->end = H2StreamEnd::Unprocessed;
        } else {
            state->end = H2StreamEnd::Failed;
        }
        state->wake.notify_all();
        return 0;
    }

    static nghttp2_session_callbacks* make_callbacks() {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0) return nullptr;
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Inner::on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, Inner::on_header);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Inner::on_frame_recv);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Inner::on_data_chunk);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Inner::on_stream_close);
        return callbacks;
    }

    static bool open_nghttp2(Inner& inner) {
        nghttp2_session_callbacks* callbacks = make_callbacks();
        nghttp2_option* option = nullptr;
        if (callbacks == nullptr || nghttp2_option_new(&option) != 0) {
            nghttp2_session_callbacks_del(callbacks);
            return false;
        }
        nghttp2_option_set_no_auto_window_update(option, 1);
        const int made = nghttp2_session_client_new2(&inner.ng, callbacks, &inner, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        if (made != 0) return false;
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
            {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kH2StreamWindow)},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kH2HeaderListMax)},
        };
        return nghttp2_submit_settings(inner.ng, NGHTTP2_FLAG_NONE, settings,
                                       sizeof settings / sizeof settings[0]) == 0 &&
               nghttp2_session_set_local_window_size(inner.ng, NGHTTP2_FLAG_NONE, 0,
                                                     kH2ConnectionWindow) == 0;
    }

    // ---- the I/O thread ----

    // Moves what nghttp2 has to send into the outbox. False on a fatal error.
    bool collect_output_locked() {
        for (;;) {
            const uint8_t* bytes = nullptr;
            ssize_t n = nghttp2_session_mem_send(ng, &bytes);
            if (n < 0) return false;
            if (n == 0) return true;
            outbox.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
        }
    }

    // Writes what the connection takes now. False when the connection failed.
    bool flush_outbox() {
        while (!outbox.empty()) {
            const int n = transport->send(
                outbox.data(), static_cast<int>(std::min<std::size_t>(outbox.size(), INT_MAX)));
            if (n <= 0) return n == 0;
            outbox.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Feeds what arrived to nghttp2. False when the connection ended (close_notify, a
    // close without it, a failure) or the peer broke the protocol beyond repair.
    bool receive(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            const int n = transport->receive(reinterpret_cast<char*>(inbox.data()), kReadChunk);
            if (n <= 0) return n == 0;
            lock.lock();
            const ssize_t used = nghttp2_session_mem_recv(ng, inbox.data(), n);
            if (connection_unconsumed > 0) {
                nghttp2_session_consume_connection(ng, connection_unconsumed);
                connection_unconsumed = 0;
            }
            lock.unlock();
            if (used < 0) return false;
        }
    }

    int poll_timeout_locked() const {
        if (live > 0 || !streams.empty()) return kIoPollMs;
        const long long left = idle_since_ms + kH2IdleCloseMs - monotonic_ms();
        return static_cast<int>(std::clamp<long long>(left, 0, kIoPollMs));
    }

    void end_when_idle_locked() {
        const bool idle = live == 0 && streams.empty();
        const bool idle_long = idle && monotonic_ms() - idle_since_ms >= kH2IdleCloseMs;
        if (terminated || !(stop || (idle && (closing || !takes)) || idle_long)) return;
        takes = false;
        terminated = true;
        nghttp2_session_terminate_session(ng, NGHTTP2_NO_ERROR);
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            end_when_idle_locked();
            if (!collect_output_locked()) break;
            const bool want_read = nghttp2_session_want_read(ng) != 0 && !stop;
            const bool want_write = nghttp2_session_want_write(ng) != 0 || !outbox.empty();
            if (!want_read && !want_write) break;
            const int timeout = stop ? 0 : poll_timeout_locked();
            lock.unlock();
            bool ok = flush_outbox();
            if (ok && !stop) transport->wait(!outbox.empty(), timeout);
            ok = ok && (stop || receive(lock));
            lock.lock();
            if (!ok || stop) break;
        }
        fail_open_streams_locked();
    }

    // The connection is gone: what was under way is cut; what a GOAWAY left unprocessed
    // may be asked again.
    void fail_open_streams_locked() {
        takes = false;
        for (auto& [id, state] : streams) {
            const bool nothing_came = !state->head_final && state->data.empty();
            if (state->end == H2StreamEnd::Open) {
                state->end = nothing_came && id > goaway_last_id ? H2StreamEnd::Unprocessed
                                                                 : H2StreamEnd::Failed;
            }
            state->wake.notify_all();
        }
        streams.clear();
        terminated = true;
    }
};

std::shared_ptr<H2Session> H2Session::start(SslSocket* tls, int max_streams, int io_timeout_ms) {
    std::unique_ptr<H2Transport> transport = h2_tls_transport(tls);
    if (transport == nullptr) return nullptr;
    return start(std::move(transport), max_streams, io_timeout_ms);
}

std::shared_ptr<H2Session> H2Session::start(std::unique_ptr<H2Transport> transport, int max_streams,
                                            int io_timeout_ms) {
    auto inner = std::make_unique<Inner>();
    inner->transport = std::move(transport);
    inner->max_streams = std::max(1, max_streams);
    inner->io_timeout_ms = io_timeout_ms;
    inner->idle_since_ms = monotonic_ms();
    if (!Inner::open_nghttp2(*inner)) return nullptr;
    std::shared_ptr<H2Session> session(new H2Session(std::move(inner)));
    Inner* running = session->inner_.get();
    running->thread = std::thread([running] { running->run(); });
    return session;
}

H2Session::H2Session(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}

H2Session::~H2Session() {
    {
        std::lock_guard<std::mutex> lock(inner_->mutex);
        inner_->stop = true;
    }
    inner_->wake();
    if (inner_->thread.joinable()) inner_->thread.join();
}

std::unique_ptr<H2Stream> H2Session::open_stream() {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    if (!inner_->takes || inner_->closing || inner_->terminated) return nullptr;
    ++inner_->live;
    return std::make_unique<H2Stream>(shared_from_this(), std::make_shared<H2StreamState>());
}

bool H2Session::takes_streams() const {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    return inner_->takes && !inner_->closing && !inner_->terminated;
}

int H2Session::stream_capacity() const {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    const uint32_t server =
        nghttp2_session_get_remote_settings(inner_->ng, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
    return static_cast<int>(std::min<uint32_t>(server, static_cast<uint32_t>(inner_->max_streams)));
}

int H2Session::active_streams() const {
    std::lock_guard<std::mutex> lock(inner_->mutex);
    return inner_->live;
}

void H2Session::close_when_idle() {
    {
        std::lock_guard<std::mutex> lock(inner_->mutex);
        inner_->closing = true;
    }
    inner_->wake();
}

// ---- H2Stream ----

H2Stream::H2Stream(std::shared_ptr<H2Session> session, std::shared_ptr<H2StreamState> state)
    : session_(std::move(session)), state_(std::move(state)) {}

H2Stream::~H2Stream() {
    H2Session::Inner& inner = *session_->inner_;
    {
        std::lock_guard<std::mutex> lock(inner.mutex);
        --inner.live;
        if (inner.live == 0 && inner.streams.empty()) inner.idle_since_ms = monotonic_ms();
        if (state_->id > 0 && state_->end == H2StreamEnd::Open && !inner.terminated) {
            nghttp2_submit_rst_stream(inner.ng, NGHTTP2_FLAG_NONE, state_->id, NGHTTP2_CANCEL);
        }
        if (state_->end == H2StreamEnd::Open) state_->end = H2StreamEnd::Failed;
    }
    inner.wake();
}

H2StreamEnd H2Stream::end() const {
    std::lock_guard<std::mutex> lock(session_->inner_->mutex);
    return state_->end;
}

int H2Stream::write(const char* data, int length) {
    std::vector<H2Field> fields;
    if (state_->id != -1 || !h2_request_fields(std::string_view(data, length), &fields)) {
        errno = EINVAL;
        return -1;
    }
    std::vector<nghttp2_nv> nva;
    nva.reserve(fields.size());
    for (H2Field& field : fields) {
        nva.push_back({reinterpret_cast<uint8_t*>(field.name.data()),
                       reinterpret_cast<uint8_t*>(field.value.data()), field.name.size(),
                       field.value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    H2Session::Inner& inner = *session_->inner_;
    {
        std::lock_guard<std::mutex> lock(inner.mutex);
        if (!inner.takes || inner.terminated) {
            state_->end = H2StreamEnd::Unprocessed;
            errno = EPIPE;
            return -1;
        }
        const int32_t id =
            nghttp2_submit_request(inner.ng, nullptr, nva.data(), nva.size(), nullptr, nullptr);
        if (id < 0) {
            state_->end = H2StreamEnd::Failed;
            errno = EPIPE;
            return -1;
        }
        state_->id = id;
        state_->last_arrival_ms = monotonic_ms();
        inner.streams[id] = state_;
    }
    inner.wake();
    return length;
}

namespace {

// Bytes the exchange may read now. With a content-length, one byte stays back until the
// stream has ended cleanly (the body's last, or the head's last for an empty body), so
// that a longer body or a reset never reads as complete.
std::size_t readable(const H2StreamState& state) {
    const std::size_t waiting = state.data.size() - state.offset;
    if (state.end == H2StreamEnd::Complete || !state.head_final || state.content_length < 0) {
        return waiting;
    }
    if (state.content_length == 0) return state.head_left > 0 ? state.head_left - 1 : 0;
    const int64_t body_waiting = static_cast<int64_t>(waiting - state.head_left);
    const int64_t allowed = std::max<int64_t>(0, state.content_length - state.body_delivered - 1);
    return state.head_left + static_cast<std::size_t>(std::min(body_waiting, allowed));
}

}  // namespace

int H2Stream::read(char* buffer, int capacity) {
    H2Session::Inner& inner = *session_->inner_;
    H2StreamState& state = *state_;
    std::unique_lock<std::mutex> lock(inner.mutex);
    const long long started_ms = monotonic_ms();
    for (;;) {
        const std::size_t ready = readable(state);
        if (ready > 0) {
            const std::size_t n = std::min(ready, static_cast<std::size_t>(capacity));
            std::memcpy(buffer, state.data.data() + state.offset, n);
            state.offset += n;
            const std::size_t head = std::min(n, state.head_left);
            state.head_left -= head;
            const std::size_t body = n - head;
            state.body_delivered += static_cast<int64_t>(body);
            if (state.offset >= kCompactAt && state.offset * 2 >= state.data.size()) {
                state.data.erase(0, state.offset);
                state.offset = 0;
            }
            if (body > 0 && state.end == H2StreamEnd::Open && !inner.terminated) {
                nghttp2_session_consume_stream(inner.ng, state.id, body);
                // Most reads leave the window wide enough for nghttp2 to send nothing: the
                // I/O thread is woken only for a WINDOW_UPDATE (or other frames) due.
                const bool due = nghttp2_session_want_write(inner.ng) != 0;
                lock.unlock();
                if (due) inner.wake();
            }
            return static_cast<int>(n);
        }
        if (state.end == H2StreamEnd::Complete) return 0;
        if (state.end != H2StreamEnd::Open) {
            errno = ECONNRESET;
            return -1;
        }
        if (transfer_cancel_aborts()) {
            // Stopping: the stream is reset now; the connection closes once it is idle.
            if (state.id > 0 && !inner.terminated) {
                nghttp2_submit_rst_stream(inner.ng, NGHTTP2_FLAG_NONE, state.id, NGHTTP2_CANCEL);
            }
            state.end = H2StreamEnd::Failed;
            inner.closing = true;
            lock.unlock();
            inner.wake();
            errno = ECONNRESET;
            return -1;
        }
        const long long quiet_since = std::max(started_ms, state.last_arrival_ms);
        if (monotonic_ms() - quiet_since >= inner.io_timeout_ms) {
            errno = EAGAIN;
            return -1;
        }
        state.wake.wait_for(lock, kCancelCheck);
    }
}
