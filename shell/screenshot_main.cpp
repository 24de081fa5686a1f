// Renders the main window in the middle of a run (at its first size and maximised), the
// manual entry dialog, the folder browser and the help window to PNG files, offscreen, so that
// their looks can be checked without a display. HOME is a sample home of its own, so that the
// folder browser shows no one's real files.
//   zelvo-screenshot OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "download/run_control.h"
#include "intake/item.h"
#include "shell/file_dialog.h"
#include "shell/help_window.h"
#include "shell/main_window.h"
#include "shell/manual_entry_dialog.h"
#include "shell/settings_store.h"
#include "shell/translations.h"
#include "shell/ui_text.h"
#include "shell/web_addresses.h"

namespace {

// Every sample item gets the same page address. Its state is set on the last row, which is the
// record just appended.
void add_item(ItemList& list, const char* title, ItemState state) {
    auto record = std::make_unique<ItemRecord>();
    record->title = title;
    record->page_url = "https://item.taobao.com/item.htm?id=1";
    list.append(std::move(record));
    list.set_state(list.count() - 1, state);
}

// Grabs the widget as it is now drawn and writes it under `folder`, printing the outcome either
// way. The caller folds each result into the exit code.
bool save(QWidget* widget, const QString& folder, const char* name) {
    QString path = QDir(folder).filePath(QLatin1String(name));
    bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is only the default; a platform already set in the environment is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The sample home and its folders are made before HOME points at it and before QApplication
    // exists. The temporary folder is removed when main returns.
    QTemporaryDir home;
    for (const char* name : {"图片/淘宝宝贝", "下载", "文档", "桌面"}) {
        QDir(home.path()).mkpath(ui_text(name));
    }
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    install_qt_translations(app);
    // Without an argument the pictures go to the current folder.
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // Settings live in a file inside a temporary folder, so nothing is kept after the run.
    QTemporaryDir settings_folder;
    SettingsStore settings(settings_folder.filePath(QStringLiteral("settings.ini")).toStdString());

    ItemList list;
    add_item(list, "2024新款夏季纯棉短袖T恤男宽松圆领半袖打底衫", ItemState::Done);
    add_item(list, "北欧风格陶瓷马克杯大容量办公室咖啡杯带盖勺", ItemState::Done);
    add_item(list, "儿童益智积木拼装玩具男孩女孩3-6岁大颗粒", ItemState::InProgress);
    add_item(list, "家用多功能料理机榨汁机小型全自动破壁机", ItemState::Ready);
    add_item(list, "真皮男士商务双肩包大容量电脑包出差旅行背包", ItemState::Ready);
    // A title long enough to show whether the list cuts it short instead of letting it spill over
    // the state column.
    add_item(list,
             "超长标题的宝贝名称用来看一看列表在标题很长的时候是否会被截断而不是盖住状态这一列的"
             "文字内容",
             ItemState::Ready);

    MainWindow window(settings, default_web_addresses(), list);
    window.set_download_folder("/home/user/图片/淘宝宝贝");
    window.show();
    window.show_item_count();
    // The process-wide run control is put into the downloading state so the window is captured
    // mid-run; it is reset before main returns.
    run_control().set_state(RunState::Downloading);
    window.run_started(list.count());
    window.update_clear_button();
    // The picture counts and the status text are fixed values, not measured from any transfer.
    window.show_pictures({57, 380, 0});
    window.show_picture_status("图片 57/380 · 3.2 MB/s");
    window.findChild<QTableView*>(QStringLiteral("itemList"))->selectRow(2);
    window.append_log("正在下载第:1/6 个宝贝 主图 5/5");
    window.append_log("第 1/6 个宝贝 下载完成！");
    window.append_log("正在下载第:2/6 个宝贝 宝贝描述图 12/12");
    window.append_log("第 2/6 个宝贝 下载完成！");
    window.append_log("正在下载第:3/6 个宝贝 颜色分类图 2/8");
    // Pending events are handled before each grab, so layout and painting reflect the last change
    // of size or content.
    app.processEvents();
    bool ok = save(&window, folder, "main-window.png");
    window.showMaximized();
    app.processEvents();
    // save is evaluated before `&& ok`, so every picture is still written after an earlier
    // failure, while ok stays false.
    ok = save(&window, folder, "main-window-maximised.png") && ok;
    window.showNormal();
    app.processEvents();

    ManualEntryDialog* dialog = window.entry_dialog();
    dialog->reset();
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("itemDataEdit"))
        ->setPlainText(ui_text("2024新款夏季纯棉短袖T恤男宽松圆领半袖打底衫\n"
                               "https://img.example/a.jpg,https://img.example/b.jpg,..."));
    dialog->show();
    app.processEvents();
    ok = save(dialog, folder, "entry-dialog.png") && ok;
    dialog->hide();

    FolderDialogRequest request;
    request.title = ui_text("图片下载到：");
    std::unique_ptr<QFileDialog> browser = make_folder_dialog(&window, request);
    // A fixed size keeps the folder picture the same from one run to the next.
    browser->resize(640, 420);
    browser->show();
    app.processEvents();
    ok = save(browser.get(), folder, "folder-dialog.png") && ok;
    browser->hide();

    HelpWindow* help = show_help_window(&window);
    app.processEvents();
    ok = save(help, folder, "help-window.png") && ok;
    help->hide();

    run_control().reset();
    // Exit code 1 when any picture could not be written.
    return ok ? 0 : 1;
}
