#pragma once
// Pictures of a run fetched ahead of the worker, a few at once, each into a temporary
// file in the target folder (the item folders may not exist yet). The transfer threads
// never report: the worker takes each outcome when it reaches the picture and reports it
// as its own.
//
// While the run is paused no new transfer starts. Once it is stopping, no transfer ahead
// starts, nothing is repeated or retried, and every transfer except the one the worker
// waits for ends at once. The
// destructor ends every transfer and removes every file the worker did not take.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/picture_transfer.h"
#include "download/run_control.h"
#include "download/run_report.h"

struct PlannedPicture {
    int row = 0;
    PictureKind kind = PictureKind::Main;
    int number = 0;  // position in its list, from 1
    std::string url;
};

class AheadTransfers {
public:
    // `plan` lists the run's pictures in the order the worker reaches them; `transfers`
    // (at least 1) threads fetch them into `folder` (GBK).
    AheadTransfers(std::vector<PlannedPicture> plan, int transfers, TransferRules rules,
                   std::string folder, RunControl& control);
    ~AheadTransfers();
    AheadTransfers(const AheadTransfers&) = delete;
    AheadTransfers& operator=(const AheadTransfers&) = delete;

    // The plan index of a picture, or -1.
    int index_of(int row, PictureKind kind, int number) const;
    // Worker: waits for the picture's outcome. On success its file (outcome.file) is the
    // caller's, to move or to remove. Pictures before `index` that were not taken are
    // given up. A picture no transfer has started is fetched by the caller itself.
    TransferOutcome take(int index);

private:
    struct Slot {
        std::thread thread;
        std::atomic<int> cancel{0};  // http/transfer_cancel.h
        int current = -1;            // plan index in transfer, or -1
    };
    enum class Stage { Waiting, Started, Done, Taken };

    void transfer_loop(Slot& slot);
    bool may_start_next() const;
    void stop_transfers_locked(int keep_index);
    void give_up_locked(int index);

    const std::vector<PlannedPicture> plan_;
    const TransferRules rules_;
    const std::string folder_;
    RunControl& control_;
    const int lookahead_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Stage> stages_;
    std::vector<TransferOutcome> outcomes_;
    int next_ = 0;    // the next plan index to start
    int wanted_ = 0;  // the index the worker reached
    bool stopping_ = false;
    bool closing_ = false;
    std::vector<std::unique_ptr<Slot>> slots_;
};
