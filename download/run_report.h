#pragma once
// What a download run returns and tells its front end at its end.
#include <string>
#include <vector>

enum class PictureKind { Main, Colour, Desc };

// "主图", "颜色分类图", "宝贝描述图" (GBK), as the log names the kinds.
const char* picture_kind_name(PictureKind kind);

struct FailedPicture {
    int row = 0;
    PictureKind kind = PictureKind::Main;
    int number = 0;  // position in its list, counted from 1
    std::string url;
    std::string error;  // the failure's text (GBK)
};

enum class RunEnding {
    Finished,  // every item was walked
    Stopped,   // stopped by a command, a closing window or a file error
    Aborted,   // an item folder could not be made; the process is being ended
};

struct RunReport {
    int items_done = 0;  // items that became Done in this run
    int pictures_saved = 0;
    std::vector<FailedPicture> failed;  // in the order of the run (so by row)
    RunEnding ending = RunEnding::Finished;

    // Failed pictures of one row.
    int failed_in_row(int row) const;
};
