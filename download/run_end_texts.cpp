/*
 * Turns a run's report into the texts its front ends show. run_fault_text chooses a fault text by
 * the run's ending, and hands FileNotCreated on to cannot_create_text, which picks by the report's
 * fault kind. run_folder_question builds the closing question, putting the count of failed
 * pictures into it when there are any.
 */
#include "download/run_end_texts.h"

#include "base/text_format.h"

namespace {

const char* cannot_create_text(PictureKind kind) {
    switch (kind) {
        case PictureKind::Main:
            return "任务中断：无法创建新文件@1，请联系我们的客服。";
        case PictureKind::Colour:
            return "任务中断：无法创建新文件@2，请联系我们的客服。";
        case PictureKind::Desc:
            return "任务中断：无法创建新文件@3，请联系我们的客服。";
    }
    return "";
}

}  // namespace

const char* run_fault_text(const RunReport& report) {
    switch (report.ending) {
        case RunEnding::FileNotCreated:
            return cannot_create_text(report.fault_kind);
        case RunEnding::DiskFull:
            return "任务中断：无法向文件写入数据，可能是硬盘空间不足，请联系我们的客服。";
        case RunEnding::FolderNotMade:
            return "创建 [宝贝文件夹] 失败";
        case RunEnding::Finished:
        case RunEnding::Stopped:
            break;
    }
    return nullptr;
}

std::string run_folder_question(const RunReport& report) {
    if (report.ending == RunEnding::FolderNotMade) return {};
    // stopped() is also true for FileNotCreated and DiskFull, so those faults get this stopped
    // question too.
    if (report.stopped()) return "任务已中止，是否要打开文件夹查看已下载的图片？";
    if (report.failed.empty()) return "宝贝图片已下载完成，是否要打开文件夹查看图片？";
    return format_text(
        "宝贝图片已下载完成，但有 %d 张图片下载失败（可在宝贝列表的右键菜单中"
        "把有失败图片的宝贝重置为下载准备就绪，再次下载）。\n\n"
        "是否要打开文件夹查看图片？",
        static_cast<int>(report.failed.size()));
}
