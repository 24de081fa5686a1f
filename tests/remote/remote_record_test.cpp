// The settings record, the implementation settings and the program folder checks:
// pure functions, no server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/config.h"
#include "http/host_gate.h"
#include "http/http_default.h"
#include "remote/app_settings.h"
#include "remote/program_folder.h"
#include "remote/remote_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Configuration files are UTF-8, while narrow literals of the program are GBK.
std::string utf8(const char8_t* text) {
    // The cast keeps the UTF-8 bytes unchanged; only the character type differs.
    return reinterpret_cast<const char*>(text);
}

std::string fields(int count, int filled_position = -1, const std::string& value = "") {
    // Joins count fields with '^'. Field i holds the digit i % 10, unless it is filled_position,
    // which holds value; fields(3, 1, "x") is "0^x^2".
    std::string body;
    for (int i = 0; i < count; ++i) {
        if (i > 0) body += '^';
        body += i == filled_position ? value : std::to_string(i % 10);
    }
    return body;
}

}  // namespace

TEST(RemoteRecord, ReadsPositionsZeroToThirtyFour) {
    struct Case {
        const char* name;
        std::string body;
        std::size_t field_count;
        std::string notice;
        std::string user_agent;
    };
    const std::string long_agent(300, 'a');
    // Only positions 0 to 34 are kept, so 40 fields give 35, and an empty body still gives one
    // empty field. Position 0 is the notice, cut to 7 bytes, and position 23 is the user agent,
    // cut to 255 bytes.
    const std::vector<Case> cases = {
        {"notice 0 alone", "0", 1, "0", ""},
        {"notice 1 alone", "1", 1, "1", ""},
        {"empty body", "", 1, "", ""},
        {"empty position 23", fields(30, 23, ""), 30, "0", ""},
        {"position 23 set", fields(24, 23, "Agent/1.0"), 24, "0", "Agent/1.0"},
        {"more than 35 fields", fields(40, 23, "UA"), 35, "0", "UA"},
        {"empty fields keep their place", "2" + std::string(23, '^') + "X", 24, "2", "X"},
        {"notice cut to 7 bytes", "123456789^x", 2, "1234567", ""},
        {"user agent cut to 255 bytes", fields(24, 23, long_agent), 24, "0",
         long_agent.substr(0, 255)},
    };
    for (const Case& c : cases) {
        RemoteSettings record = parse_remote_record(c.body);
        EXPECT_EQ(record.fields.size(), c.field_count) << c.name;
        EXPECT_EQ(record.notice, c.notice) << c.name;
        EXPECT_EQ(record.user_agent, c.user_agent) << c.name;
    }
}

TEST(RemoteRecord, ConvertsUtf8AndKeepsOtherBytesAsReceived) {
    // "中" in UTF-8 becomes its two GBK bytes; a two-byte character is never cut in half.
    std::string utf8_agent = std::string(254, 'a') + "\xE4\xB8\xAD";
    RemoteSettings record = parse_remote_record(fields(24, 23, utf8_agent));
    // The three UTF-8 bytes become two GBK bytes, and 254 + 2 = 256 would pass the 255-byte limit.
    // So the whole character is dropped rather than its first byte kept.
    EXPECT_EQ(record.user_agent, std::string(254, 'a'));
    record = parse_remote_record(fields(24, 23, "Z\xE4\xB8\xAD"));
    EXPECT_EQ(record.user_agent, "Z\xD6\xD0");

    // "奮" is 0x8A 0x5E in GBK: its second byte is a "^", yet the fields keep their places.
    std::string body = fields(24, 23, "UA");
    // The offset is the length of "0^1^2^3^4^", which is 10, where position 5 begins.
    body.replace(std::string("0^1^2^3^4^").size(), 1, "\xE5\xA5\xAE");  // position 5
    record = parse_remote_record(body);
    // Fields are split on the UTF-8 bytes before conversion, so the '^' that conversion produces
    // stays inside field 5.
    EXPECT_EQ(record.fields.at(5), "\x8A\x5E");
    EXPECT_EQ(record.user_agent, "UA");

    // Not UTF-8: used as it came.
    std::string raw = fields(24, 23, "Q\xFF\xFE");
    // Bytes that are not valid UTF-8 are passed through unchanged.
    EXPECT_EQ(parse_remote_record(raw).user_agent, "Q\xFF\xFE");
}

TEST(AppSettings, NoServiceByDefaultAndAddressesNeedOne) {
    AppSettings settings = default_app_settings();
    EXPECT_TRUE(settings.service_host.empty());
    // Without a service host, filling an address gives an empty string instead of an address with
    // an empty host.
    EXPECT_EQ(fill_service_address(settings.request_template, settings), "");
    EXPECT_EQ(fill_service_address(settings.unzip_url, settings), "");
    EXPECT_FALSE(settings.msg_fetch_failed.empty());
    EXPECT_EQ(settings.io_timeout_ms, 10000);
    EXPECT_EQ(settings.transfer_timeout_s, 300);
    EXPECT_EQ(settings.min_speed_bytes, 1024);

    settings.service_host = "127.0.0.1:8080";
    // {host} and {version} are filled, and unknown placeholders such as {other} stay as written.
    EXPECT_EQ(fill_service_address("http://{host}/r?v={version}&x={other}", settings),
              "http://127.0.0.1:8080/r?v=8.3&x={other}");
}

TEST(AppSettings, ConfigurationOverridesAndScrambledValues) {
    Config config;
    config.set("service.host", "maker.example:81");
    config.set("remote.shift", "2");
    // Scrambled values are stored with the shift that remote.shift gives and are read back with
    // the same shift.
    config.set("remote.request_template", scramble_text("http://{host}/cfg?v={version}", 2));
    config.set("remote.msg_notice", scramble_text(utf8(u8"有新通知"), 2));
    config.set("service.fallback_ipv4", "127.0.0.2");
    config.set("http.io_timeout_ms", "2500");
    config.set("http.transfer_timeout_s", "60");
    config.set("http.min_speed_bytes", "0");
    AppSettings settings;
    std::string error;
    ASSERT_TRUE(load_app_settings(config, &settings, &error)) << error;
    EXPECT_EQ(fill_service_address(settings.request_template, settings),
              "http://maker.example:81/cfg?v=8.3");
    // The UTF-8 value from the configuration is converted to GBK on load.
    EXPECT_EQ(settings.msg_notice, "有新通知");  // GBK inside the program
    EXPECT_EQ(settings.service_fallback_ipv4, "127.0.0.2");
    EXPECT_EQ(settings.io_timeout_ms, 2500);
    EXPECT_EQ(settings.transfer_timeout_s, 60);
    EXPECT_EQ(settings.min_speed_bytes, 0);
    // Keys that are not set keep their defaults.
    EXPECT_EQ(settings.msg_update, default_app_settings().msg_update);
}

TEST(AppSettings, BadValuesAreRefusedByName) {
    struct Case {
        const char* key;
        std::string value;
    };
    // Each value fails a check of its own: numbers out of range or with units, a short IPv4
    // address, a host with a slash or a space, bytes that are not UTF-8, a space or control byte
    // in an address, a CA file that does not exist, an HTTP version the loader does not take, and
    // stream counts outside 1 to 100.
    const std::vector<Case> cases = {
        {"remote.shift", "65"},
        {"remote.shift", "-1"},
        {"http.io_timeout_ms", "0"},
        {"http.io_timeout_ms", "12s"},
        {"http.transfer_timeout_s", "0"},
        {"http.transfer_timeout_s", "86401"},
        {"http.transfer_timeout_s", "5m"},
        {"http.min_speed_bytes", "-1"},
        {"http.min_speed_bytes", "fast"},
        {"service.fallback_ipv4", "1.2.3"},
        {"service.host", "evil/path"},
        {"service.host", "a b"},
        {"remote.msg_update", "\xFF\xFE"},
        {"remote.notice_url", "http://x/a b"},
        {"remote.request_template", "http://x/\x01"},
        {"http.ca_file", "/nonexistent/zelvo-ca.pem"},
        {"http.version", "2"},
        {"http.version", "1.0"},
        {"download.streams", "0"},
        {"download.streams", "101"},
    };
    for (const Case& c : cases) {
        Config config;
        config.set(c.key, c.value);
        AppSettings settings;
        std::string error;
        // One bad value refuses the whole load, and the error names its key. settings keeps its
        // starting values, so nothing is half applied.
        EXPECT_FALSE(load_app_settings(config, &settings, &error)) << c.key << "=" << c.value;
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
        EXPECT_TRUE(settings.service_host.empty());
        EXPECT_EQ(settings.io_timeout_ms, 10000);
    }
}

TEST(AppSettings, HttpVersionAndStreamsSetTheRunsConcurrency) {
    Config config;
    AppSettings settings;
    std::string error;
    ASSERT_TRUE(load_app_settings(config, &settings, &error)) << error;
    // With no configuration, HTTP/2 is on and 100 streams are allowed.
    EXPECT_TRUE(settings.http2);
    EXPECT_EQ(settings.download_streams, 100);
    config.set("http.version", "1.1");
    config.set("download.streams", "100");
    ASSERT_TRUE(load_app_settings(config, &settings, &error)) << error;
    EXPECT_FALSE(settings.http2);
    EXPECT_EQ(settings.download_streams, 100);

    struct Case {
        bool http2;
        int parallel, streams, jobs;
        int transfers;
    };
    // Under HTTP/2 the transfers are the larger of connections and streams, for example max(8, 4)
    // = 8. Under HTTP/1.1 they are the connections alone, and a nonzero jobs count overrides both.
    for (const Case& c : std::vector<Case>{
             {true, 6, 32, 0, 32},   // one HTTP/2 connection carries the streams
             {true, 8, 4, 0, 8},     // never fewer than the HTTP/1.1 connections
             {false, 6, 32, 0, 6},   // HTTP/1.1 only: download.parallel
             {true, 6, 32, 16, 16},  // --jobs decides alone
         }) {
        settings.http2 = c.http2;
        settings.download_parallel = c.parallel;
        settings.download_streams = c.streams;
        EXPECT_EQ(apply_run_concurrency(settings, c.jobs), c.transfers)
            << c.http2 << " " << c.parallel << " " << c.streams << " " << c.jobs;
    }
    http_set_connections_per_host(0);
}

TEST(AppSettings, FileErrorsAreReported) {
    test_support::TempDir dir;
    AppSettings settings;
    std::string error;
    // A missing file is not an error by default, and the built-in settings stand.
    EXPECT_TRUE(load_app_settings_file(dir.file("absent.conf"), &settings, &error)) << error;

    // With the last argument true the file must exist, and the error names it.
    EXPECT_FALSE(load_app_settings_file(dir.file("absent.conf"), &settings, &error, nullptr, true));
    EXPECT_NE(error.find("absent.conf"), std::string::npos) << error;
    EXPECT_FALSE(load_app_settings_file(dir.path(), &settings, &error)) << "a folder";

    // A bad line, a bad value and unknown keys drop only themselves, each named by its line.
    ASSERT_TRUE(dir.write("broken.conf",
                          "service.host\ndownload.retries = 4\ndownload.paralel = 2\n"
                          "download.streams = 0\nfoo = 1\n"));
    std::vector<std::string> problems;
    EXPECT_TRUE(load_app_settings_file(dir.file("broken.conf"), &settings, &error, &problems));
    EXPECT_EQ(settings.download_retries, 4);
    EXPECT_EQ(settings.download_streams, default_app_settings().download_streams);
    // Syntax and value problems come first, in line order, then unknown keys. A key close to a
    // known one gets a suggestion instead of the ignored-line message.
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "配置文件第 1 行：没有 \"=\"，此行已忽略。",
                  "配置文件第 4 行：配置项 download.streams 的值无效：应为 1 到 100 "
                  "之间的整数，此项使用内置设置。",
                  "配置文件第 3 行：download.paralel: 未知的配置项，是否是 download.parallel？",
                  "配置文件第 5 行：foo: 未知的配置项，此行已忽略。",
              }));
}

// Every key the programs read is in the documented list, so none is called unknown.
TEST(AppSettings, NearestKeyOnlyForSlips) {
    // Every documented key is its own nearest key.
    for (const SettingDoc& doc : setting_docs()) EXPECT_EQ(nearest_setting_key(doc.key), doc.key);
    EXPECT_EQ(nearest_setting_key("download.paralel"), "download.parallel");
    EXPECT_EQ(nearest_setting_key("http.versoin"), "http.version");
    // A name far from every key gets no suggestion.
    EXPECT_EQ(nearest_setting_key("colour"), "");
}

// What the settings dialog saves is what the next start reads, the file's own lines kept.
TEST(AppSettings, SavedRunSettingsAreReadBack) {
    test_support::TempDir dir;
    ASSERT_TRUE(
        dir.write("zelvo.conf", "# mine\nservice.host = a.example\ndownload.parallel = 2\n"));
    AppSettings saved = default_app_settings();
    saved.download_parallel = 9;
    saved.download_retries = 0;
    saved.download_check_content = false;
    saved.io_timeout_ms = 2500;
    saved.transfer_timeout_s = 60;
    saved.min_speed_bytes = 0;
    std::string error;
    ASSERT_TRUE(save_run_settings(dir.file("zelvo.conf"), saved, &error)) << error;
    AppSettings read;
    ASSERT_TRUE(load_app_settings_file(dir.file("zelvo.conf"), &read, &error)) << error;
    EXPECT_EQ(read.service_host, "a.example");
    EXPECT_EQ(read.download_parallel, 9);
    EXPECT_EQ(read.download_retries, 0);
    EXPECT_FALSE(read.download_check_content);
    EXPECT_EQ(read.io_timeout_ms, 2500);
    EXPECT_EQ(read.transfer_timeout_s, 60);
    EXPECT_EQ(read.min_speed_bytes, 0);
    std::string text;
    ASSERT_TRUE(test_support::read_file(dir.file("zelvo.conf"), &text));
    // Saving rewrites download.parallel in place, from 2 to 9, and keeps the comment and
    // service.host lines ahead of it. rfind at position 0 checks that the file starts with them.
    EXPECT_EQ(text.rfind("# mine\nservice.host = a.example\ndownload.parallel = 9\n", 0), 0u)
        << text;
}

TEST(ProgramFolder, ExecutableFolderKeepsTheRootSeparator) {
    struct Case {
        const char* exe;
        const char* folder;
    };
    // A root keeps its separator. An empty name, or a bare name with no folder, gives the current
    // folder passed in.
    const std::vector<Case> cases = {
        {"/opt/zelvo/bin/zelvo", "/opt/zelvo/bin"}, {"/zelvo", "/"},  {"C:\\zelvo.exe", "C:\\"},
        {"C:\\Tools\\zelvo.exe", "C:\\Tools"},      {"", "/current"}, {"zelvo", "/current"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_folder_from(c.exe, "/current"), c.folder) << c.exe;
    }
    // The folder of the running test program is found.
    EXPECT_FALSE(find_program_folder().empty());
}

// An installation is told from a build tree by <prefix>/share/zelvo-pictrove beside the
// program's bin folder; only then does the "不用再提示" marker leave the program folder,
// which a user cannot write in an installation.
TEST(ProgramFolder, AnInstallationKeepsDataInShareAndTheMarkerWithTheUser) {
    test_support::TempDir prefix{"zelvo-prefix"};
    ASSERT_TRUE(prefix.write("bin/zelvo", ""));
    ASSERT_TRUE(prefix.write("build/shell/zelvo", ""));
    const std::string bin = prefix.file("bin");
    const std::string build_tree = prefix.file("build/shell");
    // Without share/zelvo-pictrove beside bin there is no installed data, and the marker stays in
    // the program folder.
    EXPECT_EQ(installed_data_folder(bin), "");
    EXPECT_EQ(shortcut_marker_folder(bin), bin);

    ASSERT_TRUE(prefix.write("share/zelvo-pictrove/help/help.html", "<html></html>"));
    EXPECT_EQ(installed_data_folder(bin), prefix.file("share/zelvo-pictrove"));
    // The parent of the build tree has no share folder, so the build tree is still treated as one.
    EXPECT_EQ(installed_data_folder(build_tree), "");
    EXPECT_EQ(shortcut_marker_folder(build_tree), build_tree);

#ifdef _WIN32
    test_support::ScopedEnv config("APPDATA", prefix.file("config").c_str());
#else
    test_support::ScopedEnv config("XDG_CONFIG_HOME", prefix.file("config").c_str());
#endif
    // With share present, the marker moves to the program's folder under the user's configuration
    // folder, which is set here through the environment.
    EXPECT_EQ(shortcut_marker_folder(bin), prefix.file("config/ZelvoPictrove"));

    // Installed by the Windows installer: its uninstaller lies beside the program.
    ASSERT_TRUE(prefix.write("Programs/Zelvo/zelvo.exe", ""));
    const std::string programs = prefix.file("Programs/Zelvo");
    // Without an uninstaller beside it, the program folder keeps the marker; with one, the marker
    // moves to the user's configuration folder.
    EXPECT_EQ(shortcut_marker_folder(programs), programs);
    ASSERT_TRUE(prefix.write("Programs/Zelvo/uninstall.exe", ""));
    EXPECT_EQ(shortcut_marker_folder(programs), prefix.file("config/ZelvoPictrove"));
}

// Every temporary folder counts, as written on either system; folders that merely
// resemble one do not.
TEST(ProgramFolder, ArchiveCheckFindsEveryTemporaryFolder) {
    const std::vector<std::string> temp = {"C:\\Users\\li\\AppData\\Local\\Temp", "D:\\临时\\"};
    struct Case {
        const char* folder;
        std::vector<std::string> temporary;
        bool from_archive;
    };
    // A temporary folder matches only up to a separator, ignoring case and slash direction, so
    // "Temporary" does not match. The Temp folder under AppData\Local counts even when the list
    // omits it, archivers' folders count under any parent, and a root in the list matches nothing.
    const std::vector<Case> cases = {
        // The user's TEMP and below, whatever the case and the separator.
        {"C:\\Users\\li\\AppData\\Local\\Temp", temp, true},
        {"C:\\Users\\li\\AppData\\Local\\Temp\\zelvo", temp, true},
        {"c:/users/LI/appdata/local/temp/zelvo", temp, true},
        {"D:\\临时\\zelvo", temp, true},
        {"C:\\Users\\li\\AppData\\Local\\Temporary\\zelvo", temp, false},
        {"D:\\临时文件\\zelvo", temp, false},
        {"C:\\Users\\li\\Desktop\\zelvo", temp, false},
        // The default place, when TEMP names it in another form (8.3) or not at all.
        {"C:\\Users\\li\\AppData\\Local\\Temp\\zelvo", {"C:\\Users\\LONGNA~1\\Temp"}, true},
        {"C:\\Users\\li\\AppData\\Local\\Temp\\zelvo", {}, true},
        // Archivers' own folders, wherever TEMP points.
        {"E:\\tmp\\Temp1_zelvo-8.3-win64.zip\\zelvo", {}, true},
        {"E:\\tmp\\Temp12_图片工具.zip\\zelvo", {}, true},
        {"E:\\tmp\\7zO4B6E6A5C\\zelvo", {}, true},
        {"E:\\tmp\\7zS4A1B.tmp", {}, true},
        {"E:\\tmp\\Rar$EXa1.234\\zelvo", {}, true},
        {"C:\\Users\\li\\AppData\\Local\\temp\\Rar$EXa1.234\\zelvo", {}, true},
        {"D:\\Temp_zelvo.zip\\zelvo", {}, false},
        {"D:\\Tempo1_zelvo.zip\\zelvo", {}, false},
        {"D:\\7zip\\zelvo", {}, false},
        {"D:\\7z-tools\\zelvo", {}, false},
        // The rule the program always had.
        {"F:\\Temp\\$x\\zelvo", {}, true},
        {"D:\\Tools$\\zelvo", {}, false},
        // A root names no temporary folder.
        {"C:\\zelvo", {"C:\\"}, false},
        {"/opt/zelvo", {"/"}, false},
        // POSIX paths.
        {"/tmp/zelvo", {"/tmp"}, true},
        {"/tmp/.fr-x/zelvo", {"/tmp/"}, true},
        {"/tmpfiles/zelvo", {"/tmp"}, false},
        {"/home/li/zelvo", {"/tmp"}, false},
        {"/tmp/Rar$EXa1.234/zelvo", {}, true},
        {"/home/li/Temp/$x/zelvo", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(started_from_archive(c.folder, c.temporary), c.from_archive) << c.folder;
    }
}
