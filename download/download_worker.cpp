#include "download/download_worker.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text_format.h"
#include "download/file_naming.h"
#include "download/image_probe.h"
#include "download/run_checks.h"
#include "download/run_control.h"
#include "http/http_client.h"

namespace {

// Picture kinds, for the texts that name them.
enum class Kind { Main, Colour, Desc };

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Main:
            return "主图";
        case Kind::Colour:
            return "颜色分类图";
        case Kind::Desc:
            return "宝贝描述图";
    }
    return "";
}

const char* cannot_create_text(Kind kind) {
    switch (kind) {
        case Kind::Main:
            return "任务中断：无法创建新文件@1，请联系我们的客服。";
        case Kind::Colour:
            return "任务中断：无法创建新文件@2，请联系我们的客服。";
        case Kind::Desc:
            return "任务中断：无法创建新文件@3，请联系我们的客服。";
    }
    return "";
}

constexpr int kCannotCreateFile = 3;
constexpr int kCannotWriteFile = 4;


class Run {
public:
    Run(ItemList& list, DownloadHost& host) : list_(list), host_(host), control_(run_control()) {}

    int run();

private:
    enum class ItemEnd { Next, RunEnd, ProcessEnded };

    // A check point: waits here while paused, then tells whether the run is stopping.
    bool stopping() { return control_.pass_gate() == Stopping; }

    void start();
    ItemEnd item(int row);
    using SavePicture = std::function<DownloadResultPtr(int number, const std::string& url)>;
    void picture_step(ContentBox box, Kind kind, const std::vector<std::string>& urls, int n,
                      const SavePicture& save);
    void main_pictures(const ItemRecord& record, const std::string& folder, int n);
    void colour_pictures(const ItemRecord& record, const std::string& folder, int n);
    void desc_pictures(const ItemRecord& record, const std::string& folder, int n);
    void save_address(const ItemRecord& record, const std::string& folder, int n);
    void finish();

    void log_progress(int n, Kind kind, int j, int count);
    DownloadResultPtr fetch(const std::string& url, const std::string& path);
    void handle_failure(const DownloadResult& result, const std::string& url, Kind kind);
    bool keep_after_size_check(const std::string& path);

    ItemList& list_;
    DownloadHost& host_;
    RunControl& control_;
    int rows_ = 0;
};

int Run::run() {
    start();
    if (!stopping()) {
        for (int row = 0; row < rows_; ++row) {
            ItemEnd end = item(row);
            if (end == ItemEnd::ProcessEnded) return 0;
            if (end == ItemEnd::RunEnd) break;
        }
    }
    finish();
    return 0;
}

void Run::start() {
    host_.show_run_buttons();
    control_.set_state(Downloading);
    host_.refresh_controls();
    rows_ = list_.count();
    host_.set_progress_range(rows_);
    host_.set_progress_position(0);
    for (int row = 0; row < rows_; ++row) {
        if (list_.at(row)->state.load() != Done) host_.item_set_state(row, Ready);
    }
}

Run::ItemEnd Run::item(int row) {
    const int n = row + 1;
    ItemRecord* found = list_.at(row);
    if (found == nullptr) return ItemEnd::RunEnd;  // the list shrank, against its contract
    ItemRecord& record = *found;
    if (record.state.load() != Done) {
        host_.item_set_state(row, InProgress);
        host_.ensure_row_visible(row);

        std::optional<std::string> folder =
            item_folder_path(control_.run_folder(), record.title, run_contents(host_));
        if (!folder || (!folder_exists(folder->c_str()) && !folder_create(folder->c_str()))) {
            host_.show_message("创建 [宝贝文件夹] 失败", kCaptionError, MsgIcon::Error,
                               MsgButtons::Ok);
            host_.end_process(0);
            return ItemEnd::ProcessEnded;
        }
        main_pictures(record, *folder, n);
        colour_pictures(record, *folder, n);
        desc_pictures(record, *folder, n);
        save_address(record, *folder, n);
        if (!stopping()) {
            host_.append_log(format_text("第 %d/%d 个宝贝 下载完成！", n, rows_));
            host_.item_set_state(row, Done);
            host_.set_progress_position(n);
        }
    }
    if (n == rows_ || stopping()) return ItemEnd::RunEnd;
    return ItemEnd::Next;
}

void Run::log_progress(int n, Kind kind, int j, int count) {
    host_.append_log(
        format_text("正在下载第:%d/%d 个宝贝 %s %d/%d", n, rows_, kind_name(kind), j, count));
}

// Kept-alive connection; depth 0: no redirect followed yet.
DownloadResultPtr Run::fetch(const std::string& url, const std::string& path) {
    return http_download(url, 1, 0, path);
}

// The file errors stop the run; any other failure is logged and the run goes on.
void Run::handle_failure(const DownloadResult& result, const std::string& url, Kind kind) {
    if (result.errorKind == kCannotCreateFile || result.errorKind == kCannotWriteFile) {
        const char* text =
            result.errorKind == kCannotCreateFile
                ? cannot_create_text(kind)
                : "任务中断：无法向文件写入数据，可能是硬盘空间不足，请联系我们的客服。";
        host_.show_message(text, kCaptionError, MsgIcon::Error, MsgButtons::Ok);
        control_.user_stop = 1;
        control_.set_state(Stopping);
        return;
    }
    host_.append_log(format_text("下载失败@%s：%s，返回的错误信息：\r\n%s", kind_name(kind), url.c_str(),
                            result.errorText.c_str()));
}

// One picture step: each picture is logged and saved; a failure is dealt with; the
// loop ends after the last picture or at a check point that finds the run stopping.
void Run::picture_step(ContentBox box, Kind kind, const std::vector<std::string>& urls, int n,
                       const SavePicture& save) {
    if (!host_.is_checked(box) || urls.empty() || stopping()) return;
    const int count = static_cast<int>(urls.size());
    for (int j = 1; j <= count; ++j) {
        const std::string& url = urls[j - 1];
        log_progress(n, kind, j, count);
        DownloadResultPtr result = save(j, url);
        if (!result->ok) handle_failure(*result, url, kind);
        if (j == count || stopping()) break;
    }
}

void Run::main_pictures(const ItemRecord& record, const std::string& folder, int n) {
    picture_step(ContentBox::MainPictures, Kind::Main, record.main_images, n,
                 [&](int j, const std::string& url) {
                     return fetch(url,
                                  main_picture_path(folder, j, picture_extension(url.c_str())));
                 });
}

// A named file that cannot be created is tried once more without the colour name.
void Run::colour_pictures(const ItemRecord& record, const std::string& folder, int n) {
    picture_step(ContentBox::ColourPictures, Kind::Colour, record.colour_images, n,
                 [&](int j, const std::string& url) {
                     std::optional<std::string> name;
                     if (static_cast<std::size_t>(j) <= record.colour_names.size()) {
                         name = record.colour_names[j - 1];
                     }
                     const char* extension = picture_extension(url.c_str());
                     std::string path = colour_picture_path(folder, j, name, extension);
                     DownloadResultPtr result = fetch(url, path);
                     if (!result->ok && result->errorKind == kCannotCreateFile && name) {
                         std::string nameless =
                             colour_picture_path(folder, j, std::nullopt, extension);
                         if (nameless != path) result = fetch(url, nameless);
                     }
                     return result;
                 });
}

// Kept pictures are numbered without gaps: a failed or filtered one leaves its number
// to the next.
void Run::desc_pictures(const ItemRecord& record, const std::string& folder, int n) {
    int kept = 1;
    picture_step(ContentBox::DescPictures, Kind::Desc, record.desc_images, n,
                 [&](int, const std::string& url) {
                     std::string path =
                         desc_picture_path(folder, kept, picture_extension(url.c_str()));
                     DownloadResultPtr result = fetch(url, path);
                     if (result->ok && keep_after_size_check(path)) ++kept;
                     return result;
                 });
}

// With the size filter ticked, deletes a picture smaller than every threshold that is
// set, and one whose size cannot be read. True when the picture stays.
bool Run::keep_after_size_check(const std::string& path) {
    if (!host_.is_checked(ContentBox::SizeFilter)) return true;
    ImageInfo info{};
    bool small = true;
    if (probe_image_size(path.c_str(), &info)) {
        const int w = control_.filter_min_width, h = control_.filter_min_height;
        small = (w > 0 || h > 0) && (w <= 0 || info.width < w) && (h <= 0 || info.height < h);
    }
    if (small) file_remove(path.c_str());
    return !small;
}

// Written beside the target and renamed over it, so that a failure leaves either the
// earlier file or none, never a cut one. A failure is not reported.
void Run::save_address(const ItemRecord& record, const std::string& folder, int n) {
    if (!host_.is_checked(ContentBox::SaveAddress) || record.page_url.empty()) return;
    host_.append_log(format_text("正在保存第:%d/%d 个宝贝 地址保存到文件", n, rows_));
    const std::string path = address_file_path(folder);
    std::string temporary;
    std::FILE* file = file_create_temporary(path, &temporary);
    if (file == nullptr) return;
    const std::string& url = record.page_url;
    bool written = std::fwrite(url.data(), 1, url.size(), file) == url.size();
    written = (std::fclose(file) == 0) && written;
    if (!written || !file_rename(temporary.c_str(), path.c_str())) file_remove(temporary.c_str());
}

void Run::finish() {
    const bool stopped = control_.run_state.load() == Stopping;
    if (!stopped || control_.user_stop.load() == 1) {
        host_.set_close_enabled(false);
        MsgAnswer answer;
        if (!stopped) {
            host_.append_log("宝贝图片已下载完成。");
            answer = host_.show_message("宝贝图片已下载完成，是否要打开文件夹查看图片？",
                                        kCaptionDone, MsgIcon::Information, MsgButtons::YesNo);
        } else {
            host_.append_log("任务已中止！");
            answer = host_.show_message("任务已中止，是否要打开文件夹查看已下载的图片？",
                                        kCaptionNotice, MsgIcon::Information, MsgButtons::YesNo);
        }
        if (answer == MsgAnswer::Yes) host_.open_folder(control_.run_folder());
    } else {
        host_.append_log("任务已中止！");
        host_.show_message("任务已中止！", kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
    }
    host_.set_close_enabled(true);
    host_.show_start_button();
    host_.set_progress_position(0);
    control_.set_state(Idle);
    host_.refresh_controls();
    if (control_.exit_after_run.load() == 1) {
        host_.end_process(0);
        return;
    }
    host_.enable_start_button();
    host_.update_clear_button();
}

}  // namespace

int download_worker(ItemList& list, DownloadHost& host) {
    return Run(list, host).run();
}
