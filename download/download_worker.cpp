#include "download/download_worker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/temporary_files.h"
#include "base/text_format.h"
#include "base/text_utils.h"
#include "download/ahead_transfers.h"
#include "download/failure_line.h"
#include "download/file_naming.h"
#include "download/image_probe.h"
#include "download/pause_events.h"
#include "download/picture_transfer.h"
#include "download/run_checks.h"
#include "download/run_control.h"
#include "download/run_end_texts.h"
#include "http/http_client.h"
#include "http/transfer_cancel.h"

namespace {

// A pasted name or address as a log line shows it: a control byte in it is written as an
// escape, so that it cannot act on the terminal or start a line of its own.
std::string shown(const std::string& text) {
    return escape_control_bytes(text);
}

TransferOutcome file_failure(SinkFailure failure, std::string text) {
    TransferOutcome outcome;
    outcome.sinkFailure = failure;
    outcome.errorText = std::move(text);
    return outcome;
}

// One picture on its way to its file: fetched into a temporary file when the worker
// reaches it (one transfer at a time) or taken from the transfers ahead, then moved to
// its name.
struct Pending {
    int row = 0;
    PictureKind kind = PictureKind::Main;
    int number = 0;
    std::string url;
    int index = -1;  // plan index when taken from the transfers ahead
    TransferOutcome taken;
    bool placed = false;
};

// Where an item's files go in this run.
struct ItemFolder {
    std::optional<std::string> path;  // none when no name fits beside the target folder
    int shares_name_with = -1;        // the earlier row whose folder the title names, if any
};

class Run {
public:
    Run(ItemList& list, const RunOptions& options, DownloadHost& host, HttpClient& client)
        : list_(list), options_(options), host_(host), client_(client), control_(run_control()) {
        rules_.retries = options.retries;
        rules_.check_content = options.check_content;
    }

    RunReport run();

private:
    enum class ItemEnd { Next, RunEnd, FolderNotMade };
    using Place = std::function<TransferOutcome(Pending& pending, int number)>;

    // A check point: waits here while paused, then tells whether the run is stopping.
    bool stopping();
    void stop(RunStop why, RunEnding ending);
    bool chosen(PictureKind kind) const;
    const std::vector<std::string>& urls_of(const ItemRecord& record, PictureKind kind) const;

    void start();
    void assign_folders();
    void remove_stale_files();
    std::vector<PlannedPicture> plan() const;
    ItemEnd item(int row);
    void picture_step(int row, PictureKind kind, const std::vector<std::string>& urls,
                      const Place& save);
    void main_pictures(int row, const ItemRecord& record, const std::string& folder);
    void colour_pictures(int row, const ItemRecord& record, const std::string& folder);
    void desc_pictures(int row, const ItemRecord& record, const std::string& folder);
    void save_address(const ItemRecord& record, const std::string& folder, int n);
    void finish();
    void log_failures_by_item();

    void log_progress(int n, PictureKind kind, int j, int count);
    void log_retry(const Pending& pending, const RetryNote& note);
    void take_ahead(Pending& pending);
    void fetch_now(Pending& pending);
    TransferOutcome place(Pending& pending, const std::string& path);
    void release(Pending& pending);
    void handle_failure(const TransferOutcome& result, const Pending& pending);
    bool keep_after_size_check(const std::string& file, const std::string& path);
    void log_size_filter(int n, int removed);

    ItemList& list_;
    const RunOptions& options_;
    DownloadHost& host_;
    HttpClient& client_;
    RunControl& control_;
    TransferRules rules_;
    int rows_ = 0;
    std::vector<ItemFolder> folders_;          // by row
    std::optional<PauseEvents> pause_events_;  // while the run lasts
    std::unique_ptr<AheadTransfers> ahead_;
    RunReport report_;
    PictureProgress pictures_;
    bool stop_told_ = false;
};

bool Run::stopping() {
    if (control_.pass_gate() != RunState::Stopping) return false;
    stop(RunStop::Command, RunEnding::Stopped);
    return true;
}

// The first reason to stop is the one the report gives; a fault the worker meets stops
// the run as the stop command does.
void Run::stop(RunStop why, RunEnding ending) {
    if (stop_told_) return;
    stop_told_ = true;
    report_.ending = ending;
    control_.set_state(RunState::Stopping);
    host_.stopping(why);
}

bool Run::chosen(PictureKind kind) const {
    switch (kind) {
        case PictureKind::Main:
            return options_.main_pictures;
        case PictureKind::Colour:
            return options_.colour_pictures;
        case PictureKind::Desc:
            return options_.desc_pictures;
    }
    return false;
}

const std::vector<std::string>& Run::urls_of(const ItemRecord& record, PictureKind kind) const {
    switch (kind) {
        case PictureKind::Main:
            return record.main_images;
        case PictureKind::Colour:
            return record.colour_images;
        case PictureKind::Desc:
            break;
    }
    return record.desc_images;
}

RunReport Run::run() {
    start();
    if (!stopping()) {
        assign_folders();
        remove_stale_files();
        std::vector<PlannedPicture> planned = plan();
        pictures_.known = static_cast<int>(planned.size());
        if (options_.transfers > 1 && !planned.empty()) {
            ahead_ = std::make_unique<AheadTransfers>(
                client_, std::move(planned), options_.transfers, rules_, options_.folder, control_);
        }
        for (int row = 0; row < rows_; ++row) {
            ItemEnd end = item(row);
            if (end == ItemEnd::FolderNotMade) {
                report_.ending = RunEnding::FolderNotMade;
                break;
            }
            if (end == ItemEnd::RunEnd) break;
        }
    }
    ahead_.reset();
    finish();
    pause_events_.reset();
    return report_;
}

void Run::start() {
    control_.transfer_cancel.store(kTransferGoOn);
    pause_events_.emplace(control_, host_);
    control_.set_state(RunState::Downloading);
    rows_ = list_.count();
    host_.run_started(rows_);
    for (int row = 0; row < rows_; ++row) {
        if (list_.at(row)->state.load() != ItemState::Done) {
            host_.item_state(row, ItemState::Ready, 0);
        }
    }
}

// Each row's item folder, in list order, done items included: a title that names a
// folder an earlier row has gets one of its own, numbered (" (2)", " (3)" ...), so no two
// items of a run write into one folder and the same list gives the same folders again.
void Run::assign_folders() {
    const RunContents contents = run_contents(options_);
    std::map<std::string, int> owners;  // folder path -> row
    folders_.assign(rows_, ItemFolder{});
    for (int row = 0; row < rows_; ++row) {
        const ItemRecord* record = list_.at(row);
        if (record == nullptr) continue;
        const std::optional<std::string> plain =
            item_folder_path(options_.folder, record->title, contents);
        std::optional<std::string> path = plain;
        for (int copy = 2; path && owners.count(*path) > 0; ++copy) {
            path = item_folder_path(options_.folder, record->title, contents, copy);
        }
        if (!path) continue;
        if (path != plain) folders_[row].shares_name_with = owners.at(*plain);
        owners.emplace(*path, row);
        folders_[row].path = path;
    }
}

// Temporary files that a process killed outright left in the target folder and the
// item folders are removed before anything else is written there.
void Run::remove_stale_files() {
    int removed = remove_stale_temporary_files(options_.folder);
    for (const ItemFolder& folder : folders_) {
        if (folder.path) removed += remove_stale_temporary_files(*folder.path);
    }
    if (removed > 0) {
        host_.log_line(format_text("清除了 %d 个已中断的下载留下的临时文件", removed));
    }
}

// Every picture the run will fetch unless it stops, in the order the worker reaches them.
std::vector<PlannedPicture> Run::plan() const {
    std::vector<PlannedPicture> planned;
    for (int row = 0; row < rows_; ++row) {
        const ItemRecord* record = list_.at(row);
        if (record == nullptr || record->state.load() == ItemState::Done) continue;
        for (PictureKind kind : {PictureKind::Main, PictureKind::Colour, PictureKind::Desc}) {
            if (!chosen(kind)) continue;
            const std::vector<std::string>& urls = urls_of(*record, kind);
            for (std::size_t j = 0; j < urls.size(); ++j) {
                planned.push_back({row, kind, static_cast<int>(j + 1), urls[j]});
            }
        }
    }
    return planned;
}

Run::ItemEnd Run::item(int row) {
    const int n = row + 1;
    ItemRecord* found = list_.at(row);
    if (found == nullptr) return ItemEnd::RunEnd;  // the list shrank, against its contract
    ItemRecord& record = *found;
    if (record.state.load() != ItemState::Done) {
        host_.item_state(row, ItemState::InProgress, 0);

        const std::optional<std::string>& folder = folders_[row].path;
        if (!folder || (!folder_exists(folder->c_str()) && !folder_create(folder->c_str()))) {
            const int cause = errno;  // of the creation, before anything else can change it
            host_.log_line(folder
                               ? format_text("创建 [宝贝文件夹] 失败：%s（%s）",
                                             shown(*folder).c_str(), std::strerror(cause))
                               : format_text("创建 [宝贝文件夹] 失败：%s 中放不下宝贝文件夹的名称",
                                             shown(options_.folder).c_str()));
            return ItemEnd::FolderNotMade;
        }
        if (folders_[row].shares_name_with >= 0) {
            host_.log_line(
                format_text("第 %d/%d 个宝贝 的文件夹名与第 %d 个宝贝相同，改存到文件夹：%s", n,
                            rows_, folders_[row].shares_name_with + 1,
                            shown(folder->substr(options_.folder.size() + 1)).c_str()));
        }
        main_pictures(row, record, *folder);
        colour_pictures(row, record, *folder);
        desc_pictures(row, record, *folder);
        save_address(record, *folder, n);
        if (!stopping()) {
            host_.log_line(format_text("第 %d/%d 个宝贝 下载完成！", n, rows_));
            host_.item_state(row, ItemState::Done, report_.failed_in_row(row));
            ++report_.items_done;
            host_.progress(n);
        }
    }
    if (n == rows_ || stopping()) return ItemEnd::RunEnd;
    return ItemEnd::Next;
}

void Run::log_progress(int n, PictureKind kind, int j, int count) {
    host_.log_line(format_text("正在下载第:%d/%d 个宝贝 %s %d/%d", n, rows_,
                               picture_kind_name(kind), j, count));
}

void Run::log_retry(const Pending& pending, const RetryNote& note) {
    host_.log_line(format_text("下载出错@%s：%s，%d 秒后第 %d/%d 次重试，错误信息：%s",
                               picture_kind_name(pending.kind), shown(pending.url).c_str(),
                               note.seconds, note.attempt, rules_.retries,
                               failure_log_text(note.error).c_str()));
}

// Waits for the picture's transfer ahead and logs its retries, as they would have been
// logged had it been fetched now.
void Run::take_ahead(Pending& pending) {
    pending.index = ahead_->index_of(pending.row, pending.kind, pending.number);
    if (pending.index < 0) {
        pending.taken.failure = HttpFailure::BadAddress;
        pending.taken.errorText = kBadAddressText;
        return;
    }
    pending.taken = ahead_->take(pending.index);
    for (const RetryNote& note : pending.taken.retries) log_retry(pending, note);
}

// One transfer at a time: the picture is fetched when the worker reaches it, into the
// target folder as the transfers ahead fetch theirs.
void Run::fetch_now(Pending& pending) {
    pending.taken = transfer_picture(
        client_, pending.url, options_.folder, rules_,
        [this] { return control_.state() == RunState::Stopping; },
        [&](const RetryNote& note) { log_retry(pending, note); });
}

// The fetched picture moved to `path`. The transfer's own failure comes first; a name
// that cannot be made is a file that cannot be created, with its cause.
TransferOutcome Run::place(Pending& pending, const std::string& path) {
    TransferOutcome result = pending.taken;
    result.retries.clear();
    if (!result.ok) return result;
    if (!temporary_file_move(result.file, path)) {
        const int cause = errno;
        // A file held open by another program fails this picture only, not the run.
        TransferOutcome failed =
            file_failure(cause == EBUSY ? SinkFailure::None : SinkFailure::CannotCreate,
                         cannot_create_file_text(path, cause));
        failed.targetHeld = cause == EBUSY;
        return failed;
    }
    pending.placed = true;
    return result;
}

void Run::release(Pending& pending) {
    if (pending.taken.ok && !pending.placed) temporary_file_remove(pending.taken.file);
}

// Every failure is logged; the file errors also stop the run, which the report then
// names.
void Run::handle_failure(const TransferOutcome& result, const Pending& pending) {
    report_.failed.push_back(
        {pending.row, pending.kind, pending.number, pending.url, result.errorText});
    host_.log_line(format_text("下载失败@%s：%s，返回的错误信息：\r\n%s",
                               picture_kind_name(pending.kind), shown(pending.url).c_str(),
                               failure_log_text(result.errorText).c_str()));
    if (result.sinkFailure == SinkFailure::CannotCreate) {
        if (!stop_told_) report_.fault_kind = pending.kind;
        stop(RunStop::FileNotCreated, RunEnding::FileNotCreated);
    } else if (result.sinkFailure == SinkFailure::CannotWrite) {
        stop(RunStop::DiskFull, RunEnding::DiskFull);
    }
}

// One picture step: each picture is logged and saved; a failure is dealt with; the
// loop ends after the last picture or at a check point that finds the run stopping.
void Run::picture_step(int row, PictureKind kind, const std::vector<std::string>& urls,
                       const Place& save) {
    if (!chosen(kind) || urls.empty() || stopping()) return;
    const int count = static_cast<int>(urls.size());
    for (int j = 1; j <= count; ++j) {
        Pending pending;
        pending.row = row;
        pending.kind = kind;
        pending.number = j;
        pending.url = urls[j - 1];
        log_progress(row + 1, kind, j, count);
        if (ahead_) {
            take_ahead(pending);
        } else {
            fetch_now(pending);
        }
        TransferOutcome result = save(pending, j);
        release(pending);
        if (!result.ok) handle_failure(result, pending);
        if (pending.placed) pictures_.bytes += pending.taken.bytes;
        ++pictures_.done;
        host_.pictures(pictures_);
        if (j == count || stopping()) break;
    }
}

void Run::main_pictures(int row, const ItemRecord& record, const std::string& folder) {
    picture_step(row, PictureKind::Main, record.main_images, [&](Pending& pending, int j) {
        TransferOutcome result =
            place(pending, main_picture_path(folder, j, picture_extension(pending.url.c_str())));
        if (result.ok) ++report_.pictures_saved;
        return result;
    });
}

// A named file that cannot be created is tried once more without the colour name.
void Run::colour_pictures(int row, const ItemRecord& record, const std::string& folder) {
    picture_step(row, PictureKind::Colour, record.colour_images, [&](Pending& pending, int j) {
        std::optional<std::string> name;
        if (static_cast<std::size_t>(j) <= record.colour_names.size()) {
            name = record.colour_names[j - 1];
        }
        const char* extension = picture_extension(pending.url.c_str());
        std::string path = colour_picture_path(folder, j, name, extension);
        TransferOutcome result = place(pending, path);
        if (!result.ok && result.sinkFailure == SinkFailure::CannotCreate && name) {
            std::string nameless = colour_picture_path(folder, j, std::nullopt, extension);
            if (nameless != path) result = place(pending, nameless);
        }
        if (result.ok) ++report_.pictures_saved;
        return result;
    });
}

// Kept pictures are numbered without gaps: a failed or filtered one leaves its number
// to the next, but one whose file another program holds keeps it. The size is checked
// before the picture takes a name, so a filtered one never replaces a file there.
void Run::desc_pictures(int row, const ItemRecord& record, const std::string& folder) {
    int kept = 1;
    int filtered_out = 0;
    int taken = 0;
    picture_step(row, PictureKind::Desc, record.desc_images, [&](Pending& pending, int) {
        ++taken;
        std::string path = desc_picture_path(folder, kept, picture_extension(pending.url.c_str()));
        if (pending.taken.ok && !keep_after_size_check(pending.taken.file, path)) {
            ++filtered_out;
            TransferOutcome filtered = pending.taken;
            filtered.retries.clear();
            return filtered;
        }
        TransferOutcome result = place(pending, path);
        if (result.ok) ++report_.pictures_saved;
        // A held file keeps its number, which the next picture could not take either.
        if (result.ok || result.targetHeld) ++kept;
        return result;
    });
    if (options_.size_filter && taken > 0) log_size_filter(row + 1, filtered_out);
}

// What the size filter took from an item, and by which threshold, so that fewer files
// than the log's picture lines are no mystery.
void Run::log_size_filter(int n, int removed) {
    const int w = options_.filter_min_width, h = options_.filter_min_height;
    std::string threshold;
    if (w > 0 && h > 0) {
        threshold = format_text("宽小于 %d 且高小于 %d 像素", w, h);
    } else if (w > 0 || h > 0) {
        threshold = format_text(w > 0 ? "宽小于 %d 像素" : "高小于 %d 像素", w > 0 ? w : h);
    } else {
        threshold = "未设尺寸，只删除无法读取尺寸的图片";
    }
    host_.log_line(format_text("第 %d/%d 个宝贝 宝贝描述图按尺寸过滤删除了 %d 张（%s）", n, rows_,
                               removed, threshold.c_str()));
}

// With the size filter ticked, false for a picture smaller than every threshold that is
// set, and for one whose size cannot be read: its temporary `file` is then released
// unplaced, which removes it. `path` is the name it would take. True when it stays.
bool Run::keep_after_size_check(const std::string& file, const std::string& path) {
    if (!options_.size_filter) return true;
    ImageInfo info{};
    bool small = true;
    if (probe_image_size(file.c_str(), &info)) {
        const int w = options_.filter_min_width, h = options_.filter_min_height;
        small = (w > 0 || h > 0) && (w <= 0 || info.width < w) && (h <= 0 || info.height < h);
    } else {
        // Named within the target folder, as the user finds it there.
        const std::string shown_path =
            path.substr(std::min(path.size(), options_.folder.size() + 1));
        host_.log_line(
            format_text("无法读取图片尺寸，按尺寸过滤删除：%s", shown(shown_path).c_str()));
    }
    return !small;
}

// Written beside the target and renamed over it, so that a failure leaves either the
// earlier file or none, never a cut one. A failure is not reported.
void Run::save_address(const ItemRecord& record, const std::string& folder, int n) {
    if (!options_.save_address || record.page_url.empty()) return;
    host_.log_line(format_text("正在保存第:%d/%d 个宝贝 地址保存到文件", n, rows_));
    const std::string path = address_file_path(folder);
    std::string temporary;
    std::FILE* file = temporary_file_beside(path, &temporary);
    if (file == nullptr) return;
    const std::string& url = record.page_url;
    bool written = std::fwrite(url.data(), 1, url.size(), file) == url.size();
    written = (std::fclose(file) == 0) && written;
    if (!written || !temporary_file_move(temporary, path)) temporary_file_remove(temporary);
}

// One line per item with failed pictures, so that a failure is not only a line lost
// among the others.
void Run::log_failures_by_item() {
    for (int row = 0; row < rows_; ++row) {
        int failed = report_.failed_in_row(row);
        if (failed == 0) continue;
        const ItemRecord* record = list_.at(row);
        host_.log_line(format_text("第 %d/%d 个宝贝 有 %d 张图片下载失败：%s", row + 1, rows_,
                                   failed, record != nullptr ? shown(record->title).c_str() : ""));
    }
}

// The run's last log lines; what to ask or show about its end is the front end's.
void Run::finish() {
    if (report_.ending != RunEnding::FolderNotMade) {
        if (!stop_told_ && control_.state() == RunState::Stopping) {
            stop(RunStop::Command, RunEnding::Stopped);
        }
        log_failures_by_item();
        const int failed = static_cast<int>(report_.failed.size());
        if (report_.stopped()) {
            host_.log_line(kRunStoppedText);
        } else if (failed > 0) {
            host_.log_line(format_text("宝贝图片已下载完成，其中 %d 张图片下载失败。", failed));
        } else {
            host_.log_line("宝贝图片已下载完成。");
        }
    }
    report_.bytes_saved = pictures_.bytes;
    control_.set_state(RunState::Idle);
    host_.run_ended(report_);
}

}  // namespace

RunReport download_worker(ItemList& list, const RunOptions& options, DownloadHost& host,
                          HttpClient& client) {
    // The worker's own requests stop with the run as the transfers ahead do.
    http_set_thread_cancel(&run_control().transfer_cancel);
    http_set_thread_pause(&run_control().transfer_pause);
    RunReport report = Run(list, options, host, client).run();
    http_set_thread_pause(nullptr);
    http_set_thread_cancel(nullptr);
    return report;
}
