// The window's Windows sides, run under wine by `make windows`: the settings in the
// registry, the item list under %APPDATA%, shell links for the desktop and the start menu,
// opening through the shell with its failures told as on Linux, and one program per list
// over a named pipe. Qt runs on its minimal platform (no display needed).
#include <windows.h>
// After windows.h, which they need.
#include <gtest/gtest.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "remote/shortcut_offer.h"
#include "shell/instance_lock.h"
#include "shell/item_list_keeper.h"
#include "shell/launchers.h"
#include "shell/opener.h"
#include "shell/settings_store.h"
#include "shell/shortcut.h"
#include "shell/single_instance.h"
#include "shell/ui_text.h"
#include "tests/support/shell_link_reader.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr wchar_t kRegistryKey[] = L"SOFTWARE\\ZelvoPictrove";

std::wstring wide(const std::string& gbk) {
    return utf8_to_wide(gbk_to_utf8(gbk));
}

bool wait_until(const std::function<bool()>& done, int limit_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // wakes the loop when the awaited change posts no event of its own
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A value of the program's key, removed again when the test ends.
class RegistryValue {
public:
    explicit RegistryValue(const wchar_t* name) : name_(name) {}
    ~RegistryValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRegistryKey, name_); }

    std::wstring text() const {
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name_, RRF_RT_REG_SZ, nullptr, buffer,
                         &size) != ERROR_SUCCESS) {
            return L"<none>";
        }
        return buffer;
    }
    bool number(DWORD* value) const {
        DWORD size = sizeof *value;
        return RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name_, RRF_RT_REG_DWORD, nullptr,
                            value, &size) == ERROR_SUCCESS;
    }
    bool set_number(DWORD value) const {
        return RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, name_, REG_DWORD, &value,
                               sizeof value) == ERROR_SUCCESS;
    }

private:
    const wchar_t* name_;
};

TEST(SettingsOnWindows, TheProgramsValuesLiveUnderItsRegistryKey) {
    RegistryValue text(L"zelvo_test_text");
    RegistryValue number(L"zelvo_test_number");
    RegistryValue written_by_hand(L"zelvo_test_by_hand");
    SettingsStore store;
    EXPECT_EQ(store.file_path(), "HKEY_CURRENT_USER\\SOFTWARE\\ZelvoPictrove");

    ASSERT_EQ(store.reg_write_string(kProgramKey, "zelvo_test_text", "D:\\图片\\下载"), 1);
    EXPECT_EQ(text.text(), L"D:\\图片\\下载") << "a REG_SZ of the key, as UTF-16";
    std::string read;
    ASSERT_EQ(store.reg_read_string(kProgramKey, "zelvo_test_text", &read, 260), 1);
    EXPECT_EQ(read, "D:\\图片\\下载");

    // The whole unsigned range, as a REG_DWORD.
    ASSERT_EQ(store.reg_write_dword(kProgramKey, "zelvo_test_number", 4294967295u), 1);
    DWORD stored = 0;
    ASSERT_TRUE(number.number(&stored));
    EXPECT_EQ(stored, 4294967295u);
    std::uint32_t back = 0;
    ASSERT_EQ(store.reg_read_dword(kProgramKey, "zelvo_test_number", &back), 1);
    EXPECT_EQ(back, 4294967295u);

    // A number another program wrote (regedit, an older version) reads the same.
    ASSERT_TRUE(written_by_hand.set_number(600));
    ASSERT_EQ(store.reg_read_dword(kProgramKey, "zelvo_test_by_hand", &back), 1);
    EXPECT_EQ(back, 600u);
}

TEST(SettingsOnWindows, TheItemListLivesUnderAppData) {
    test_support::TempDir app_data("zelvo-appdata");
    std::wstring saved = _wgetenv(L"APPDATA") != nullptr ? _wgetenv(L"APPDATA") : L"";
    _wputenv_s(L"APPDATA", utf8_to_wide(app_data.path()).c_str());
    std::string path = default_item_list_path();
    _wputenv_s(L"APPDATA", saved.c_str());
    EXPECT_EQ(QFileInfo(ui_text(path)).absoluteFilePath(),
              QFileInfo(QString::fromStdString(app_data.path()) +
                        QStringLiteral("/ZelvoPictrove/items.list"))
                  .absoluteFilePath());
}

std::string program_path() {
    return gbk_exact(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())).value();
}

TEST(ShortcutOnWindows, AShellLinkWithEveryFieldGiven) {
    test_support::TempDir temp("zelvo-link");
    std::string folder = gbk_exact(QDir::toNativeSeparators(ui_text(temp.path()))).value();
    std::string link = folder + "\\下载淘宝宝贝图片.lnk";
    std::string program = program_path();
    ASSERT_EQ(create_shortcut(program.c_str(), "--list 宝贝.txt", link.c_str(), "下载宝贝图片",
                              SW_SHOWMAXIMIZED, folder.c_str(), program.c_str(), 0),
              kShortcutOk);
    test_support::LinkFields fields;
    ASSERT_TRUE(read_shell_link(link, &fields)) << "not a shell link";
    EXPECT_EQ(fields.path, wide(program));
    EXPECT_EQ(fields.arguments, L"--list 宝贝.txt");
    EXPECT_EQ(fields.description, L"下载宝贝图片");
    EXPECT_EQ(fields.folder, wide(folder));
    EXPECT_EQ(fields.icon, wide(program));
    EXPECT_EQ(fields.icon_index, 0);
    // The show command as the file holds it (its header's ShowCommand, at byte 60): the
    // shell reads it from there, while wine's link object reads back its default.
    std::string bytes;
    ASSERT_TRUE(test_support::read_file(std::filesystem::path(wide(link)), &bytes));
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[60]), SW_SHOWMAXIMIZED);

    // Paths given with forward slashes (as Qt gives them) are written as Windows writes
    // them.
    auto forward = [](std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    };
    std::string link2 = folder + "\\二.lnk";
    ASSERT_EQ(create_shortcut(forward(program).c_str(), "", forward(link2).c_str(), "", 0,
                              forward(folder).c_str(), forward(program).c_str(), 0),
              kShortcutOk);
    ASSERT_TRUE(read_shell_link(link2, &fields));
    EXPECT_EQ(fields.path, wide(program));
    EXPECT_EQ(fields.folder, wide(folder));
    EXPECT_EQ(fields.icon, wide(program));

    // A link that cannot be written is refused as on Linux.
    std::string nowhere = folder + "\\no\\such\\folder\\a.lnk";
    EXPECT_EQ(create_shortcut(program.c_str(), "", nowhere.c_str(), "", 0, "", "", 0),
              kShortcutWriteFailed);
}

TEST(ShortcutOnWindows, TheLaunchersAreLinksOnTheDesktopAndInTheStartMenu) {
    std::string desktop;
    ASSERT_EQ(special_folder_path(kFolderDesktop, &desktop), 1);
    std::string program = program_path();
    LauncherResult result = install_launchers({kShortcutName, "下载宝贝图片"}, program);
    EXPECT_TRUE(result.desktop) << result.desktop_error;
    EXPECT_TRUE(result.menu) << result.menu_error;

    // The offer at start finds the link it made and does not ask again.
    std::string on_desktop = desktop_launcher_path(desktop);
    EXPECT_TRUE(on_desktop.ends_with("\\下载淘宝宝贝图片.lnk") ||
                on_desktop.ends_with("/下载淘宝宝贝图片.lnk"))
        << on_desktop;
    test_support::LinkFields fields;
    EXPECT_TRUE(read_shell_link(on_desktop, &fields));
    EXPECT_EQ(fields.path, wide(program));
    EXPECT_EQ(fields.icon, wide(program)) << "the program's own icon";
    QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
                   QStringLiteral("/下载淘宝宝贝图片.lnk");
    EXPECT_TRUE(read_shell_link(gbk_exact(QDir::toNativeSeparators(menu)).value(), &fields));
    QFile::remove(ui_text(on_desktop));
    QFile::remove(menu);
}

// Opens `url` through the shell; the reasons when it failed, "" when it did not.
std::string opening_failure(const QUrl& url) {
    std::string reasons;
    bool reported = false;
    bool returned = false;
    start_opening(url, url.toString(QUrl::FullyEncoded), {QStringLiteral("xdg-open")},
                  [&](const std::string& why) {
                      EXPECT_TRUE(returned) << "told from the event loop, as on Linux";
                      reasons = why;
                      reported = true;
                  });
    returned = true;
    wait_until([&] { return reported; }, 2000);
    return reasons;
}

TEST(OpenerOnWindows, FailuresAreToldWithTheirReason) {
    test_support::TempDir temp("zelvo-open");
    QString missing = ui_text(temp.path()) + QStringLiteral("/没有这个文件夹");
    std::string reasons = opening_failure(QUrl::fromLocalFile(missing));
    EXPECT_TRUE(reasons.starts_with(kReasonTargetMissing)) << gbk_to_utf8(reasons);

    ASSERT_TRUE(temp.write("a.zelvo-unknown-kind", "x"));
    QString unknown = ui_text(temp.path()) + QStringLiteral("/a.zelvo-unknown-kind");
    // Windows has no program for it (kReasonNoOpener); wine tries to run it as one. Either
    // way the user reads why, in the system's words too.
    reasons = opening_failure(QUrl::fromLocalFile(unknown));
    EXPECT_NE(reasons.find("（系统的说明："), std::string::npos) << gbk_to_utf8(reasons);
}

TEST(SingleInstanceOnWindows, ALaterStartShowsTheFirstOverANamedPipe) {
    test_support::TempDir temp("zelvo-instance");
    QString lock = ui_text(temp.path()) + QStringLiteral("/items.list.lock");
    auto claim_from_another_thread = [&](int wait_ms) {
        std::atomic<bool> done{false};
        SingleInstance::Claim claim = SingleInstance::Claim::Ours;
        std::thread later([&] {
            SingleInstance instance(lock);
            claim = instance.claim(wait_ms);
            done = true;
        });
        EXPECT_TRUE(wait_until([&] { return done.load(); }));
        later.join();
        return claim;
    };
    {
        SingleInstance first(lock);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::Ours);
        int shown = 0;
        first.on_show_request([&] { ++shown; });
        EXPECT_EQ(claim_from_another_thread(3000), SingleInstance::Claim::ShownElsewhere);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(claim_from_another_thread(3000), SingleInstance::Claim::ShownElsewhere);
        EXPECT_EQ(shown, 2);

        // The first program's thread is busy here: no answer comes.
        SingleInstance later(lock);
        EXPECT_EQ(later.claim(300), SingleInstance::Claim::NotShown);
    }
    // Given up: the next start is the first again.
    SingleInstance next(lock);
    EXPECT_EQ(next.claim(300), SingleInstance::Claim::Ours);
}

constexpr char kHoldLockFlag[] = "--hold-instance-lock";

// A start that ends without giving its lock up (killed, or ended at once by the archive
// warning) leaves the lock's file behind; the lock itself ends with its process. A file
// naming a process that runs now (Windows gives ids again quickly) blocks nothing either.
TEST(SingleInstanceOnWindows, TheLockEndsWithItsProcess) {
    test_support::TempDir temp("zelvo-instance");
    const QString lock = QDir::toNativeSeparators(ui_text(temp.path()) + "/items.list.lock");
    const std::string running = std::to_string(GetCurrentProcessId()) + "\n" +
                                QCoreApplication::applicationName().toStdString() + "\n" +
                                QSysInfo::machineHostName().toStdString() + "\n";
    ASSERT_TRUE(test_support::write_file(std::filesystem::path(lock.toStdWString()), running));
    {
        SingleInstance next(lock);
        EXPECT_EQ(next.claim(300), SingleInstance::Claim::Ours) << "a file naming a live process";
    }

    std::wstring line = L"\"" + QCoreApplication::applicationFilePath().toStdWString() + L"\" " +
                        QString(kHoldLockFlag).toStdWString() + L" \"" + lock.toStdWString() +
                        L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &holder));
    EXPECT_TRUE(wait_until(
        [&] {
            InstanceLock probe;
            return probe.take(lock) == InstanceLock::Take::Held;
        },
        20000))
        << "the holder took the lock";
    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    ASSERT_TRUE(QFileInfo::exists(lock)) << "a killed holder leaves its file";
    SingleInstance next(lock);
    EXPECT_EQ(next.claim(300), SingleInstance::Claim::Ours);
}

}  // namespace

int main(int argc, char** argv) {
    // The holder of TheLockEndsWithItsProcess: takes the lock and waits to be killed.
    if (argc == 3 && std::string(argv[1]) == kHoldLockFlag) {
        InstanceLock lock;
        if (lock.take(QString::fromLocal8Bit(argv[2])) != InstanceLock::Take::Taken) return 1;
        Sleep(INFINITE);
    }
    // No display is needed: wine passes no QT_ variable, so the platform is chosen here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
    QApplication app(argc, argv);
    // The window thread has COM through the windows platform; the minimal one starts none.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
