#pragma once
// The status-bar part of a run's pictures. While the run goes: "图片 57/380 · 3.2 MB/s",
// the pictures taken so far of those known, and the bytes all transfers received over
// the last few seconds of wall time; while paused "图片 57/380 · 已暂停"; after the run
// the bytes of the pictures it saved, "图片 380/380 · 共 45.1 MB". Texts are GBK.
#include <QLabel>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "download/host.h"

std::string picture_status_text(int done, int known, double bytes_per_second);
std::string picture_paused_text(int done, int known);
std::string picture_total_text(int done, int known, int64_t bytes);

// Bytes over wall time in a sliding window: the samples of the last kWindowMs and the
// one just before them, over no less than kShortestSpanMs, so that pictures done within
// milliseconds of a run's start never read as hundreds of MB/s. Not thread-safe.
class TransferSpeed {
public:
    static constexpr int64_t kWindowMs = 3000;
    static constexpr int64_t kShortestSpanMs = 500;

    void reset(int64_t now_ms, int64_t bytes);
    void sample(int64_t now_ms, int64_t bytes);
    double bytes_per_second() const;

private:
    struct Sample {
        int64_t ms;
        int64_t bytes;
    };
    std::deque<Sample> samples_;
};

// The label of that part. It reads the bytes received from `received` (the process's
// file downloads by default) with every report and every kTickMs while a run goes, so
// the speed moves even while one slow picture holds the count, and a run shorter than a
// tick still shows its speed. Window thread only.
class PictureStatusLabel : public QLabel {
public:
    static constexpr int kTickMs = 500;
    using ByteCounter = std::function<int64_t()>;

    explicit PictureStatusLabel(QWidget* parent, ByteCounter received = {});

    void run_started();
    void report(const PictureProgress& progress);
    void set_paused(bool paused);
    void run_ended();

private:
    void tick();
    void show_text();

    ByteCounter received_;
    TransferSpeed speed_;
    QTimer timer_;
    PictureProgress progress_;
    bool running_ = false;
    bool paused_ = false;
};
