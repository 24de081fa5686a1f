#pragma once
// What a download run is told when it starts. The front end fills it from its controls
// or options; the run never reads a control while it lasts. The defaults are the
// program's original behaviour: one picture at a time, no retry, no content check.
#include <string>

struct RunOptions {
    bool main_pictures = true;    // "宝贝主图"
    bool colour_pictures = true;  // "颜色分类图"
    bool desc_pictures = true;    // "宝贝描述图"
    bool save_address = false;    // "保存宝贝地址" (visible and ticked)
    bool size_filter = false;     // "过滤宝贝描述图片尺寸小于："
    int filter_min_width = 0;     // 0: no limit on that side
    int filter_min_height = 0;
    std::string folder;          // the target folder (GBK, at most 259 bytes); it must exist
    int transfers = 1;           // pictures in transfer at once (1: each fetched when reached)
    int retries = 0;             // further tries of a transfer whose failure may pass
    bool check_content = false;  // a page answered in place of a picture is a failure
};
