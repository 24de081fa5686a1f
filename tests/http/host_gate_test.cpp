// The slots of a host: a slot that frees goes to the one waiter whose order comes first.
#include "http/host_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http/transfer_cancel.h"
#include "tests/support/scripted_server.h"

namespace {

using test_support::FileServerConfig;
using test_support::ScriptedServer;

// One connection per host: while the first request is held, three more wait for its slot,
// arriving in an order other than theirs. They are asked for in their order, one at a
// time, each when the one before it ended.
TEST(HostGateTest, FreedSlotGoesToTheEarliestWaiter) {
    FileServerConfig files;
    for (const char* path : {"/held", "/3", "/5", "/9"}) files.files[path] = path;
    files.held = {"/held"};
    ScriptedServer server(files);
    ASSERT_TRUE(server.ok()) << server.error();
    HttpClient client;
    client.set_connections_per_host(1);
    auto fetch = [&](long long order, const std::string& path) {
        http_set_thread_order(order);
        EXPECT_EQ(client.request(server.url(path), ConnectionMode::KeepAlive)->body, path);
    };
    std::thread held([&] { fetch(0, "/held"); });
    ASSERT_TRUE(server.wait_for_requests(1));
    std::vector<std::thread> waiting;
    for (int order : {9, 5, 3}) {
        waiting.emplace_back([&, order] { fetch(order, "/" + std::to_string(order)); });
        // Each in the gate before the next arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.release();
    held.join();
    for (auto& thread : waiting) thread.join();
    std::vector<std::string> asked;
    for (const auto& request : server.requests()) asked.push_back(request.target());
    EXPECT_EQ(asked, (std::vector<std::string>{"/held", "/3", "/5", "/9"}));
}

}  // namespace
