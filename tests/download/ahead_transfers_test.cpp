// Runs with several transfers: how their threads, slots and pauses follow the network.
#include "download/ahead_transfers.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "download/download_worker.h"
#include "download/run_control.h"
#include "http/file_sink.h"
#include "http/http_client.h"
#include "tests/support/h2_fault_server.h"
#include "tests/support/run_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_certs.h"

namespace {

using test_support::FileServerConfig;
using test_support::ScriptedServer;
using test_support::test_certs;

class AheadTest : public test_support::RunFixture {
protected:
    void add_item(const std::vector<std::string>& urls) {
        auto record = std::make_unique<ItemRecord>();
        record->title = "宝贝" + std::to_string(list_.count() + 1);
        record->main_images = urls;
        list_.append(std::move(record));
    }
};

bool told(const FakeHost& host, const std::string& event) {
    const std::vector<std::string> calls = host.calls();
    return std::find(calls.begin(), calls.end(), event) != calls.end();
}

int threads_of_process() {
    int threads = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) threads += entry->d_name[0] != '.';
        closedir(dir);
    }
    return threads;
}

// Each picture takes about 1.5 s to arrive. Paused early in the run, nothing moves: no
// request reaches the server and no byte is read, whether the worker fetches its
// pictures itself or transfers run ahead over fewer connections than transfers, over
// HTTP/1.1 or HTTP/2. On continue the run ends with every picture, the pause not counted
// towards the transfers' time limit. The host is told of the pause and the continue as
// they happen.
TEST_F(AheadTest, PauseHoldsRequestsAndReads) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    struct Case {
        const char* name;
        bool h2;
        int transfers;
    };
    for (const Case& c : {Case{"one transfer", false, 1}, Case{"ahead, http/1.1", false, 4},
                          Case{"ahead, h2", true, 4}}) {
        SCOPED_TRACE(c.name);
        run_control().reset();
        const std::string body(30, 'p');
        const int pictures = 4;
        std::vector<std::string> paths;
        for (int i = 1; i <= pictures; ++i) paths.push_back("/p" + std::to_string(i) + ".jpg");
        std::unique_ptr<ScriptedServer> plain;
        std::unique_ptr<test_support::H2FaultServer> h2;
        std::function<int()> requests;
        ItemList list;
        std::vector<std::string> urls;
        if (c.h2) {
            test_support::H2ServerOptions options;
            options.identity = test_certs().localhost;
            for (const auto& p : paths)
                options.resources[p] = {body, test_support::H2Fault::Trickle};
            h2 = std::make_unique<test_support::H2FaultServer>(options);
            ASSERT_TRUE(h2->ok()) << h2->error();
            for (const auto& p : paths) urls.push_back(h2->url(p));
            requests = [&] { return static_cast<int>(h2->paths().size()); };
            client_.set_ca_file(test_certs().ca_cert);
        } else {
            // The head, then the body a byte every 50 ms.
            test_support::Script script;
            for (int i = 0; i < pictures; ++i) {
                script.push_back(test_support::receive());
                script.push_back(
                    test_support::send_all(test_support::reply("200 OK", {"Content-Length: 30"})));
                script.push_back(test_support::send_paced(body, 1, 1500 / 30));
            }
            plain = std::make_unique<ScriptedServer>(test_support::ServerScript{{script}});
            ASSERT_TRUE(plain->ok()) << plain->error();
            for (const auto& p : paths) urls.push_back(plain->url(p));
            requests = [&] { return static_cast<int>(plain->requests().size()); };
        }
        client_.set_connections_per_host(2);
        // Shorter than a picture and the pause together: the pause is not counted.
        client_.set_transfer_limits_ms(2500, 30000);
        auto record = std::make_unique<ItemRecord>();
        record->title = c.name;
        record->main_images = urls;
        list.append(std::move(record));
        FakeHost host(list);
        RunOptions options = options_;
        options.transfers = c.transfers;

        RunReport report;
        std::thread worker([&] { report = download_worker(list, options, host, client_); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        run_control().change_state(RunState::Downloading, RunState::Paused);
        // Told as the pause takes hold, though the worker waits inside a transfer.
        EXPECT_TRUE(told(host, "paused"));
        // A read or a write already under way may still end.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int asked = requests();
        const long long bytes = file_sink_bytes_total();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        EXPECT_EQ(requests(), asked) << "no request during the pause";
        EXPECT_EQ(file_sink_bytes_total(), bytes) << "nothing read during the pause";
        run_control().change_state(RunState::Paused, RunState::Downloading);
        EXPECT_TRUE(told(host, "continued"));
        worker.join();
        EXPECT_EQ(requests(), pictures);
        EXPECT_TRUE(report.failed.empty()) << report.failed.front().error;
        EXPECT_EQ(host.pictures().back().done, pictures);
    }
}

// Plain http with a hundred transfers and two connections per host: the run starts
// threads for the connections, not for the transfers.
TEST_F(AheadTest, ThreadsFollowConnections) {
    FileServerConfig files;
    std::vector<std::string> urls;
    for (int i = 1; i <= 40; ++i) {
        const std::string path = "/m" + std::to_string(i) + ".jpg";
        files.files[path] = "main " + std::to_string(i);
        urls.push_back(path);
    }
    files.held = {"/m1.jpg", "/m2.jpg"};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    for (auto& url : urls) url = server.url(url);
    add_item(urls);
    client_.set_connections_per_host(2);
    options_.transfers = 100;
    const int before = threads_of_process();

    std::thread worker([&] { download_worker(list_, options_, host_, client_); });
    ASSERT_TRUE(server.wait_for_requests(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int during = threads_of_process();
    server.release(2);
    worker.join();
    // The worker and two transfers.
    EXPECT_LE(during - before, 3);
    EXPECT_EQ(host_.pictures().back().done, 40);
}

}  // namespace
