#include "download/run_report.h"

#include <algorithm>

const char* picture_kind_name(PictureKind kind) {
    switch (kind) {
        case PictureKind::Main:
            return "主图";
        case PictureKind::Colour:
            return "颜色分类图";
        case PictureKind::Desc:
            return "宝贝描述图";
    }
    return "";
}

// The failures are in the order of the run, so by row: a search, not a count over
// the whole run for every item.
int RunReport::failed_in_row(int row) const {
    auto first = std::lower_bound(failed.begin(), failed.end(), row,
                                  [](const FailedPicture& p, int r) { return p.row < r; });
    auto last = std::upper_bound(first, failed.end(), row,
                                 [](int r, const FailedPicture& p) { return r < p.row; });
    return static_cast<int>(last - first);
}

bool RunReport::stopped() const {
    return ending == RunEnding::Stopped || ending == RunEnding::FileNotCreated ||
           ending == RunEnding::DiskFull;
}
