#pragma once
// The body kept in memory, read straight into its final buffer. Memory that cannot
// be had fails the exchange (BadResponse) instead of throwing.
#include <string>

#include "http/body_sink.h"

// A body without length gets its largest size at once (the ceiling, one read and the
// NUL) so it never grows while it arrives; pages are only touched as bytes come.
inline constexpr std::size_t kUnknownLengthReserve = 10485760 + 8193;

class MemorySink final : public BodySink {
public:
    // unknown_length_reserve: what expect(-1) reserves (a fuzzer, which makes millions
    // of exchanges, asks for less; the body still grows to the ceiling when it must).
    explicit MemorySink(std::size_t unknown_length_reserve = kUnknownLengthReserve)
        : unknown_length_reserve_(unknown_length_reserve) {}

    bool open(ExchangeError*) override { return true; }
    bool expect(int64_t length, ExchangeError* error) override;
    char* area(std::size_t* want, ExchangeError* error) override;
    bool commit(std::size_t count, ExchangeError* error) override;
    bool append(const char* data, std::size_t count, ExchangeError* error) override;
    bool finish(ExchangeError* error) override;
    void discard() override;
    int64_t size() const override { return static_cast<int64_t>(used_); }

    // The finished body (NUL-terminated by std::string); empties the sink.
    std::string take_body() { return std::move(body_); }

private:
    bool make_room(std::size_t total, ExchangeError* error);

    std::string body_;  // body_.size() may run ahead of used_ while reading
    std::size_t used_ = 0;
    std::size_t unknown_length_reserve_;
};
