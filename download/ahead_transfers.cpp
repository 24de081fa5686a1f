#include "download/ahead_transfers.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/temporary_files.h"
#include "http/http_client.h"
#include "http/transfer_cancel.h"
#include "http/url.h"

namespace {

// What the pictures fetched ahead may hold while the worker is held by a slow picture
// or a question: outcomes in memory (failures included), files and bytes on disk. The
// bytes are also held to half of the free space left, so that a nearly full disk is
// filled by the pictures the worker reaches first. 256 files let 7 transfers go on
// through a 2 s stall at a 50 ms round trip (64 held them up: `make bench`, stall rows).
constexpr int kMostPicturesAhead = 1024;
constexpr int kMostFilesAhead = 256;
constexpr long long kMostBytesAhead = 64LL << 20;
// The free space is read again after this many bytes were written ahead.
constexpr long long kFreeSpaceRereadBytes = 1LL << 20;

constexpr int kKinds = 3;

int kind_slot(int row, PictureKind kind) {
    return row * kKinds + static_cast<int>(kind);
}

}  // namespace

AheadTransfers::AheadTransfers(HttpClient& client, std::vector<PlannedPicture> plan, int transfers,
                               TransferRules rules, std::string folder, RunControl& control)
    : plan_(std::move(plan)),
      rules_(rules),
      client_(client),
      folder_(std::move(folder)),
      control_(control),
      most_threads_(std::min<int>(std::max(transfers, 1), static_cast<int>(plan_.size()))),
      stages_(plan_.size(), Stage::Waiting),
      outcomes_(plan_.size()) {
    std::set<GateHost> hosts;
    for (int i = static_cast<int>(plan_.size()) - 1; i >= 0; --i) {
        const int slot = kind_slot(plan_[i].row, plan_[i].kind);
        if (slot >= static_cast<int>(first_of_.size())) first_of_.resize(slot + 1, -1);
        first_of_[slot] = i;
        UrlParts parts;
        if (url_parse(plan_[i].url, &parts)) hosts.insert({parts.host, parts.port, parts.tls});
    }
    hosts_.assign(hosts.begin(), hosts.end());
    free_bytes_ = folder_free_bytes(folder_.c_str());
    // A pause, continue or stop wakes every wait here, from before any thread waits;
    // under the lock, so that a thread between its check and its wait cannot miss it.
    state_watcher_ = control_.add_state_watcher([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        transfer_wake_.notify_all();
        worker_wake_.notify_all();
    });
    // A host's limit grew (an HTTP/2 session is up): threads for its streams start now.
    client_.host_gate().set_watcher([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        start_threads_locked();
    });
    std::lock_guard<std::mutex> lock(mutex_);
    start_threads_locked();
}

AheadTransfers::~AheadTransfers() {
    client_.host_gate().set_watcher(nullptr);
    control_.remove_state_watcher(state_watcher_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        for (auto& slot : slots_) slot->cancel.store(kTransferAbortNow);
    }
    client_.cancel_wake();
    transfer_wake_.notify_all();
    for (auto& slot : slots_) slot->thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < static_cast<int>(plan_.size()); ++i) give_up_locked(i);
}

// As many threads as the plan's hosts take exchanges at once now, up to the run's
// transfers. Threads are only added: a limit that shrinks leaves its threads waiting.
void AheadTransfers::start_threads_locked() {
    if (closing_ || stopping_ || one_at_a_time_ || thread_failed_) return;
    const int capacity = host_gate_capacity(client_, hosts_);
    const int wanted = capacity < 0 ? most_threads_ : std::min(capacity, most_threads_);
    while (static_cast<int>(slots_.size()) < std::max(wanted, 1)) {
        auto slot = std::make_unique<Slot>();
        try {
            slot->thread = std::thread([this, s = slot.get()] { transfer_loop(*s); });
        } catch (const std::system_error&) {
            thread_failed_ = true;  // fewer transfers; the worker still gets every picture
            return;
        }
        slots_.push_back(std::move(slot));
    }
}

int AheadTransfers::index_of(int row, PictureKind kind, int number) const {
    const int slot = kind_slot(row, kind);
    if (row < 0 || number < 1 || slot >= static_cast<int>(first_of_.size())) return -1;
    if (first_of_[slot] < 0) return -1;
    const int index = first_of_[slot] + number - 1;
    if (index >= static_cast<int>(plan_.size())) return -1;
    const PlannedPicture& p = plan_[index];
    return p.row == row && p.kind == kind && p.number == number ? index : -1;
}

// The picture the worker reached (or one before it) always starts; one beyond it only
// while what waits ahead leaves room.
bool AheadTransfers::may_start_next_locked() const {
    if (control_.state() == RunState::Paused) return false;
    return next_ <= wanted_ || has_room_ahead_locked();
}

bool AheadTransfers::has_room_ahead_locked() const {
    if (held_.pictures >= kMostPicturesAhead || held_.files >= kMostFilesAhead) return false;
    // A picture in transfer is counted at the average size of those fetched so far.
    const long long average = saved_pictures_ > 0 ? saved_bytes_ / saved_pictures_ : 0;
    long long limit = kMostBytesAhead;
    if (free_bytes_ >= 0) limit = std::min(limit, (free_bytes_ - written_since_reading_) / 2);
    return held_.bytes + held_.running * average < limit;
}

// One idle transfer at a time is woken for room that appeared; it wakes the next if
// room is left, so a change never wakes every thread. The caller notifies after letting
// the lock go, so that the woken thread does not wait for it at once.
bool AheadTransfers::transfer_to_wake_locked() const {
    return idle_transfers_ > 0 && next_ < static_cast<int>(plan_.size()) && may_start_next_locked();
}

// False when this transfer is to end: the run is closing or stopping, fetches one
// picture at a time from now on, or every picture has been started.
bool AheadTransfers::wait_for_start_locked(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (closing_ || stopping_ || one_at_a_time_ || control_.state() == RunState::Stopping ||
            next_ >= static_cast<int>(plan_.size())) {
            return false;
        }
        if (may_start_next_locked()) return true;
        ++idle_transfers_;
        transfer_wake_.wait(lock);
        --idle_transfers_;
    }
}

void AheadTransfers::transfer_loop(Slot& slot) {
    // The run's own flag holds every request back the moment the state becomes Stopping.
    http_set_thread_cancel(&slot.cancel, &control_.transfer_cancel);
    http_set_thread_pause(&control_.transfer_pause);
    auto stopping = [&] {
        return slot.cancel.load() != kTransferGoOn || control_.state() == RunState::Stopping;
    };
    Finished finished;
    for (;;) {
        // Read outside the lock: it is a system call.
        const long long free_bytes =
            finished.read_free_space ? folder_free_bytes(folder_.c_str()) : -1;
        int index;
        bool wake_another;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (finished.read_free_space) free_bytes_ = free_bytes;
            if (!wait_for_start_locked(lock)) break;
            index = next_++;
            stages_[index] = Stage::Started;
            slot.current = index;
            ++held_.pictures;
            ++held_.files;
            ++held_.running;
            wake_another = transfer_to_wake_locked();
        }
        if (wake_another) transfer_wake_.notify_one();
        http_set_thread_order(index);
        TransferOutcome outcome =
            transfer_picture(client_, plan_[index].url, folder_, rules_, stopping, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.current = -1;
            finished =
                finished_locked(index, std::move(outcome), std::exchange(slot.dropped, false));
        }
        if (finished.wake_worker) worker_wake_.notify_one();
    }
    http_set_thread_cancel(nullptr);
}

// Records a transfer's outcome.
AheadTransfers::Finished AheadTransfers::finished_locked(int index, TransferOutcome outcome,
                                                         bool dropped) {
    --held_.running;
    Finished finished;
    if (!outcome.ok) {
        --held_.files;
    } else {
        held_.bytes += outcome.bytes;
        saved_bytes_ += outcome.bytes;
        ++saved_pictures_;
        written_since_reading_ += outcome.bytes;
        if (written_since_reading_ >= kFreeSpaceRereadBytes) {
            written_since_reading_ = 0;
            finished.read_free_space = true;
        }
    }
    const bool write_failed = outcome.sinkFailure == SinkFailure::CannotWrite;
    outcomes_[index] = std::move(outcome);
    stages_[index] = Stage::Done;
    if (dropped) {
        discard_locked(index);
        outcomes_[index] = TransferOutcome();
        stages_[index] = Stage::Waiting;
    } else if (write_failed && !one_at_a_time_) {
        fall_back_locked();
    }
    if (index < wanted_) give_up_locked(index);
    finished.wake_worker = worker_waiting_ && (index == wanted_ || one_at_a_time_);
    return finished;
}

// A write failed ahead, most likely for want of space: no transfer starts any more,
// those beyond the worker's picture end at once, and every file the worker has not
// reached is removed, so that the worker has the space it would have had alone.
void AheadTransfers::fall_back_locked() {
    one_at_a_time_ = true;
    for (auto& slot : slots_) {
        if (slot->current > wanted_) {
            slot->dropped = true;
            slot->cancel.store(kTransferAbortNow);
        }
    }
    client_.cancel_wake();
    for (int i = wanted_ + 1; i < next_; ++i) {
        if (stages_[i] != Stage::Done) continue;
        discard_locked(i);
        outcomes_[i] = TransferOutcome();
        stages_[i] = Stage::Waiting;
    }
    transfer_wake_.notify_all();
}

// Every transfer but the worker's own ends now; no transfer or request starts.
void AheadTransfers::stop_transfers_locked(int keep_index) {
    stopping_ = true;
    for (auto& slot : slots_) {
        slot->cancel.store(slot->current == keep_index ? kTransferNoNewRequest : kTransferAbortNow);
    }
    client_.cancel_wake();
    transfer_wake_.notify_all();
}

// A done picture leaves what is held ahead: taken by the worker, or given up.
void AheadTransfers::release_locked(int index) {
    const TransferOutcome& outcome = outcomes_[index];
    --held_.pictures;
    if (outcome.ok) {
        --held_.files;
        held_.bytes -= outcome.bytes;
    }
}

// Removes the file of a done picture the worker will not take.
void AheadTransfers::discard_locked(int index) {
    release_locked(index);
    if (outcomes_[index].ok) temporary_file_remove(outcomes_[index].file);
}

void AheadTransfers::give_up_locked(int index) {
    if (stages_[index] != Stage::Done) return;
    discard_locked(index);
    stages_[index] = Stage::Taken;
}

bool AheadTransfers::write_failed_locked(int index) const {
    return stages_[index] == Stage::Done &&
           outcomes_[index].sinkFailure == SinkFailure::CannotWrite;
}

// Whether the worker fetches the picture it waits for itself: no transfer thread could
// be made, the run is stopping, or the run goes one at a time and no transfer is left
// whose file could still take space. A write that failed ahead is never the answer.
bool AheadTransfers::worker_fetches_locked(int index) const {
    if (stages_[index] != Stage::Waiting && !write_failed_locked(index)) return false;
    if (one_at_a_time_) return held_.running == 0;
    return slots_.empty() || stopping_ || control_.state() == RunState::Stopping;
}

TransferOutcome AheadTransfers::take(int index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = wanted_; i < index; ++i) give_up_locked(i);
    wanted_ = index;
    next_ = std::max(next_, index);
    for (;;) {
        if (control_.state() == RunState::Stopping && !stopping_) {
            stop_transfers_locked(index);
        }
        if (worker_fetches_locked(index)) {
            // The worker fetches the picture it has reached itself, as it would one
            // picture at a time.
            if (stages_[index] == Stage::Done) discard_locked(index);
            stages_[index] = Stage::Taken;
            if (next_ == index) ++next_;
            lock.unlock();
            http_set_thread_order(index);
            TransferOutcome outcome = transfer_picture(
                client_, plan_[index].url, folder_, rules_,
                [this] { return control_.state() == RunState::Stopping; }, nullptr);
            http_clear_thread_order();
            return outcome;
        }
        if (stages_[index] == Stage::Done && !write_failed_locked(index)) {
            release_locked(index);
            stages_[index] = Stage::Taken;
            TransferOutcome outcome = std::move(outcomes_[index]);
            const bool wake = transfer_to_wake_locked();
            lock.unlock();
            if (wake) transfer_wake_.notify_one();
            return outcome;
        }
        if (transfer_to_wake_locked()) transfer_wake_.notify_one();
        worker_waiting_ = true;
        worker_wake_.wait(lock);
        worker_waiting_ = false;
    }
}
