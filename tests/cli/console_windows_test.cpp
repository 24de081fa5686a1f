// zelvo-cli.exe stopped from its console, as the POSIX tests stop zelvo-cli with SIGINT:
// one Ctrl+C stops the run after the picture it has reached, a second quits at once, and
// nothing stays under a temporary name. The run happens in a console of its own: this
// executable starts itself there as a helper, which runs zelvo-cli.exe and sends the
// console's Ctrl+C (GenerateConsoleCtrlEvent) whenever the test asks. wine 8 generates
// Ctrl+C only (Ctrl+Break fails there with ERROR_INVALID_HANDLE, and no program can close
// a console), so those two reach the same handler untested here.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHelperFlag[] = "--console-helper";
// What the test tells its helper, through the environment it inherits.
constexpr wchar_t kCliLineVariable[] = L"ZELVO_TEST_CLI_LINE";
constexpr wchar_t kOutputVariable[] = L"ZELVO_TEST_CLI_OUTPUT";
constexpr wchar_t kInterruptEventVariable[] = L"ZELVO_TEST_INTERRUPT_EVENT";

std::wstring variable(const wchar_t* name) {
    wchar_t value[4096] = {};
    DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? value : L"";
}

// In the console of its own: runs zelvo-cli.exe there with its output into a file, sends
// Ctrl+C to the console each time the test sets the event, and ends with its exit code.
int console_helper() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(variable(kOutputVariable).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE interrupt = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                                  variable(kInterruptEventVariable).c_str());
    if (output == INVALID_HANDLE_VALUE || interrupt == nullptr) return 100;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nothing;
    start.hStdOutput = output;
    start.hStdError = output;
    PROCESS_INFORMATION cli{};
    std::wstring line = variable(kCliLineVariable);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &cli)) {
        return 101;
    }
    // Only now, so that zelvo-cli does not inherit it: this helper ignores Ctrl+C.
    SetConsoleCtrlHandler(nullptr, TRUE);
    HANDLE waits[] = {cli.hProcess, interrupt};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 30000);
        if (woke == WAIT_OBJECT_0 + 1) {
            if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 102;
            continue;
        }
        if (woke != WAIT_OBJECT_0) return 103;
        DWORD code = 104;
        GetExitCodeProcess(cli.hProcess, &code);
        return static_cast<int>(code);
    }
}

// A loopback picture server: /1.jpg whole at once; /2.jpg and /3.jpg only half, the rest
// once released, so that the run is caught in the middle with partial files on disk.
class HoldingServer {
public:
    HoldingServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
            acceptor_ = std::thread([this] { accept_all(); });
        }
    }
    ~HoldingServer() {
        release();
        closesocket(listener_);
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (SOCKET peer : peers_) shutdown(peer, SD_BOTH);
        for (std::thread& connection : connections_) connection.join();
        for (SOCKET peer : peers_) closesocket(peer);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool wait_for_requests(int count) const {
        for (int i = 0; i < 500 && requests_ < count; ++i) Sleep(10);
        return requests_ >= count;
    }
    void release() { released_ = true; }

private:
    void accept_all() {
        for (;;) {
            SOCKET peer = accept(listener_, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            std::lock_guard<std::mutex> lock(mutex_);
            peers_.push_back(peer);
            connections_.emplace_back([this, peer] { serve(peer); });
        }
    }

    // Answers the requests of one kept-alive connection in turn.
    void serve(SOCKET peer) {
        std::string received;
        char buffer[4096];
        for (;;) {
            std::size_t end = received.find("\r\n\r\n");
            if (end == std::string::npos) {
                int got = recv(peer, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                received.append(buffer, got);
                continue;
            }
            std::string request = received.substr(0, end);
            received.erase(0, end + 4);
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            ++requests_;
            std::string body = "GIF89a picture " + path + std::string(4000, 'x');
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
            std::size_t first = path == "/1.jpg" ? body.size() : body.size() / 2;
            if (!send_all(peer, head + body.substr(0, first))) return;
            while (first < body.size() && !released_) Sleep(10);
            if (!send_all(peer, body.substr(first))) return;
        }
    }

    static bool send_all(SOCKET peer, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            int now = send(peer, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
            if (now <= 0) return false;
            sent += static_cast<std::size_t>(now);
        }
        return true;
    }

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> released_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<SOCKET> peers_;
    std::vector<std::thread> connections_;
};

std::wstring quoted(const std::string& utf8) {
    return L"\"" + utf8_to_wide(utf8) + L"\"";
}

class ConsoleInterrupt : public ::testing::Test {
protected:
    // zelvo-cli.exe saving the three pictures with `jobs` transfers, in a console of its own.
    void start(const std::string& jobs) {
        ASSERT_TRUE(work_.write("zelvo.conf", ""));
        ASSERT_TRUE(work_.write("item.txt", "item\r\n" + server_.url("/1.jpg") + ";" +
                                                server_.url("/2.jpg") + ";" +
                                                server_.url("/3.jpg") + ",,,"));
        std::wstring line = quoted(ZELVO_CLI_PATH) + L" --config " +
                            quoted(work_.file("zelvo.conf")) + L" --jobs " + utf8_to_wide(jobs) +
                            L" --no-require-desc --to " + quoted(target_.path()) + L" " +
                            quoted(work_.file("item.txt"));
        std::wstring event_name = L"zelvo-test-interrupt-" + std::to_wstring(GetCurrentProcessId());
        interrupt_ = CreateEventW(nullptr, FALSE, FALSE, event_name.c_str());
        ASSERT_NE(interrupt_, nullptr);
        SetEnvironmentVariableW(kCliLineVariable, line.c_str());
        SetEnvironmentVariableW(kOutputVariable, utf8_to_wide(work_.file("output.txt")).c_str());
        SetEnvironmentVariableW(kInterruptEventVariable, event_name.c_str());

        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring helper = L"\"" + std::wstring(self) + L"\" " + utf8_to_wide(kHelperFlag);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        ASSERT_TRUE(CreateProcessW(nullptr, helper.data(), nullptr, nullptr, FALSE,
                                   CREATE_NEW_CONSOLE, nullptr, nullptr, &start, &helper_));
    }

    void interrupt() { SetEvent(interrupt_); }

    std::string output() const {
        std::string text;
        test_support::read_file(work_.file("output.txt"), &text);
        return text;
    }
    bool output_has(const std::string& text) const {
        for (int i = 0; i < 500; ++i) {
            if (output().find(text) != std::string::npos) return true;
            Sleep(10);
        }
        return false;
    }

    int exit_code() {
        if (WaitForSingleObject(helper_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(helper_.hProcess, &code);
        return static_cast<int>(code);
    }

    // The files under the target folder, as paths below it.
    std::vector<std::string> saved() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(target_.path()))) {
            if (entry.is_regular_file()) {
                std::u8string name = entry.path().filename().u8string();
                names.emplace_back(name.begin(), name.end());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ~ConsoleInterrupt() override {
        if (helper_.hProcess != nullptr) {
            TerminateProcess(helper_.hProcess, 1);
            CloseHandle(helper_.hProcess);
            CloseHandle(helper_.hThread);
        }
        if (interrupt_ != nullptr) CloseHandle(interrupt_);
    }

    HoldingServer server_;
    test_support::TempDir work_{"zelvo-console"};
    test_support::TempDir target_{"zelvo-console-target"};
    PROCESS_INFORMATION helper_{};
    HANDLE interrupt_ = nullptr;
};

// Names on disk are UTF-8 here, while narrow literals are GBK.
std::string utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

TEST_F(ConsoleInterrupt, CtrlCStopsTheRunAfterThePictureItHasReached) {
    start("1");
    ASSERT_TRUE(server_.wait_for_requests(2)) << output();
    interrupt();
    ASSERT_TRUE(output_has("stopping after the current picture")) << output();
    server_.release();
    EXPECT_EQ(exit_code(), 1) << output();
    EXPECT_EQ(saved(), (std::vector<std::string>{utf8(u8"主图-1.jpg"), utf8(u8"主图-2.jpg")}))
        << "picture 3 is never fetched; nothing under a temporary name";
}

TEST_F(ConsoleInterrupt, ASecondCtrlCQuitsAtOnceLeavingNoTemporaryFile) {
    // With transfers ahead, pictures 2 and 3 are both half written when it comes.
    start("3");
    ASSERT_TRUE(server_.wait_for_requests(3)) << output();
    interrupt();
    ASSERT_TRUE(output_has("stopping after the current picture")) << output();
    interrupt();
    EXPECT_EQ(exit_code(), 1) << output();
    EXPECT_EQ(saved(), (std::vector<std::string>{utf8(u8"主图-1.jpg")}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == kHelperFlag) return console_helper();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
