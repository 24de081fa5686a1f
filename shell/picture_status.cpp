#include "shell/picture_status.h"

#include "base/text_format.h"

std::string picture_status_text(int done, int known, double bytes_per_second) {
    constexpr double kKilo = 1024.0;
    constexpr double kMega = 1024.0 * 1024.0;
    std::string speed;
    if (bytes_per_second >= kMega) {
        speed = format_text("%.1f MB/s", bytes_per_second / kMega);
    } else if (bytes_per_second >= kKilo) {
        speed = format_text("%.0f KB/s", bytes_per_second / kKilo);
    } else {
        speed = format_text("%.0f B/s", bytes_per_second < 0 ? 0.0 : bytes_per_second);
    }
    return format_text("图片 %d/%d · %s", done, known, speed.c_str());
}

void PictureRate::reset(int64_t now_ms) {
    shown_ms_ = now_ms;
    shown_bytes_ = 0;
    speed_ = 0;
}

std::optional<std::string> PictureRate::update(const PictureProgress& progress, int64_t now_ms) {
    const int64_t elapsed = now_ms - shown_ms_;
    const bool last = progress.done >= progress.known;
    if (elapsed < kIntervalMs && !last) return std::nullopt;
    if (elapsed > 0) {
        speed_ = static_cast<double>(progress.bytes - shown_bytes_) * 1000.0 /
                 static_cast<double>(elapsed);
    }
    shown_ms_ = now_ms;
    shown_bytes_ = progress.bytes;
    return picture_status_text(progress.done, progress.known, speed_);
}
