#pragma once
// The body kept in memory, read straight into its final buffer. Memory that cannot
// be had fails the exchange (errorKind 2) instead of throwing.
#include <string>

#include "http/body_sink.h"

class MemorySink final : public BodySink {
public:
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
};
