#pragma once
// Pictures of a run fetched ahead of the worker, a few at once, each into a temporary
// file in the target folder (the item folders may not exist yet). The transfer threads
// never report: the worker takes each outcome when it reaches the picture and reports it
// as its own.
//
// How far the transfers run ahead is bounded by what waiting costs, not by a distance:
// the files on disk that the worker has not reached (their number, their bytes, and a
// share of the free space left), so that one slow picture does not hold up the others.
// A write that fails ahead (a full disk) ends the fetching ahead: the files not yet
// reached are removed and the worker fetches every picture itself from there on, so the
// run saves what it would have saved one picture at a time.
//
// Threads follow connections: as many transfer threads run as the client lets exchanges
// run at once to the plan's hosts as they become known (HTTP/1.1: its connections per
// host; HTTP/2: the session's streams), at most `transfers`. Each transfer names its
// picture's place in the plan to the client, so that a slot that frees goes to the
// earliest picture waiting for one.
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
#include "http/host_gate.h"

struct PlannedPicture {
    int row = 0;
    PictureKind kind = PictureKind::Main;
    int number = 0;  // position in its list, from 1
    std::string url;
};

class AheadTransfers {
public:
    // `plan` lists the run's pictures in the order the worker reaches them; `transfers`
    // (at least 1) threads fetch them with `client` into `folder` (GBK).
    AheadTransfers(HttpClient& client, std::vector<PlannedPicture> plan, int transfers,
                   TransferRules rules, std::string folder, RunControl& control);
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
        bool dropped = false;        // cut short by the fall-back: its outcome is not used
    };
    enum class Stage { Waiting, Started, Done, Taken };
    // Pictures started or done that the worker has not taken yet.
    struct Held {
        int pictures = 0;
        int files = 0;  // in transfer, or done with a file
        int running = 0;
        long long bytes = 0;  // of the files done
    };

    // What a transfer's end asks of its thread once the lock is let go.
    struct Finished {
        bool read_free_space = false;
        bool wake_worker = false;
    };

    void transfer_loop(Slot& slot);
    void start_threads_locked();
    bool wait_for_start_locked(std::unique_lock<std::mutex>& lock);
    bool may_start_next_locked() const;
    bool has_room_ahead_locked() const;
    bool transfer_to_wake_locked() const;
    Finished finished_locked(int index, TransferOutcome outcome, bool dropped);
    void fall_back_locked();
    void stop_transfers_locked(int keep_index);
    void release_locked(int index);
    void discard_locked(int index);
    void give_up_locked(int index);
    bool write_failed_locked(int index) const;
    bool worker_fetches_locked(int index) const;

    const std::vector<PlannedPicture> plan_;
    std::vector<int> first_of_;  // plan index of each (row, kind)'s first picture, or -1
    const TransferRules rules_;
    HttpClient& client_;
    const std::string folder_;
    RunControl& control_;
    const int most_threads_;
    std::vector<GateHost> hosts_;  // the plan's hosts, each once

    mutable std::mutex mutex_;
    std::condition_variable worker_wake_;    // the worker waits for its picture
    std::condition_variable transfer_wake_;  // idle transfers wait for room to start one
    std::vector<Stage> stages_;
    std::vector<TransferOutcome> outcomes_;
    int next_ = 0;    // the next plan index to start
    int wanted_ = 0;  // the index the worker reached
    Held held_;
    long long free_bytes_ = -1;  // at the last reading; -1: not known
    long long written_since_reading_ = 0;
    long long saved_bytes_ = 0;  // of every picture fetched whole, for their average
    int saved_pictures_ = 0;
    int idle_transfers_ = 0;
    bool worker_waiting_ = false;
    bool stopping_ = false;
    bool closing_ = false;
    int state_watcher_ = -1;      // key of the state watcher that wakes the waits
    bool one_at_a_time_ = false;  // a write failed ahead: the worker fetches from here on
    bool thread_failed_ = false;  // the system made no more threads
    std::vector<std::unique_ptr<Slot>> slots_;
};
