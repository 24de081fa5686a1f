/*
 * Runs the save dialog and turns the chosen path into the program's GBK form, checking it against
 * the byte limits before handing it back. The texts go through ui_text into the dialog request,
 * and the choice comes back as a QString. It must convert to GBK exactly; then the folder part and
 * the whole path are each measured in bytes. Each refusal shows an error box and empties *path.
 */
#include "shell/save_file.h"

#include "shell/file_dialog.h"
#include "shell/message_box.h"
#include "shell/ui_text.h"

const char* const kMsgFolderTooLong =
    "文件夹路径长度不能大于 %d 个字符！\n\n当前文件夹路径长度：%d 个字符\n%s\n\n"
    "解决方案：修改文件夹路径长度，使其长度不超过 %d 个字符。\n\n"
    "提示：一个英文字母占 1 个字符，一个汉字占 2 个字符。";
const char* const kMsgPathTooLong =
    "文件路径长度不能大于 %d 个字符！\n\n当前文件路径长度：%d 个字符\n%s\n\n"
    "解决方案：修改文件路径长度，使其长度不超过 %d 个字符。\n\n"
    "提示：一个英文字母占 1 个字符，一个汉字占 2 个字符。";
const char* const kMsgPathNotUsable = "所选路径中含有无法处理的字符，请重新选择：\n\n%s";

namespace {

void refuse(QWidget* owner, const std::string& message, std::string* path) {
    message_box(owner, message, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
    if (path != nullptr) path->clear();
}

}  // namespace

int choose_save_file(QWidget* owner, std::string_view title, std::string_view filter,
                     int* filter_index, std::string_view default_ext, std::string* folder,
                     std::string* path) {
    SaveDialogRequest request;
    request.title = ui_text(title);
    bool own_filter = !filter.empty();
    request.filters = ui_text(own_filter ? filter : "所有文件 (*.*)").split(QStringLiteral(";;"));
    // Without an own filter only the catch-all filter is offered, so the index is 1 whatever
    // *filter_index holds.
    request.filter_index = own_filter && filter_index != nullptr ? *filter_index : 1;
    request.default_suffix = ui_text(default_ext);
    if (folder != nullptr) request.folder = ui_text(*folder);
    if (path != nullptr) request.name = ui_text(*path);

    int chosen_index = request.filter_index;
    std::optional<QString> chosen = run_save_dialog(owner, request, &chosen_index);
    if (!chosen) return 0;
    if (filter_index != nullptr) *filter_index = chosen_index;

    std::optional<std::string> full = gbk_exact(*chosen);
    if (!full) {
        refuse(owner, format_text(kMsgPathNotUsable, gbk_text(*chosen).c_str()), path);
        return 0;
    }
    // rfind gives npos when there is no '/', and npos + 1 wraps to 0. For "/home/u/a.txt"
    // name_offset is 8 and the folder is "/home/u". For "/a.txt" it is 1, the folder text is empty
    // and *folder receives "/".
    std::size_t name_offset = full->rfind('/') + 1;  // 0 when there is no separator
    std::string chosen_folder = full->substr(0, name_offset == 0 ? 0 : name_offset - 1);
    if (name_offset > kMaxPathBytes) {
        refuse(owner,
               format_text(kMsgFolderTooLong, kMaxPathInt, static_cast<int>(name_offset),
                           chosen_folder.c_str(), kMaxPathInt),
               path);
        return 0;
    }
    // *folder is written before the whole-path check, so a path refused only for its total length
    // still hands back the chosen folder.
    if (folder != nullptr)
        *folder = chosen_folder.empty() && name_offset == 1 ? "/" : chosen_folder;
    if (full->size() > kMaxPathBytes) {
        refuse(owner,
               format_text(kMsgPathTooLong, kMaxPathInt, static_cast<int>(full->size()),
                           full->c_str(), kMaxPathInt),
               path);
        return 0;
    }
    if (path != nullptr) *path = std::move(*full);
    return 1;
}
