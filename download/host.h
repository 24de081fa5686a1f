#pragma once
// What the download worker asks of whoever runs it: the window (each call carried to
// the window thread and waited for), the headless front end, or a test's fake.
// Every call returns only when its effect has happened.
#include <string>

#include "base/message.h"
#include "intake/item.h"

enum class ContentBox {
    MainPictures,    // "宝贝主图"
    ColourPictures,  // "颜色分类图"
    DescPictures,    // "宝贝描述图"
    SaveAddress,     // "保存宝贝地址" (visible and ticked)
    SizeFilter,      // "过滤宝贝描述图片尺寸小于："
};

class DownloadHost {
public:
    virtual ~DownloadHost() = default;

    // One log line (GBK, without time; the host adds the time of day).
    virtual void append_log(const std::string& text) = 0;
    // Sets the record's state and its status cell (item_set_state).
    virtual void item_set_state(int row, ItemState state) = 0;
    // Scrolls the list so that the row is at least partly visible.
    virtual void ensure_row_visible(int row) = 0;
    virtual void set_progress_range(int maximum) = 0;
    virtual void set_progress_position(int position) = 0;
    // Run start: hide "开始下载", show "暂停" and "停止".
    virtual void show_run_buttons() = 0;
    // Run end: hide "暂停" and "停止", show "开始下载", enable "暂停" and "停止".
    virtual void show_start_button() = 0;
    // Enables "开始下载" (run end, when the process goes on).
    virtual void enable_start_button() = 0;
    virtual void refresh_controls() = 0;
    virtual void update_clear_button() = 0;
    // Greys (false) or restores (true) the window's Close entry.
    virtual void set_close_enabled(bool enabled) = 0;
    // A message box owned by the main window (GBK texts); returns the answer.
    virtual MsgAnswer show_message(const std::string& text, const char* caption, MsgIcon icon,
                                   MsgButtons buttons) = 0;
    // Reads a content check box now.
    virtual bool is_checked(ContentBox box) = 0;
    // Opens a folder (GBK path) in the desktop's file manager.
    virtual void open_folder(const std::string& folder) = 0;
    // Ends the process with the exit code. A test's fake records it and returns;
    // the worker then returns at once.
    virtual void end_process(int exit_code) = 0;
};
