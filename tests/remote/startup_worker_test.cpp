// The start-up worker against a loopback server playing the maker's service: what it
// returns for the window to tell (tests/shell shows how the window tells it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>

#include "http/http_client.h"
#include "http/http_default.h"
#include "http/http_settings.h"
#include "remote/remote_settings.h"
#include "remote/startup.h"
#include "tests/support/closed_port.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

using namespace test_support;

namespace {

constexpr const char* kRecordPath = "/zelvo/settings.asp?v=8.3";

// A record whose position 23 holds `agent`, and whose notice is `notice`.
std::string record(const std::string& notice, const std::string& agent) {
    std::string body = notice;
    for (int i = 1; i < 30; ++i) body += "^" + (i == 23 ? agent : std::to_string(i));
    return body;
}

struct StartupWorker : ::testing::Test {
    void SetUp() override {
        http_client_init();
        saved_agent = http_settings_user_agent();
    }
    void TearDown() override { http_set_user_agent(saved_agent); }

    // Settings that point at the server; the record's notice pages use its host too.
    AppSettings settings_for(int port) {
        AppSettings settings = default_app_settings();
        settings.service_host = "127.0.0.1:" + std::to_string(port);
        return settings;
    }

    // Serves the record, plus "/next" to see what a later request carries.
    std::unique_ptr<ScriptedServer> serve_record(const std::string& body) {
        FileServerConfig files;
        files.files[kRecordPath] = body;
        files.files["/next"] = "x";
        auto server = std::make_unique<ScriptedServer>(files);
        EXPECT_TRUE(server->ok()) << server->error();
        return server;
    }

    // The user agent the server saw on a request made after the start-up worker.
    std::string agent_sent_later(ScriptedServer& server) {
        auto response = http_request(server.url("/next"), ConnectionMode::Close);
        EXPECT_EQ(response->ok, 1) << response->errorText;
        auto requests = server.requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? "" : requests.back().header("User-Agent").value_or("");
    }

    std::string saved_agent;
};

}  // namespace

TEST_F(StartupWorker, RecordZeroChangesNothingAndShowsNothing) {
    auto server = serve_record("0");
    EXPECT_EQ(fetch_remote_settings(settings_for(server->port())), RemoteOutcome::Applied);
    EXPECT_EQ(agent_sent_later(*server), saved_agent);
    auto requests = server->requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].target(), kRecordPath);
}

TEST_F(StartupWorker, UserAgentOfPositionTwentyThree) {
    struct Case {
        const char* name;
        std::string body;
        bool replaced;
    };
    std::string many = record("0", "Recorded/2.0");
    for (int i = 30; i < 40; ++i) many += "^field" + std::to_string(i);
    const std::vector<Case> cases = {
        {"empty position 23 keeps the agent", record("0", ""), false},
        {"agent with CR LF is refused", record("0", "Evil/1.0\r\nX-Injected: 1"), false},
        {"non-empty position 23 is sent later", record("0", "Recorded/2.0"), true},
        {"fields after position 34 are ignored", many, true},
    };
    for (const Case& c : cases) {
        http_set_user_agent(saved_agent);
        auto server = serve_record(c.body);
        EXPECT_EQ(fetch_remote_settings(settings_for(server->port())), RemoteOutcome::Applied)
            << c.name;
        EXPECT_EQ(agent_sent_later(*server), c.replaced ? "Recorded/2.0" : saved_agent) << c.name;
        for (const RecordedRequest& request : server->requests()) {
            EXPECT_EQ(request.header("X-Injected"), std::nullopt) << c.name;
        }
    }
}

TEST_F(StartupWorker, NoticesAndFailuresAreOutcomesWithTheirPages) {
    const struct {
        std::string body;  // empty: no server listens
        RemoteOutcome outcome;
        const char* page;
    } cases[] = {
        {"1", RemoteOutcome::Notice, "/notice.html"},
        {record("2", ""), RemoteOutcome::UpdateRequired, "/download.html"},
        {"", RemoteOutcome::FetchFailed, nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ScriptedServer> server;
        if (!c.body.empty()) server = serve_record(c.body);
        AppSettings settings =
            settings_for(server != nullptr ? server->port() : closed_loopback_port());
        EXPECT_EQ(fetch_remote_settings(settings), c.outcome) << c.body;
        EXPECT_EQ(remote_outcome_page(settings, c.outcome),
                  c.page != nullptr ? "http://" + settings.service_host + c.page : "")
            << c.body;
        if (server != nullptr) {
            EXPECT_EQ(agent_sent_later(*server), saved_agent);
        }
    }
}

// The worker's thread hands its outcome on.
TEST_F(StartupWorker, WorkerThreadTellsItsOutcome) {
    auto server = serve_record("1");
    std::promise<RemoteOutcome> told;
    ASSERT_TRUE(start_startup_worker(settings_for(server->port()),
                                     [&](RemoteOutcome outcome) { told.set_value(outcome); }));
    EXPECT_EQ(told.get_future().get(), RemoteOutcome::Notice);
}

TEST_F(StartupWorker, NoServiceConfiguredMakesNoRequest) {
    auto server = serve_record("2");
    // Even a template that names the server is not used without a service host.
    AppSettings settings = default_app_settings();
    settings.request_template = server->url(kRecordPath);
    EXPECT_EQ(fetch_remote_settings(settings), RemoteOutcome::NoService);
    server->stop();
    EXPECT_EQ(server->connections(), 0);
}

// A bad value leaves that setting at its default and keeps the others; it is kept for
// the window's log, naming key and reason, with no box. A file that cannot be read at
// all is told in a box, and the built-in settings hold.
TEST(StartupSequence, BadValueDropsOnlyThatValue) {
    TempDir dir;
    ASSERT_TRUE(dir.write("zelvo.conf",
                          "service.host = 127.0.0.1:1\nhttp.io_timeout_ms = soon\n"
                          "download.parallel = 99\ndownload.retries = 5\n"));
    StartupState state;
    ASSERT_EQ(startup_before_window(dir.file("zelvo.conf"), &state), StartupEnd::None);
    EXPECT_TRUE(state.file_error.empty());
    EXPECT_EQ(state.settings.service_host, "127.0.0.1:1");
    EXPECT_EQ(state.settings.download_retries, 5);
    EXPECT_EQ(state.settings.io_timeout_ms, default_app_settings().io_timeout_ms);
    EXPECT_EQ(state.settings.download_parallel, default_app_settings().download_parallel);
    ASSERT_EQ(state.setting_problems.size(), 2u);
    EXPECT_EQ(
        state.setting_problems[0],
        "配置文件第 2 行：配置项 http.io_timeout_ms 的值无效：应为 1 到 3600000 之间的毫秒数，"
        "此项使用内置设置。");
    EXPECT_EQ(state.setting_problems[1],
              "配置文件第 3 行：配置项 download.parallel 的值无效：应为 1 到 16 之间的整数，"
              "此项使用内置设置。");
    EXPECT_FALSE(state.program_folder.empty());

    ASSERT_TRUE(dir.write("broken.conf", "service.host = 127.0.0.1:1\nno equals sign\n"));
    StartupState broken;
    ASSERT_EQ(startup_before_window(dir.file("broken.conf"), &broken), StartupEnd::None);
    EXPECT_TRUE(broken.file_error.empty()) << "a bad line is only logged";
    EXPECT_EQ(broken.settings.service_host, "127.0.0.1:1");
    ASSERT_EQ(broken.setting_problems.size(), 1u);
    EXPECT_EQ(broken.setting_problems[0], "配置文件第 2 行：没有 \"=\"，此行已忽略。");

    // A file that cannot be read at all is told; the built-in settings hold.
    StartupState unreadable;
    ASSERT_EQ(startup_before_window(dir.path(), &unreadable), StartupEnd::None);
    EXPECT_FALSE(unreadable.file_error.empty());
    EXPECT_NE(config_unreadable_text(unreadable).find("软件将使用内置设置"), std::string::npos);
    EXPECT_TRUE(unreadable.settings.service_host.empty());
}

TEST(StartupSequence, GoodConfigurationIsTakenSilently) {
    TempDir dir;
    ASSERT_TRUE(dir.write("zelvo.conf", "# maker's service\nservice.host = 127.0.0.1:1\n"));
    StartupState state;
    ASSERT_EQ(startup_before_window(dir.file("zelvo.conf"), &state), StartupEnd::None);
    EXPECT_TRUE(state.file_error.empty());
    EXPECT_EQ(state.settings.service_host, "127.0.0.1:1");
}
