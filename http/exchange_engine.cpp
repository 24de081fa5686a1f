#include "http/exchange_engine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/text_format.h"
#include "base/text_utils.h"
#include "http/chunked_decoder.h"

namespace {

bool starts_with_any(const char* text, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
        if (text_starts_with_nocase(text, prefix)) return true;
    }
    return false;
}

int clamp_to_int(int64_t value) {
    return static_cast<int>(std::min<int64_t>(value, INT_MAX));
}

// A server error, a request time-out or "too many requests" may pass on a later try.
bool status_may_pass(int status) {
    return (status >= 500 && status <= 599) || status == 408 || status == 429;
}

// errno of a read that failed; a plain end of stream has none.
int read_errno(int result) {
    return result < 0 ? errno : 0;
}

class Exchange {
public:
    Exchange(Stream& stream, std::string_view url, int keepAlive, const ExchangeFlavour& flavour,
             BodySink& sink)
        : stream_(stream), url_(url), keepAlive_(keepAlive), flavour_(flavour), sink_(sink) {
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
        if (stream_.write(request.data(), length) == length) return true;
        fail_transient(1, "socket send() failed");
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
                fail(2, "读取 HTTP_BUFFER_SIZE 字节, 还没有读取完整个 HTTP Head.");
                return false;
            }
            scan_from = std::max(0, have_ - 3);
            int got = stream_.read(buffer_ + have_, kReceiveBufferSize - have_);
            if (got <= 0) {
                end_of_stream(got, read_errno(got), false);
                return false;
            }
            have_ += got;
            buffer_[have_] = '\0';
        }
    }

    // False for an interim 100 response, which is dropped; what followed it stays.
    bool take_head(int end) {
        outcome_.head = std::string(buffer_, end);
        http_parse_header(url_, *outcome_.head, &outcome_.header);
        if (flavour_.skipsInterimContinue &&
            text_starts_with_nocase(buffer_, "HTTP/1.1 100 Continue")) {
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
        if (starts_with_any(buffer_, {"HTTP/1.1 200", "HTTP/1.0 200"})) {
            read_ok_body();
        } else if (starts_with_any(
                       buffer_, {"HTTP/1.0 301", "HTTP/1.1 301", "HTTP/1.0 302", "HTTP/1.1 302"}) &&
                   !outcome_.header.location.empty()) {
            outcome_.end = ExchangeEnd::Redirect;
        } else if (starts_with_any(buffer_, {"HTTP/1.0 404", "HTTP/1.1 404"})) {
            fail(2, "404 Not Found - 文件不存在");
            outcome_.notFound = true;
        } else {
            ExchangeError error{2, format_text("返回错误的http状态码:\n%.512s", buffer_)};
            error.transient = status_may_pass(outcome_.header.statusCode);
            fail(std::move(error));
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
                fail(2, format_text("响应头 %s 过长: %d 字节, 上限 %d 字节", v.name,
                                    clamp_to_int(static_cast<int64_t>(v.length)),
                                    static_cast<int>(v.max)));
                return false;
            }
        }
        return true;
    }

    void read_ok_body() {
        const ResponseHeader& h = outcome_.header;
        if (!h.contentEncoding.empty()) {
            fail(2,
                 format_text("暂不支持处理 header.contentEncoding:%s", h.contentEncoding.c_str()));
            return;
        }
        // Compared unsigned: a negative length other than -1 is refused as well.
        auto length = static_cast<uint32_t>(h.contentLength);
        if (h.contentLength != -1 && length > kBodyCeiling) {
            fail(2, flavour_.ceilingNamesLimit
                        ? format_text("header.contentLength: %u, >允许的最大值: %d", length,
                                      static_cast<int>(kBodyCeiling))
                        : format_text("header.contentLength: %u, 大于10M", length));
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
            fail(2, format_text("读取的数据大小:%d, http header 返回的 Content-Length:%d", early,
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
            std::size_t want = length != -1 && flavour_.exactLengthReads
                                   ? static_cast<std::size_t>(length - sink_.size())
                                   : static_cast<std::size_t>(flavour_.bodyReadSize);
            char* area = sink_.area(&want, &error);
            if (area == nullptr) {
                fail(error);
                return;
            }
            int got = stream_.read(area, static_cast<int>(want));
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
            int got = stream_.read(buffer_, kReceiveBufferSize);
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
        if (decoder.state() != ChunkedDecoder::State::Failed) return true;
        fail_chunked(decoder);
        return false;
    }

    void fail_chunked(const ChunkedDecoder& decoder) {
        switch (decoder.failure()) {
            case ChunkedDecoder::Failure::NegativeSize:
                fail(2, format_text("不正常: 这里就有问题了, chunksize:%d", decoder.chunkSize()));
                break;
            case ChunkedDecoder::Failure::TooLarge:
                fail_too_large(decoder.dataTotal() + decoder.chunkSize());
                break;
            case ChunkedDecoder::Failure::SizeLineTooLong:
                // The size line filled the whole receive buffer: nothing more could be read.
                fail(2, waiting_for_size_text(ChunkedDecoder::kLineLimit, 0, 0));
                break;
            case ChunkedDecoder::Failure::TrailerTooLong:
            case ChunkedDecoder::Failure::None:
                fail(2, "读取完 HTTP_BUFFER_SIZE 长度, 也没有找到 chunk 最后一个结束符");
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
                fail_transient(
                    2,
                    format_text(
                        "读取chunk最后的结束符时出错: syCount:%d, bufferSize:%d, ret:%d, errno:%d",
                        held, kReceiveBufferSize - held, result, error));
                break;
            }
            default:
                fail_transient(2, waiting_for_size_text(last_fill, result, error));
                break;
        }
    }

    std::string waiting_for_size_text(int held, int result, int error) const {
        return format_text("读取失败3: body大小:%u, 实际接收到的body大小:%d, ret:%d, errno:%d",
                           static_cast<uint32_t>(outcome_.header.contentLength), held, result,
                           error);
    }

    void fail_too_large(int64_t total) {
        fail(2, format_text("header.contentLength: %d, readTotal:%d > 10M",
                            outcome_.header.contentLength, clamp_to_int(total)));
    }

    // The stream ended (or a chunked body's last chunk was read): complete or not.
    void end_of_stream(int result, int error, bool last_chunk_done) {
        const ResponseHeader& h = outcome_.header;
        const bool head_complete = bodyStart_ >= 0;
        const int64_t body = head_complete ? sink_.size() : 0;
        const bool delimited_by_end = h.contentLength == -1 && body >= 1;
        bool complete;
        if (!head_complete) {
            complete = false;
        } else if (!h.isChunked) {
            complete = h.contentLength == body || (!keepAlive_ && delimited_by_end);
        } else {
            complete =
                last_chunk_done && (keepAlive_ || h.contentLength == body || delimited_by_end);
        }
        if (complete) {
            finish_body();
            return;
        }
        const int received = head_complete ? clamp_to_int(body) : have_;
        // The connection ended or failed before the response was complete.
        if (!keepAlive_) {
            fail_transient(
                2, format_text("文件大小:%ld, 实际接收到的文件大小:%d, ret:%d, errno:%d",
                               static_cast<long>(h.contentLength), received, result, error));
        } else if (h.contentLength != -1) {
            fail_transient(2, format_text("(fileSize:%u, readTotal:%d), (header.isChunked:%d, "
                                          "isChunkReceiveCompleted:%d)",
                                          static_cast<uint32_t>(h.contentLength), received,
                                          h.isChunked, last_chunk_done ? 1 : 0));
        } else {
            fail_transient(2, format_text("(fileSize:未定义, readTotal:%d), (header.isChunked:%d, "
                                          "isChunkReceiveCompleted:%d)",
                                          received, h.isChunked, last_chunk_done ? 1 : 0));
        }
    }

    void finish_body() {
        ExchangeError error;
        if (!sink_.finish(&error)) {
            fail(error);
            return;
        }
        outcome_.end = ExchangeEnd::Complete;
    }

    void fail(int kind, std::string text) { fail(ExchangeError{kind, std::move(text)}); }
    void fail_transient(int kind, std::string text) {
        fail(ExchangeError{kind, std::move(text), true});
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
    ExchangeOutcome outcome_;
    char buffer_[kReceiveBufferSize + 1];  // NUL after the valid bytes
    int have_ = 0;
    int bodyStart_ = -1;  // -1 until the head is complete
};

}  // namespace

ExchangeOutcome exchange_run(Stream& stream, std::string_view request, std::string_view url,
                             int keepAlive, const ExchangeFlavour& flavour, BodySink& sink) {
    Exchange exchange(stream, url, keepAlive, flavour, sink);
    return exchange.run(request);
}
