#include "http/exchange_engine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/text_format.h"
#include "base/text_utils.h"
#include "http/chunked_decoder.h"
#include "http/failure_text.h"
#include "http/transfer_cancel.h"

namespace {

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Interim responses come before the real one; 101 (a protocol switch) is not one here.
bool is_interim(int status) {
    return status >= 100 && status <= 199 && status != 101;
}

int clamp_to_int(int64_t value) {
    return static_cast<int>(std::min<int64_t>(value, INT_MAX));
}

// errno of a read that failed; a plain end of stream has none.
int read_errno(int result) {
    return result < 0 ? errno : 0;
}

// A send or receive time-out of the socket (errno of the failed call).
bool timed_out(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// How a stream that ended or failed before the response was complete is named.
HttpFailure cut_failure(int error) {
    return timed_out(error) ? HttpFailure::ReceiveTimeout : HttpFailure::CutConnection;
}

class Exchange {
public:
    Exchange(Stream& stream, std::string_view url, int keepAlive, const ExchangeFlavour& flavour,
             BodySink& sink, const HttpSettings& settings)
        : stream_(stream),
          url_(url),
          keepAlive_(keepAlive),
          flavour_(flavour),
          sink_(sink),
          settings_(settings),
          started_ms_(settings.now_ms()),
          timeout_ms_(settings.transfer_timeout_ms),
          min_speed_(settings.min_speed_bytes),
          speed_window_ms_(settings.min_speed_window_ms) {
        buffer_[0] = '\0';
    }

    ExchangeOutcome run(std::string_view request) {
        if (send(request) && open_sink() && read_head()) dispatch();
        if (outcome_.end != ExchangeEnd::Complete) sink_.discard();
        return std::move(outcome_);
    }

private:
    bool send(std::string_view request) {
        int length = static_cast<int>(request.size());
        errno = 0;
        if (stream_.write(request.data(), length) == length) {
            // The transfer's clock runs from here: an HTTP/2 request may wait for the
            // server's limit of streams before it goes out.
            started_ms_ = settings_.now_ms();
            return true;
        }
        outcome_.lostUnanswered = !timed_out(errno);
        fail(HttpFailure::Send, "socket send() failed");
        return false;
    }

    bool open_sink() {
        ExchangeError error;
        if (sink_.open(&error)) return true;
        fail(error);
        return false;
    }

    // Reads until the blank line that ends the head, which must come within the
    // receive buffer. Bytes after it stay in the buffer as the start of the body.
    bool read_head() {
        int scan_from = 0;
        for (;;) {
            std::size_t end = std::string_view(buffer_, have_).find("\r\n\r\n", scan_from);
            if (end != std::string_view::npos) {
                if (take_head(static_cast<int>(end))) return true;
                scan_from = 0;
                continue;
            }
            if (have_ >= kReceiveBufferSize) {
                fail(HttpFailure::MalformedHead,
                     "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head.");
                return false;
            }
            scan_from = std::max(0, have_ - 3);
            int got;
            if (!receive(buffer_ + have_, kReceiveBufferSize - have_, &got)) return false;
            if (got <= 0) {
                const int error = read_errno(got);
                end_of_stream(got, error, false);
                outcome_.lostUnanswered = received_ == 0 && !timed_out(error);
                return false;
            }
            have_ += got;
            buffer_[have_] = '\0';
        }
    }

    // False for an interim response, which is dropped; what followed it stays.
    bool take_head(int end) {
        head_bytes_ += end + 4;
        outcome_.head = std::string(buffer_, end);
        http_parse_header(url_, *outcome_.head, &outcome_.header);
        if (is_interim(outcome_.header.statusCode)) {
            have_ -= end + 4;
            std::memmove(buffer_, buffer_ + end + 4, have_);
            buffer_[have_] = '\0';
            outcome_.head.reset();
            outcome_.header = ResponseHeader{};
            return false;
        }
        bodyStart_ = end + 4;
        return true;
    }

    void dispatch() {
        if (!values_fit()) return;
        const int status = outcome_.header.statusCode;
        if (status == 200) {
            read_ok_body();
        } else if (is_redirect(status) && !outcome_.header.location.empty()) {
            outcome_.end = ExchangeEnd::Redirect;
        } else {
            fail(
                status_failure(status, std::string_view(buffer_, static_cast<std::size_t>(have_))));
        }
    }

    // A value longer than its field is refused whole, never cut to fit.
    bool values_fit() {
        const ResponseHeader& h = outcome_.header;
        struct Value {
            const char* name;
            std::size_t length;
            std::size_t max;
        };
        const Value values[] = {
            {"Location", h.location.size(), kLocationMax},
            {"Connection", h.connection.size(), kConnectionMax},
            {"Content-Encoding", h.contentEncoding.size(), kContentEncodingMax}};
        for (const Value& v : values) {
            if (v.length > v.max) {
                fail(value_too_long_failure(v.name, v.length, v.max));
                return false;
            }
        }
        return true;
    }

    void read_ok_body() {
        const ResponseHeader& h = outcome_.header;
        // Any coding but "chunked" would end up inside the file.
        const std::string& refused = !h.contentEncoding.empty()
                                         ? h.contentEncoding
                                         : (h.isChunked ? std::string() : h.transferEncoding);
        if (!refused.empty()) {
            fail(refused_coding_failure(refused));
            return;
        }
        if (!h.contentLengthValid) {
            fail(bad_length_failure(h.contentLengthText));
            return;
        }
        // Compared unsigned: a negative length other than -1 is refused as well.
        auto length = static_cast<uint32_t>(h.contentLength);
        if (h.contentLength != -1 && length > kBodyCeiling) {
            fail(announced_too_large_failure(length, kBodyCeiling, flavour_.ceilingNamesLimit));
            return;
        }
        if (h.isChunked) {
            read_chunked_body();
        } else {
            read_identity_body();
        }
    }

    // Content-Length, or the end of the stream, delimits the body. Reads go straight
    // into the sink's area.
    void read_identity_body() {
        const int64_t length = outcome_.header.contentLength;
        const int early = have_ - bodyStart_;
        if (length != -1 && early > length) {
            fail(HttpFailure::MalformedBody,
                 format_text("读取的数据大小:%d, http header 返回的 Content-Length:%d", early,
                             static_cast<int>(length)));
            return;
        }
        ExchangeError error;
        if (!sink_.expect(length, &error) || !sink_.append(buffer_ + bodyStart_, early, &error)) {
            fail(error);
            return;
        }
        for (;;) {
            if (length != -1 && sink_.size() == length) {
                finish_body();
                return;
            }
            std::size_t want = static_cast<std::size_t>(flavour_.bodyReadSize);
            if (length != -1) {
                want = std::min(want, static_cast<std::size_t>(length - sink_.size()));
            }
            char* area = sink_.area(&want, &error);
            if (area == nullptr) {
                fail(error);
                return;
            }
            int got;
            if (!receive(area, static_cast<int>(want), &got)) return;
            if (got <= 0) {
                end_of_stream(got, read_errno(got), false);
                return;
            }
            if (!sink_.commit(static_cast<std::size_t>(got), &error)) {
                fail(error);
                return;
            }
            if (sink_.size() > kBodyCeiling) {
                fail_too_large(sink_.size());
                return;
            }
        }
    }

    void read_chunked_body() {
        ChunkedDecoder decoder(kBodyCeiling);
        ExchangeError error;
        if (!sink_.expect(-1, &error)) {
            fail(error);
            return;
        }
        // What the receive buffer held after its last filling, for the failure texts.
        int last_fill = have_;
        int last_result = have_;
        if (!feed(decoder, buffer_ + bodyStart_, have_ - bodyStart_)) return;
        while (decoder.state() != ChunkedDecoder::State::Done) {
            int carried = decoder.pendingBytes();
            int got;
            if (!receive(buffer_, kReceiveBufferSize, &got)) return;
            if (got <= 0) {
                chunked_stream_ended(decoder, got, read_errno(got), last_fill);
                return;
            }
            last_fill = carried + got;
            last_result = got;
            if (!feed(decoder, buffer_, got)) return;
        }
        end_of_stream(last_result, 0, true);
    }

    bool feed(ChunkedDecoder& decoder, const char* bytes, int count) {
        std::size_t left = static_cast<std::size_t>(count);
        ExchangeError error;
        while (left > 0 && decoder.state() != ChunkedDecoder::State::Done &&
               decoder.state() != ChunkedDecoder::State::Failed) {
            ChunkedDecoder::Step step = decoder.step(bytes, left);
            if (step.dataLength > 0 && !sink_.append(step.data, step.dataLength, &error)) {
                fail(error);
                return false;
            }
            bytes += step.consumed;
            left -= step.consumed;
        }
        // Bytes after the last chunk belong to no response of ours.
        if (decoder.state() == ChunkedDecoder::State::Done && left > 0) leftover_ = true;
        if (decoder.state() != ChunkedDecoder::State::Failed) return true;
        fail_chunked(decoder);
        return false;
    }

    void fail_chunked(const ChunkedDecoder& decoder) {
        switch (decoder.failure()) {
            case ChunkedDecoder::Failure::BadSizeLine:
                fail(HttpFailure::MalformedBody, "不正常: chunk 大小行不是十六进制数: " +
                                                     shown_server_bytes(decoder.sizeLine(), 64));
                break;
            case ChunkedDecoder::Failure::TooLarge:
                // The chunk was only announced: the text names its size, not bytes read.
                fail(HttpFailure::TooLarge,
                     format_text("header.contentLength: %d, readTotal:%lld, chunksize:%llu > 10M",
                                 outcome_.header.contentLength,
                                 static_cast<long long>(decoder.dataTotal()),
                                 static_cast<unsigned long long>(decoder.chunkSize())));
                break;
            case ChunkedDecoder::Failure::SizeLineTooLong:
                // The size line filled the whole receive buffer: nothing more could be read.
                fail(HttpFailure::MalformedBody,
                     waiting_for_size_text(ChunkedDecoder::kLineLimit, 0, 0));
                break;
            case ChunkedDecoder::Failure::TrailerTooLong:
            case ChunkedDecoder::Failure::None:
                fail(HttpFailure::MalformedBody,
                     "读取完 HTTP_BUFFER_SIZE 长度, 也没有找到 chunk 最后一个结束符");
                break;
        }
    }

    void chunked_stream_ended(const ChunkedDecoder& decoder, int result, int error, int last_fill) {
        switch (decoder.state()) {
            case ChunkedDecoder::State::Data:
                end_of_stream(result, error, false);
                break;
            case ChunkedDecoder::State::Trailer: {
                int held = decoder.pendingBytes();
                fail(cut_failure(error),
                     format_text(
                         "读取chunk最后的结束符时出错: syCount:%d, bufferSize:%d, ret:%d, errno:%d",
                         held, kReceiveBufferSize - held, result, error));
                break;
            }
            default:
                fail(cut_failure(error), waiting_for_size_text(last_fill, result, error));
                break;
        }
    }

    std::string waiting_for_size_text(int held, int result, int error) const {
        return format_text("读取失败3: body大小:%u, 实际接收到的body大小:%d, ret:%d, errno:%d",
                           static_cast<uint32_t>(outcome_.header.contentLength), held, result,
                           error);
    }

    void fail_too_large(int64_t total) {
        fail(HttpFailure::TooLarge,
             format_text("header.contentLength: %d, readTotal:%d > 10M",
                         outcome_.header.contentLength, clamp_to_int(total)));
    }

    // The stream ended (or a chunked body's last chunk was read): complete or not.
    void end_of_stream(int result, int error, bool last_chunk_done) {
        const ResponseHeader& h = outcome_.header;
        const bool head_complete = bodyStart_ >= 0;
        const int64_t body = head_complete ? sink_.size() : 0;
        const bool some_body_without_length = h.contentLength == -1 && body >= 1;
        bool complete;
        if (!head_complete) {
            complete = false;
        } else if (!h.isChunked) {
            // Only an orderly end (FIN, or TLS close_notify) ends a body read to the end;
            // a reset or a time-out may have cut it anywhere. A kept-alive request may get
            // such a body too: the server then closes the connection after it.
            const bool delimited_by_end = some_body_without_length && result == 0;
            complete = h.contentLength == body || delimited_by_end;
        } else {
            complete = last_chunk_done &&
                       (keepAlive_ || h.contentLength == body || some_body_without_length);
        }
        if (complete) {
            finish_body();
            return;
        }
        const int received = head_complete ? clamp_to_int(body) : have_;
        // The connection ended or failed before the response was complete.
        if (!keepAlive_) {
            fail(cut_failure(error),
                 format_text("文件大小:%ld, 实际接收到的文件大小:%d, ret:%d, errno:%d",
                             static_cast<long>(h.contentLength), received, result, error));
        } else if (h.contentLength != -1) {
            fail(cut_failure(error),
                 format_text("(fileSize:%u, readTotal:%d), (header.isChunked:%d, "
                             "isChunkReceiveCompleted:%d)",
                             static_cast<uint32_t>(h.contentLength), received, h.isChunked,
                             last_chunk_done ? 1 : 0));
        } else {
            fail(cut_failure(error),
                 format_text("(fileSize:未定义, readTotal:%d), (header.isChunked:%d, "
                             "isChunkReceiveCompleted:%d)",
                             received, h.isChunked, last_chunk_done ? 1 : 0));
        }
    }

    void finish_body() {
        ExchangeError error;
        outcome_.reusable = keepAlive_ && !leftover_ && !stream_ended_ &&
                            response_keeps_connection(outcome_.header);
        if (flavour_.refusesEmptyBody && sink_.size() == 0) {
            fail(empty_body_failure());
            return;
        }
        if (!sink_.finish(&error)) {
            outcome_.reusable = false;
            fail(error);
            return;
        }
        outcome_.end = ExchangeEnd::Complete;
    }

    // One read of the stream into `into`; false (the exchange failed) when the transfer
    // deadline has passed or, after the speed window, the average speed is too low.
    bool receive(char* into, int capacity, int* got) {
        // A run's pause stops the reading; the time-outs do not count it.
        if (transfer_pause_held()) {
            const long long paused_at = settings_.now_ms();
            transfer_pause_wait();
            started_ms_ += settings_.now_ms() - paused_at;
        }
        *got = stream_.read(into, capacity);
        if (*got > 0) received_ += *got;
        if (*got <= 0) stream_ended_ = true;
        const long long elapsed = settings_.now_ms() - started_ms_;
        if (elapsed >= timeout_ms_) {
            fail(deadline_failure(timeout_ms_, body_received()));
            return false;
        }
        if (min_speed_ > 0 && elapsed >= speed_window_ms_ &&
            received_ * 1000 < static_cast<long long>(min_speed_) * elapsed) {
            fail(too_slow_failure(elapsed, received_, min_speed_));
            return false;
        }
        return true;
    }

    // Bytes of the body read so far, as a failure text tells them: the same over both
    // protocols, whose heads differ (an HTTP/2 head is rebuilt from its fields). The speed
    // counts every byte: a head is progress too.
    long long body_received() const {
        return outcome_.head.has_value() ? received_ - head_bytes_ : 0;
    }

    void fail(HttpFailure failure, std::string text) {
        fail(ExchangeError::of(failure, std::move(text)));
    }
    void fail(ExchangeError error) {
        outcome_.end = ExchangeEnd::Failed;
        outcome_.error = std::move(error);
    }

    Stream& stream_;
    std::string_view url_;
    const int keepAlive_;
    const ExchangeFlavour& flavour_;
    BodySink& sink_;
    const HttpSettings& settings_;
    ExchangeOutcome outcome_;
    char buffer_[kReceiveBufferSize + 1];  // NUL after the valid bytes
    int have_ = 0;
    int bodyStart_ = -1;         // -1 until the head is complete
    bool leftover_ = false;      // bytes after the response were received with it
    bool stream_ended_ = false;  // a read found the end of the stream, or failed
    long long started_ms_;
    const int timeout_ms_;
    const int min_speed_;
    const int speed_window_ms_;
    long long received_ = 0;    // bytes read from the stream
    long long head_bytes_ = 0;  // of them, the heads' (interim ones too)
};

}  // namespace

ExchangeOutcome exchange_run(Stream& stream, std::string_view request, std::string_view url,
                             int keepAlive, const ExchangeFlavour& flavour, BodySink& sink,
                             const HttpSettings& settings) {
    Exchange exchange(stream, url, keepAlive, flavour, sink, settings);
    return exchange.run(request);
}
