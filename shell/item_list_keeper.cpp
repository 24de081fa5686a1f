/*
 * Restores the item list from its file at start and saves it again after each change.
 * restore_item_list reads the file once and, when the file is damaged or unreadable, either moves
 * it aside or turns saving off. The keeper then observes the list: each insertion, removal or
 * state change sets pending_ and starts a single-shot timer whose timeout writes the whole list.
 * After each save, the timer's interval is set from how long that save took. flush, called by the
 * destructor and through flush_at_exit_, writes a pending change at once, and failing_ turns a run
 * of failed saves into one report.
 */
#include "shell/item_list_keeper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "base/text_format.h"
#include "intake/item_store.h"
#include "shell/ui_text.h"
#include "shell/user_places.h"

const char* const kMsgItemListSaveFailed = "宝贝列表保存失败：%s";
const char* const kMsgItemListDamaged =
    "上次保存的宝贝列表无法读取：%s\n\n%s\n\n原文件已改名保存为：\n%"
    "s\n\n软件将以空的宝贝列表启动。";
const char* const kMsgItemListNotSaved =
    "上次保存的宝贝列表无法读取：%s\n\n%"
    "s\n\n原文件也无法改名，为了不覆盖它，本次运行不会保存宝贝列表。";
const char* const kMsgItemListNoFolder =
    "用户数据文件夹的路径含有无法处理的字符，本次运行不会保存宝贝列表。";

namespace {

// Short enough that a change is on the disk before a person can close the window.
constexpr int kSaveDelayMs = 250;
// A long list takes a while to write; the saves then come less often, so that they never
// take more than about a tenth of the window thread's time (which a run's reports need).
constexpr int kSaveTimeShare = 10;
constexpr int kLongestSaveDelayMs = 5000;

}  // namespace

// Returns empty both when user_data_base gives no folder and when gbk_exact gives nothing for the
// full path.
std::string default_item_list_path() {
    QString folder = user_data_base();
    if (folder.isEmpty()) return {};
    std::optional<std::string> path =
        gbk_exact(folder + QStringLiteral("/ZelvoPictrove/items.list"));
    return path.value_or(std::string());
}

std::string restore_item_list(const std::string& gbk_path, ItemList& list, bool* may_save) {
    *may_save = true;
    ItemRecords records;
    std::string error;
    switch (load_item_file(gbk_path.c_str(), &records, &error)) {
        case ItemFileLoad::Missing:
            return {};
        case ItemFileLoad::Loaded:
            for (auto& record : records) list.append(std::move(record));
            return {};
        case ItemFileLoad::Damaged:
        case ItemFileLoad::Unreadable:
            break;
    }
    // Damaged and Unreadable both end here. The file is renamed aside so that the next save cannot
    // overwrite it; only when that rename fails is saving turned off for this run.
    std::string aside;
    if (set_aside_item_file(gbk_path.c_str(), &aside)) {
        return format_text(kMsgItemListDamaged, error.c_str(), gbk_path.c_str(), aside.c_str());
    }
    *may_save = false;
    return format_text(kMsgItemListNotSaved, error.c_str(), gbk_path.c_str());
}

ItemListKeeper::ItemListKeeper(ItemList& list, std::string gbk_path,
                               std::function<void(const std::string&)> report, QObject* parent)
    : QObject(parent),
      list_(list),
      path_(std::move(gbk_path)),
      report_(std::move(report)),
      flush_at_exit_([this] { flush(); }) {
    timer_.setSingleShot(true);
    timer_.setInterval(kSaveDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] { save(); });
    list_.add_observer(this);
}

ItemListKeeper::~ItemListKeeper() {
    list_.remove_observer(this);
    flush();
}

void ItemListKeeper::flush() {
    if (pending_) save();
}

void ItemListKeeper::item_inserted(int) {
    changed();
}

void ItemListKeeper::item_removed(int) {
    changed();
}

void ItemListKeeper::item_state_changed(int) {
    changed();
}

void ItemListKeeper::changed() {
    // A change can be reported from another thread, but the timer and pending_ belong to the
    // keeper's thread, so the call is queued there and repeated.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { changed(); }, Qt::QueuedConnection);
        return;
    }
    pending_ = true;
    // Not restarted by later changes: a steady stream of them still saves in time.
    if (!timer_.isActive()) timer_.start();
}

void ItemListKeeper::save() {
    // Stopping the timer first keeps a flush that runs before the timeout from being followed by a
    // second save of the same list.
    timer_.stop();
    pending_ = false;
    QElapsedTimer clock;
    clock.start();
    save_file();
    // The next interval is ten times this save's duration, kept within 250 to 5000 ms: a 10 ms
    // save gives 250 ms, a 100 ms save gives 1000 ms, and an 800 ms save gives 5000 ms.
    qint64 spent = clock.elapsed();
    timer_.setInterval(static_cast<int>(
        std::clamp<qint64>(spent * kSaveTimeShare, kSaveDelayMs, kLongestSaveDelayMs)));
}

void ItemListKeeper::save_file() {
    std::string error;
    QString folder = QFileInfo(ui_text(path_)).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = format_text("无法创建文件夹 %s", gbk_text(folder).c_str());
    } else if (save_item_file(list_, path_.c_str(), &error)) {
        failing_ = false;
        return;
    }
    // Only the first failure of a run is reported; a success clears failing_, so the next failure
    // is reported again.
    if (failing_) return;
    failing_ = true;
    if (report_) report_(format_text(kMsgItemListSaveFailed, error.c_str()));
}
