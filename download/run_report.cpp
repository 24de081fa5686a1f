#include "download/run_report.h"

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

int RunReport::failed_in_row(int row) const {
    int count = 0;
    for (const FailedPicture& picture : failed) {
        if (picture.row == row) ++count;
    }
    return count;
}
