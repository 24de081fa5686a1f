#pragma once
// The status-bar text of a run's pictures, for example "图片 57/380 · 3.2 MB/s": the
// pictures dealt with out of those known so far, and the current speed. Texts are GBK.
#include <cstdint>
#include <optional>
#include <string>

#include "download/host.h"

std::string picture_status_text(int done, int known, double bytes_per_second);

// Turns the run's picture reports into texts at most a few times a second, the speed
// measured over the time since the text shown last. Not thread-safe; one run at a time.
class PictureRate {
public:
    static constexpr int64_t kIntervalMs = 250;

    void reset(int64_t now_ms);
    // The text to show now, or nothing when the last one is still fresh (the report of
    // the last known picture is always shown).
    std::optional<std::string> update(const PictureProgress& progress, int64_t now_ms);

private:
    int64_t shown_ms_ = 0;
    int64_t shown_bytes_ = 0;
    double speed_ = 0;
};
