#pragma once
// What a download run returns and tells its front end at its end.
#include <cstdint>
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
    Finished,        // every item was walked
    Stopped,         // stopped by a command: the stop button, a closing window, an interrupt
    FileNotCreated,  // a picture's file could not be created (fault_kind says which kind)
    DiskFull,        // a picture's file could not be written, most likely a full disk
    FolderNotMade,   // an item folder could not be made; the run ended there
};

struct RunReport {
    int items_done = 0;  // items that became Done in this run
    int pictures_saved = 0;
    int64_t bytes_saved = 0;            // bytes of the pictures saved
    std::vector<FailedPicture> failed;  // in the order of the run (so by row)
    RunEnding ending = RunEnding::Finished;
    PictureKind fault_kind = PictureKind::Main;  // with FileNotCreated

    // The run stopped before its end (a command or a file fault); not FolderNotMade.
    bool stopped() const;

    // Failed pictures of one row.
    int failed_in_row(int row) const;
};
