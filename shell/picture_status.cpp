/*
 * Formats picture progress and transfer speed for a status label. TransferSpeed keeps timestamped
 * running byte totals over a sliding window. PictureStatusLabel reads a byte counter, which
 * defaults to file_sink_bytes_total, at each report and timer tick while a run is active, and
 * shows done/known with either the speed or a paused note. run_ended switches the label to the
 * run's saved total. Calls are expected in the order run_started, then reports and pause changes,
 * then run_ended.
 */
#include "shell/picture_status.h"

#include <algorithm>
#include <chrono>

#include "base/text_format.h"
#include "http/file_sink.h"
#include "shell/ui_text.h"

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Units are powers of 1024: 3145728 gives "3.0 MB", 2048 gives "2 KB", and a negative rate shows
// "0 B".
std::string amount_text(double bytes) {
    constexpr double kKilo = 1024.0;
    constexpr double kMega = 1024.0 * 1024.0;
    if (bytes >= kMega) return format_text("%.1f MB", bytes / kMega);
    if (bytes >= kKilo) return format_text("%.0f KB", bytes / kKilo);
    return format_text("%.0f B", bytes < 0 ? 0.0 : bytes);
}

}  // namespace

std::string picture_status_text(int done, int known, double bytes_per_second) {
    return format_text("图片 %d/%d · %s/s", done, known, amount_text(bytes_per_second).c_str());
}

std::string picture_paused_text(int done, int known) {
    return format_text("图片 %d/%d · 已暂停", done, known);
}

std::string picture_total_text(int done, int known, int64_t bytes) {
    return format_text("图片 %d/%d · 共 %s", done, known,
                       amount_text(static_cast<double>(bytes)).c_str());
}

void TransferSpeed::reset(int64_t now_ms, int64_t bytes) {
    // A single baseline sample; bytes_per_second reports 0 until a second sample arrives.
    samples_.clear();
    samples_.push_back({now_ms, bytes});
}

void TransferSpeed::sample(int64_t now_ms, int64_t bytes) {
    samples_.push_back({now_ms, bytes});
    // The oldest sample kept is the last one at or before the window's start.
    while (samples_.size() > 2 && samples_[1].ms <= now_ms - kWindowMs) samples_.pop_front();
}

double TransferSpeed::bytes_per_second() const {
    if (samples_.size() < 2) return 0;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // The span is floored at kShortestSpanMs so that near-simultaneous samples cannot divide by
    // zero or inflate the rate; 1000 bytes over 500 ms gives 2000 B/s.
    const int64_t span = std::max(last.ms - first.ms, kShortestSpanMs);
    return static_cast<double>(last.bytes - first.bytes) * 1000.0 / static_cast<double>(span);
}

PictureStatusLabel::PictureStatusLabel(QWidget* parent, ByteCounter received)
    : QLabel(parent),
      received_(received ? std::move(received) : ByteCounter(file_sink_bytes_total)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void PictureStatusLabel::run_started() {
    progress_ = {};
    running_ = true;
    paused_ = false;
    // The byte total at the start becomes the baseline, so bytes received before this run do not
    // count toward its speed.
    speed_.reset(steady_ms(), received_());
    timer_.start();
    clear();
}

void PictureStatusLabel::report(const PictureProgress& progress) {
    progress_ = progress;
    // Progress is stored even outside a run, so run_ended can show it, but the text is updated
    // only while running.
    if (!running_) return;
    speed_.sample(steady_ms(), received_());
    show_text();
}

void PictureStatusLabel::set_paused(bool paused) {
    paused_ = paused;
    if (running_) show_text();
}

void PictureStatusLabel::run_ended() {
    // A last sample is taken before the timer stops.
    speed_.sample(steady_ms(), received_());
    running_ = false;
    timer_.stop();
    // What the run saved, each picture once: not what the transfers received, which counts
    // failed tries and pages refused as well.
    setText(ui_text(picture_total_text(progress_.done, progress_.known, progress_.bytes)));
}

// Ticks keep sampling between reports, so the shown speed drops when transfers stall.
void PictureStatusLabel::tick() {
    speed_.sample(steady_ms(), received_());
    show_text();
}

void PictureStatusLabel::show_text() {
    // The paused text leaves the speed out.
    setText(ui_text(
        paused_ ? picture_paused_text(progress_.done, progress_.known)
                : picture_status_text(progress_.done, progress_.known, speed_.bytes_per_second())));
}
