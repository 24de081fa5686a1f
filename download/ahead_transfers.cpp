#include "download/ahead_transfers.h"

#include <system_error>

#include "base/temporary_files.h"
#include "http/transfer_cancel.h"

namespace {

// How far beyond the worker transfers may run, per transfer: bounds the files waiting
// on disk while the worker is held by a slow picture or a question.
constexpr int kLookaheadPerTransfer = 4;

}  // namespace

AheadTransfers::AheadTransfers(std::vector<PlannedPicture> plan, int transfers, TransferRules rules,
                               std::string folder, RunControl& control)
    : plan_(std::move(plan)),
      rules_(rules),
      folder_(std::move(folder)),
      control_(control),
      lookahead_(kLookaheadPerTransfer * std::max(transfers, 1)),
      stages_(plan_.size(), Stage::Waiting),
      outcomes_(plan_.size()) {
    // A pause, continue or stop wakes every wait here, from before any thread waits;
    // under the lock, so that a thread between its check and its wait cannot miss it.
    control_.set_state_watcher([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    });
    const int threads = std::min<int>(std::max(transfers, 1), static_cast<int>(plan_.size()));
    for (int i = 0; i < threads; ++i) {
        auto slot = std::make_unique<Slot>();
        try {
            slot->thread = std::thread([this, s = slot.get()] { transfer_loop(*s); });
        } catch (const std::system_error&) {
            break;  // fewer transfers; the worker still gets every picture
        }
        slots_.push_back(std::move(slot));
    }
}

AheadTransfers::~AheadTransfers() {
    control_.set_state_watcher(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        for (auto& slot : slots_) slot->cancel.store(kTransferAbortNow);
    }
    http_cancel_wake();
    changed_.notify_all();
    for (auto& slot : slots_) slot->thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < static_cast<int>(plan_.size()); ++i) give_up_locked(i);
}

int AheadTransfers::index_of(int row, PictureKind kind, int number) const {
    for (int i = 0; i < static_cast<int>(plan_.size()); ++i) {
        const PlannedPicture& p = plan_[i];
        if (p.row == row && p.kind == kind && p.number == number) return i;
    }
    return -1;
}

bool AheadTransfers::may_start_next() const {
    return next_ < static_cast<int>(plan_.size()) && next_ <= wanted_ + lookahead_ &&
           control_.state() != RunState::Paused;
}

void AheadTransfers::transfer_loop(Slot& slot) {
    // The run's own flag holds every request back the moment the state becomes Stopping.
    http_set_thread_cancel(&slot.cancel, &control_.transfer_cancel);
    auto stopping = [&] {
        return slot.cancel.load() != kTransferGoOn || control_.state() == RunState::Stopping;
    };
    for (;;) {
        int index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!closing_ && !stopping_ && !may_start_next()) {
                if (control_.state() == RunState::Stopping) break;
                if (next_ >= static_cast<int>(plan_.size())) break;
                changed_.wait(lock);
            }
            if (closing_ || stopping_ || control_.state() == RunState::Stopping ||
                !may_start_next()) {
                break;
            }
            index = next_++;
            stages_[index] = Stage::Started;
            slot.current = index;
        }
        TransferOutcome outcome =
            transfer_picture(plan_[index].url, folder_, rules_, stopping, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        slot.current = -1;
        outcomes_[index] = std::move(outcome);
        stages_[index] = Stage::Done;
        if (index < wanted_) give_up_locked(index);
        changed_.notify_all();
    }
    http_set_thread_cancel(nullptr);
}

// Every transfer but the worker's own ends now; no transfer or request starts.
void AheadTransfers::stop_transfers_locked(int keep_index) {
    stopping_ = true;
    for (auto& slot : slots_) {
        slot->cancel.store(slot->current == keep_index ? kTransferNoNewRequest : kTransferAbortNow);
    }
    http_cancel_wake();
    changed_.notify_all();
}

void AheadTransfers::give_up_locked(int index) {
    if (stages_[index] != Stage::Done) return;
    stages_[index] = Stage::Taken;
    if (outcomes_[index].ok) temporary_file_remove(outcomes_[index].file);
}

TransferOutcome AheadTransfers::take(int index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = wanted_; i < index; ++i) give_up_locked(i);
    wanted_ = index;
    changed_.notify_all();
    if (stages_[index] == Stage::Waiting &&
        (slots_.empty() || control_.state() == RunState::Stopping)) {
        // No transfer thread could be made, or none will start it now that the run is
        // stopping: the worker fetches the picture it has reached itself, as it would
        // one picture at a time.
        stages_[index] = Stage::Taken;
        lock.unlock();
        return transfer_picture(
            plan_[index].url, folder_, rules_,
            [this] { return control_.state() == RunState::Stopping; }, nullptr);
    }
    for (;;) {
        if (stages_[index] == Stage::Done) {
            stages_[index] = Stage::Taken;
            return std::move(outcomes_[index]);
        }
        if (control_.state() == RunState::Stopping && !stopping_) {
            stop_transfers_locked(index);
        }
        if (stages_[index] == Stage::Waiting && stopping_) {
            stages_[index] = Stage::Taken;
            lock.unlock();
            return transfer_picture(
                plan_[index].url, folder_, rules_, [] { return true; }, nullptr);
        }
        changed_.wait(lock);
    }
}
