/*
 * Tests the shell's standalone helpers one function at a time: the interface font's size and
 * family, the folder browser's remembered size, desktop launcher files (Linux only), the save-file
 * and folder dialogs with their GBK path limits, which addresses may open in a browser, Qt's own
 * texts in the folder dialog, and where the help page comes from. MessageBoxScript,
 * FileDialogScript and DesktopScript objects are never passed to the helpers. While one exists it
 * records the helpers' boxes, dialogs and launches and gives the queued answers. Two translation
 * tests show a real non-native QFileDialog instead.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "shell/browse_folder.h"
#include "shell/desktop.h"
#include "shell/file_dialog.h"
#include "shell/help_window.h"
#include "shell/message_box.h"
#include "shell/save_file.h"
#include "shell/settings_store.h"
#include "shell/shortcut.h"
#include "shell/translations.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"
#include "tests/support/native_separators.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

TEST(UiFont, PixelSizeFollowsTheDpiRule) {
    struct Case {
        int dpi;
        int pixels;
    };
    // Above 96 dpi the height is divided by just under (dpi - 96) / 96 + 1 and truncated.
    for (Case c : {Case{72, 12}, Case{96, 12}, Case{120, 9}, Case{144, 8}, Case{192, 6}}) {
        // At 120 dpi the divisor is just under 1.25, and 12 / 1.25 = 9.6 truncates to 9. At 144
        // dpi, 12 / 1.5 gives 8; at 192 dpi, 12 / 2 gives 6. At 96 dpi or below, the height stays
        // 12.
        EXPECT_EQ(ui_font_pixel_size(12, c.dpi), c.pixels) << c.dpi;
    }
}

TEST(UiFont, FamilyIsSimSunWhereInstalledElseAnInstalledCjkFont) {
    // SimSun wins wherever it appears in the list, even after another CJK font.
    EXPECT_EQ(ui_font_family({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("SimSun")}),
              QStringLiteral("SimSun"));
    // SimSun listed under its Chinese name counts as the same font.
    EXPECT_EQ(ui_font_family({ui_text("宋体")}), ui_text("宋体"));
    EXPECT_EQ(
        ui_font_family({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")}),
        QStringLiteral("WenQuanYi Micro Hei"));
    // With no CJK font installed at all, an empty family is returned.
    EXPECT_EQ(ui_font_family({QStringLiteral("DejaVu Sans")}), QString());
}

TEST(BrowseSize, ASmallRememberedSizeIsEnlargedOnceAndWrittenBack) {
    TempDir temp;
    SettingsStore store(temp.file("settings.ini"));
    BrowseSizeState state;
    // The screen passed in is 1920 × 1040. With nothing stored, the size is invalid and the caller
    // keeps its own.
    EXPECT_FALSE(settle_browse_size(store, {1920, 1040}, &state).isValid()) << "nothing stored";

    store.reg_write_dword(kShellKey, kValueBrowseWidth, 300);
    store.reg_write_dword(kShellKey, kValueBrowseHeight, 300);
    // A stored 300 × 300 is enlarged to 768 × 572. The next lines check that the new size was
    // written back to the store.
    EXPECT_EQ(settle_browse_size(store, {1920, 1040}, &state), QSize(768, 572));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    store.reg_read_dword(kShellKey, kValueBrowseWidth, &width);
    store.reg_read_dword(kShellKey, kValueBrowseHeight, &height);
    EXPECT_EQ(width, 768u);
    EXPECT_EQ(height, 572u);

    // Later in the same run the stored size is used as it stands, even a small one.
    store.reg_write_dword(kShellKey, kValueBrowseWidth, 500);
    store.reg_write_dword(kShellKey, kValueBrowseHeight, 400);
    // state remembers that the enlargement was already done in this run, so a smaller 500 × 400
    // comes back unchanged.
    EXPECT_EQ(settle_browse_size(store, {1920, 1040}, &state), QSize(500, 400));

    // A stored size larger than the screen is not taken.
    BrowseSizeState fresh;
    store.reg_write_dword(kShellKey, kValueBrowseWidth, 2500);
    // A fresh state does not let the check be skipped. The width of 2500 exceeds the screen's
    // 1920, so the stored size (height still 400) is rejected as a whole.
    EXPECT_FALSE(settle_browse_size(store, {1920, 1040}, &fresh).isValid());
}

// The read result is ignored, so a file that cannot be read gives an empty string.
std::string read_text(const std::string& path) {
    std::string bytes;
    test_support::read_file(path, &bytes);
    return bytes;
}

#ifndef _WIN32  // Linux only (see ZELVO_LINUX_ONLY_TESTS)
TEST(CreateShortcut, WritesAnExecutableLauncherAndReplacesAnOldOne) {
    TempDir temp;
    std::string link = temp.file("下载淘宝宝贝图片.desktop");
    ASSERT_TRUE(test_support::write_file(native_path(link), "old"));
    // The target holds a space, double quotes, a dollar sign and a percent sign, each of which the
    // Exec line must escape.
    std::string target = temp.path() + "/my \"app\" $HOME 100%/zelvo";
    // The arguments in order are target, arguments, link, description, show command, working
    // folder, icon and icon index. The link is written over the "old" file already there.
    ASSERT_EQ(create_shortcut(target.c_str(), "", link.c_str(), "", 5, temp.path().c_str(),
                              "/icons/z.png", 0),
              kShortcutOk);

    std::string native = native_path(temp.path());
    // The entry's Name comes from the link's file name without .desktop. In Exec the target is
    // quoted, a quote becomes \\", a dollar sign \\$, and % doubles to %%. Path and Icon appear
    // because both were given.
    EXPECT_EQ(
        read_text(native_path(link)),
        "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + native_path("下载淘宝宝贝图片") +
            "\nExec=\"" + native + "/my \\\\\"app\\\\\" \\\\$HOME 100%%/zelvo\"\nPath=" + native +
            "\nIcon=/icons/z.png\nTerminal=false\n");
    struct stat info {};
    ASSERT_EQ(stat(native_path(link).c_str(), &info), 0);
    // Only the owner's execute bit is checked.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // No .part file is left beside the link after writing.
    EXPECT_EQ(file_exists((link + ".part").c_str()), 0);
}

TEST(CreateShortcut, EmptyOptionalPartsAreLeftOut) {
    TempDir temp;
    std::string link = temp.file("a.desktop");
    ASSERT_EQ(create_shortcut("/bin/zelvo", "", link.c_str(), "", 0, "", "", 0), kShortcutOk);
    // An empty working folder and icon give no Path= or Icon= line; the other keys stay.
    EXPECT_EQ(read_text(link),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=a\nExec=\"/bin/zelvo\"\n"
              "Terminal=false\n");
}

TEST(CreateShortcut, RefusesMissingOrUnusableArguments) {
    TempDir temp;
    std::string link = temp.file("a.desktop");
    const char* l = link.c_str();
    struct Case {
        const char* what;
        int result;
    };
    // Each call runs while the array is built. Every one must be refused before anything is
    // written, which the file_exists check below confirms. A line break in any value would start a
    // new key in the entry, as the Exec=evil text shows.
    const Case cases[] = {
        {"no target", create_shortcut(nullptr, "", l, "", 0, "", "", 0)},
        {"empty target", create_shortcut("", "", l, "", 0, "", "", 0)},
        {"no link", create_shortcut("/bin/z", "", nullptr, "", 0, "", "", 0)},
        {"no arguments", create_shortcut("/bin/z", nullptr, l, "", 0, "", "", 0)},
        {"no description", create_shortcut("/bin/z", "", l, nullptr, 0, "", "", 0)},
        {"no working folder", create_shortcut("/bin/z", "", l, "", 0, nullptr, "", 0)},
        {"no icon", create_shortcut("/bin/z", "", l, "", 0, "", nullptr, 0)},
        {"negative show command", create_shortcut("/bin/z", "", l, "", -1, "", "", 0)},
        {"negative icon index", create_shortcut("/bin/z", "", l, "", 0, "", "", -1)},
        {"line break in a value", create_shortcut("/bin/z", "", l, "x\nExec=evil", 0, "", "", 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, kShortcutInvalidArgument) << c.what;
    EXPECT_EQ(file_exists(l), 0);
    // A link whose folder does not exist is a valid request that fails when written, so it returns
    // the write failure code, not the invalid-argument code.
    EXPECT_EQ(create_shortcut("/bin/z", "", temp.file("no/such/folder.desktop").c_str(), "", 0, "",
                              "", 0),
              kShortcutWriteFailed);
}
#endif

// folder_ and path_ are the in/out strings the save helper starts from and fills in.
class SaveFile : public ::testing::Test {
protected:
    // Runs the dialog answered with `chosen` from an initial folder and name.
    int choose(const QString& chosen) {
        // The chosen name is queued as the next save dialog's answer.
        dialogs_.next_save_file(chosen, 1);
        return choose_save_file(nullptr, "宝贝地址保存到...", "文本文件 (*.txt)", nullptr, "txt",
                                &folder_, &path_);
    }
    MessageBoxScript boxes_;
    FileDialogScript dialogs_;
    std::string folder_ = "/start";
    std::string path_ = "name.txt";
};

TEST_F(SaveFile, AskedWithTheCallersTitleFilterAndSuffix) {
    // No answer is queued, so the dialog counts as cancelled: the call returns 0 and the in/out
    // strings are left as they were.
    EXPECT_EQ(choose_save_file(nullptr, "宝贝地址保存到...", "文本文件 (*.txt)", nullptr, "txt",
                               &folder_, &path_),
              0);
    ASSERT_EQ(dialogs_.save_requests().size(), 1u);
    const SaveDialogRequest& request = dialogs_.save_requests()[0];
    EXPECT_EQ(request.title, ui_text("宝贝地址保存到..."));
    EXPECT_EQ(request.filters, QStringList{ui_text("文本文件 (*.txt)")});
    EXPECT_EQ(request.default_suffix, QStringLiteral("txt"));
    EXPECT_EQ(request.folder, QStringLiteral("/start"));
    EXPECT_EQ(request.name, QStringLiteral("name.txt"));
    EXPECT_EQ(folder_, "/start") << "a cancelled dialog changes nothing";
    EXPECT_EQ(path_, "name.txt");
    EXPECT_TRUE(boxes_.calls().empty());

    // An empty filter falls back to the all-files filter, and null folder and path pointers are
    // accepted.
    choose_save_file(nullptr, "t", "", nullptr, "", nullptr, nullptr);
    EXPECT_EQ(dialogs_.save_requests().back().filters, QStringList{ui_text("所有文件 (*.*)")});
}

TEST_F(SaveFile, AChosenFileGivesItsPathAndFolder) {
    EXPECT_EQ(choose(ui_text("/tmp/导出/a.txt")), 1);
    EXPECT_EQ(path_, "/tmp/导出/a.txt");
    // The folder is the chosen path without its last part.
    EXPECT_EQ(folder_, "/tmp/导出");
    EXPECT_EQ(choose(QStringLiteral("/a.txt")), 1);
    EXPECT_EQ(folder_, "/") << "the root keeps its separator";
    EXPECT_TRUE(boxes_.calls().empty());
}

TEST_F(SaveFile, TooLongFoldersAndPathsAreRefused) {
    // folder259 is 259 bytes; with its separator it reaches 260, past the 259 the program allows.
    // The message is filled with 259, 260, the folder and 259.
    std::string folder259 = "/" + std::string(258, 'f');  // with its separator: 260
    EXPECT_EQ(choose(ui_text(folder259 + "/a.txt")), 0);
    EXPECT_EQ(path_, "");
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.calls()[0].text,
              format_text(kMsgFolderTooLong, 259, 260, folder259.c_str(), 259));
    EXPECT_EQ(boxes_.calls()[0].caption, "提示");
    EXPECT_EQ(boxes_.calls()[0].icon, MsgIcon::Error);

    // The folder fits, but the whole path is 258 + 1 + 6 = 265 bytes, over 259, so the path is
    // refused while folder_ is still updated.
    std::string folder258 = "/" + std::string(257, 'f');  // 259 with the separator: fits
    std::string long_path = folder258 + "/" + "ab.txt";
    path_ = "x";
    EXPECT_EQ(choose(ui_text(long_path)), 0);
    EXPECT_EQ(path_, "");
    EXPECT_EQ(folder_, folder258) << "the folder is still handed back";
    ASSERT_EQ(boxes_.calls().size(), 2u);
    EXPECT_EQ(boxes_.calls()[1].text,
              format_text(kMsgPathTooLong, 259, static_cast<int>(long_path.size()),
                          long_path.c_str(), 259));

    // U+1F600 has no GBK form, so the path is refused even though it is short.
    EXPECT_EQ(choose(QStringLiteral("/tmp/") + QChar(0x1F600) + QStringLiteral(".txt")), 0)
        << "a character without a GBK form would name another file";
    EXPECT_EQ(boxes_.calls().size(), 3u);
}

// The first answer names a missing folder: a box reports it and the browser opens again at that
// same path. The second answer exists and is taken.
TEST(BrowseFolder, AMissingFolderIsReportedAndTheBrowserOpensAgain) {
    TempDir temp;
    MessageBoxScript boxes;
    FileDialogScript dialogs;
    std::string missing = temp.path() + "/gone";
    dialogs.next_folder(ui_text(missing));
    dialogs.next_folder(ui_text(temp.path()));
    std::string path = "/start";
    // The fourth argument, 1, lets the browser offer a new folder; the cancelled call below passes
    // 0 and the request shows false.
    EXPECT_EQ(browse_for_folder(nullptr, "图片下载到：", &path, 1, nullptr), 1);
    EXPECT_EQ(path, test_support::native_separators(temp.path()));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text,
              format_text(kMsgFolderMissing, test_support::native_separators(missing).c_str()));
    ASSERT_EQ(dialogs.folder_requests().size(), 2u);
    EXPECT_EQ(dialogs.folder_requests()[0].title, ui_text("图片下载到："));
    EXPECT_EQ(dialogs.folder_requests()[0].start, QStringLiteral("/start"));
    EXPECT_TRUE(dialogs.folder_requests()[0].allow_new_folder);
    EXPECT_EQ(dialogs.folder_requests()[1].start,
              ui_text(test_support::native_separators(missing)));

    // Cancelled: nothing changes.
    EXPECT_EQ(browse_for_folder(nullptr, "t", &path, 0, nullptr), 0);
    EXPECT_EQ(path, test_support::native_separators(temp.path()));
    EXPECT_FALSE(dialogs.folder_requests().back().allow_new_folder);
}

TEST(BrowseFolder, AFolderTooLongForTheProgramsPathsIsRefused) {
    TempDir temp;
    // Parts of 40 characters are added until the path reaches 259 bytes. The folders are really
    // created, so the refusal is about length, not a missing folder. The message counts one byte
    // more than deep.size(), for the separator.
    std::string deep = temp.path();
    while (deep.size() < 259) deep += "/" + std::string(40, 'd');
    std::filesystem::create_directories(deep);
    MessageBoxScript boxes;
    FileDialogScript dialogs;
    dialogs.next_folder(ui_text(deep));
    std::string path = "/start";
    EXPECT_EQ(browse_for_folder(nullptr, "t", &path, 1, nullptr), 0);
    EXPECT_EQ(path, "/start");
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text,
              format_text(kMsgFolderTooLong, 259, static_cast<int>(deep.size()) + 1,
                          test_support::native_separators(deep).c_str(), 259));
}

TEST(OpenInBrowser, OnlyWebAddressesAreOpened) {
    DesktopScript desktop;
    // open_in_browser returns true for accepted addresses; DesktopScript records them in
    // desktop.urls instead of opening them.
    EXPECT_TRUE(open_in_browser("http://shop.example/item?id=1"));
    EXPECT_TRUE(open_in_browser("HTTPS://shop.example/"));
    // A file address, a plain program path, a script address, an option-like "-e", an empty string
    // and a scheme that only starts with http are all refused.
    for (const char* refused :
         {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "-e", "", "httpx://a"}) {
        EXPECT_FALSE(open_in_browser(refused)) << refused;
    }
    // Only the two web addresses reach the desktop, and the upper-case scheme is passed on in
    // lower case.
    EXPECT_EQ(desktop.urls,
              (std::vector<std::string>{"http://shop.example/item?id=1", "https://shop.example/"}));
}

TEST(Translations, QtsOwnTextsSpeakTheSystemsChineseElseSimplifiedChinese) {
    using L = QLocale;
    // Any non-Chinese system, including the C locale, gets Simplified Chinese. A Traditional
    // Chinese system gets zh_TW.
    const std::pair<QLocale, QString> cases[] = {
        {L(L::English, L::UnitedStates), QStringLiteral("zh_CN")},
        {L::c(), QStringLiteral("zh_CN")},
        {L(L::German, L::Germany), QStringLiteral("zh_CN")},
        {L(L::Chinese, L::TraditionalHanScript, L::Taiwan), QStringLiteral("zh_TW")},
        {L(L::Chinese, L::SimplifiedHanScript, L::China), QStringLiteral("zh_CN")},
    };
    for (const auto& [system, wanted] : cases) {
        EXPECT_EQ(interface_locale(system).name(), wanted) << system.name().toStdString();
    }
}

// A real folder browser, made as the program shows it, after the program's start-up
// loaded the translations on an English system.
TEST(Translations, TheFolderBrowserSpeaksChineseAndStartsAtHome) {
    // Start-up on an English system installs Qt's translations and returns the locale it picked,
    // zh_CN.
    EXPECT_EQ(install_qt_translations(*QCoreApplication::instance(),
                                      QLocale(QLocale::English, QLocale::UnitedStates))
                  .name(),
              QStringLiteral("zh_CN"));
    FolderDialogRequest request;
    request.title = ui_text("图片下载到：");
    // The dialog is non-native, so its Qt widgets exist and can be looked up below.
    std::unique_ptr<QFileDialog> dialog = make_folder_dialog(nullptr, request);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // With no start folder in the request, the dialog opens at the home folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath()) << "not the working folder";
    dialog->show();
    // The button box is looked up after show().
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* button : buttons->buttons()) texts << button->text();
    EXPECT_TRUE(texts.contains(ui_text("取消"))) << texts.join(u'|').toStdString();
    // Exactly one button's text contains the Chinese word for choose.
    EXPECT_TRUE(texts.filter(ui_text("选择")).size() == 1) << texts.join(u'|').toStdString();
    auto* look_in = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look_in, nullptr);
    EXPECT_FALSE(look_in->text().contains(QStringLiteral("Look"))) << look_in->text().toStdString();
    dialog->hide();

    TempDir temp;
    // The start path is two levels below a folder that does not exist. The dialog falls back to
    // temp.path(), the nearest folder that does exist.
    request.start = ui_text(temp.path() + "/gone/deeper");  // a folder deleted since
    EXPECT_EQ(make_folder_dialog(nullptr, request)->directory().absolutePath(),
              ui_text(temp.path()));
}

// Qt writes the kind and the date of the dialog's files in the system's language; the
// dialog shows them in Chinese, with the Chinese locale's date format, on any system.
TEST(Translations, TheFolderBrowserShowsKindsAndDatesInChinese) {
    TempDir temp;
    // Writing sub/a.txt makes one subfolder, sub, the only entry the dialog lists.
    ASSERT_TRUE(temp.write("sub/a.txt", "a"));
    FolderDialogRequest request;
    request.start = ui_text(temp.path());
    std::unique_ptr<QFileDialog> dialog = make_folder_dialog(nullptr, request);
    dialog->show();
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* model = view->model();
    QElapsedTimer clock;
    clock.start();
    // The dialog's file model fills in the background, so events are handled until a row appears
    // or 10 seconds pass.
    while (model->rowCount(view->rootIndex()) == 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(model->rowCount(view->rootIndex()), 1);
    QModelIndex sub = model->index(0, 0, view->rootIndex());
    EXPECT_EQ(sub.data().toString(), QStringLiteral("sub"));
    // Column 2 holds the kind and column 3 the modification date.
    EXPECT_EQ(sub.siblingAtColumn(2).data().toString(), ui_text("文件夹"));
    const QDateTime changed = QFileInfo(ui_text(temp.file("sub"))).lastModified();
    const QString date = sub.siblingAtColumn(3).data().toString();
    EXPECT_EQ(date,
              QLocale(QLocale::Chinese, QLocale::China).toString(changed, QLocale::ShortFormat));
    // The columns are wide enough for their texts, not for the English ones Qt sized them by.
    const QFontMetrics metrics(view->font());
    // The margin allows one focus-frame margin plus one pixel on each side of the text.
    const int margins =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    EXPECT_GE(view->header()->sectionSize(3), metrics.horizontalAdvance(date) + margins);
    EXPECT_GE(view->header()->sectionSize(2),
              metrics.horizontalAdvance(ui_text("文件夹")) + margins);
    dialog->hide();
}

}  // namespace

// An installed program shows the guide installed beside it, found from its own folder (any
// prefix); a build tree has no such folder and shows the copy built into the program.
TEST(HelpPage, TheInstalledGuideElseTheBuiltInOne) {
    TempDir prefix{"zelvo-prefix"};
    ASSERT_TRUE(prefix.write("bin/zelvo", ""));
    // bin/zelvo exists but no share folder sits beside bin, so the built-in qrc copy is used.
    EXPECT_EQ(help_page_address(prefix.file("bin")), QUrl(QStringLiteral("qrc:/help/help.html")));
    // Once share/zelvo-pictrove/help/help.html exists next to bin, the page's local file address
    // is returned instead.
    ASSERT_TRUE(prefix.write("share/zelvo-pictrove/help/help.html", "<html></html>"));
    EXPECT_EQ(help_page_address(prefix.file("bin")),
              QUrl::fromLocalFile(
                  QString::fromStdString(prefix.file("share/zelvo-pictrove/help/help.html"))));
}
