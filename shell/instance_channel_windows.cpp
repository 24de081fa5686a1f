// The Windows side of instance_channel.h: a named pipe of the local machine, served by a
// thread of its own that hands each request to the window thread and waits for it. All
// pipe operations are overlapped, so that a wait ends on time or when the channel stops.
#include <windows.h>

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "shell/instance_channel.h"

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
constexpr DWORD kBufferSize = 64;
// How long the listener waits for a connected peer's request.
constexpr DWORD kRequestWaitMs = 3000;

// One pipe end with its own completion event; `stop` (may be null) cuts every wait short.
class PipeEnd {
public:
    PipeEnd(HANDLE pipe, HANDLE stop)
        : pipe_(pipe), stop_(stop), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~PipeEnd() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        if (event_ != nullptr) CloseHandle(event_);
    }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    bool valid() const { return pipe_ != INVALID_HANDLE_VALUE && event_ != nullptr; }
    HANDLE handle() const { return pipe_; }

    // Waits for a peer to connect (listener side).
    bool accept() {
        OVERLAPPED io = fresh();
        if (ConnectNamedPipe(pipe_, &io)) return true;
        if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
        DWORD bytes = 0;
        return finish(io, GetLastError() == ERROR_IO_PENDING, INFINITE, &bytes);
    }

    bool write(const char* text, DWORD wait_ms) {
        DWORD length = static_cast<DWORD>(std::strlen(text));
        OVERLAPPED io = fresh();
        DWORD written = 0;
        bool started =
            WriteFile(pipe_, text, length, nullptr, &io) || GetLastError() == ERROR_IO_PENDING;
        return finish(io, started, wait_ms, &written) && written == length;
    }

    // Reads up to a line end; false when the peer went, sent too much or took too long.
    bool read_line(std::string* line, DWORD wait_ms) {
        ULONGLONG deadline = GetTickCount64() + wait_ms;
        char buffer[kBufferSize];
        while (line->size() < kBufferSize) {
            ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            OVERLAPPED io = fresh();
            DWORD got = 0;
            bool started = ReadFile(pipe_, buffer, sizeof buffer, nullptr, &io) ||
                           GetLastError() == ERROR_IO_PENDING;
            if (!finish(io, started, static_cast<DWORD>(deadline - now), &got) || got == 0) {
                return false;
            }
            line->append(buffer, got);
            if (line->back() == '\n') return true;
        }
        return false;
    }

private:
    OVERLAPPED fresh() {
        OVERLAPPED io{};
        ResetEvent(event_);
        io.hEvent = event_;
        return io;
    }

    // Waits for a started operation; cancels it when the time is over or `stop` is set.
    bool finish(OVERLAPPED& io, bool started, DWORD wait_ms, DWORD* bytes) {
        if (!started) return false;
        HANDLE events[2] = {event_, stop_};
        DWORD woke = WaitForMultipleObjects(stop_ != nullptr ? 2 : 1, events, FALSE, wait_ms);
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &io);
            GetOverlappedResult(pipe_, &io, bytes, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe_, &io, bytes, FALSE);
    }

    HANDLE pipe_;
    HANDLE stop_;
    HANDLE event_;
};

HANDLE open_client(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace

QString instance_channel_name(const QString&, const QString& key) {
    // The key comes from the lock's path in the user's own folder: the name is the user's.
    return QStringLiteral("\\\\.\\pipe\\zelvo-") + key;
}

QString per_user_lock_name() {
    return QStringLiteral("zelvo.lock");  // the temporary folder is the user's own
}

AskResult ask_to_show(const QString& name, int wait_ms) {
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    std::wstring path = name.toStdWString();
    HANDLE pipe = open_client(path);
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
        WaitNamedPipeW(path.c_str(), static_cast<DWORD>(wait_ms))) {
        pipe = open_client(path);
    }
    if (pipe == INVALID_HANDLE_VALUE) return AskResult::NoListener;
    PipeEnd end(pipe, nullptr);
    auto left = [&] {
        ULONGLONG now = GetTickCount64();
        return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    };
    std::string answer;
    if (end.valid() && end.write(kShowRequest, left()) && end.read_line(&answer, left()) &&
        answer == kShownAnswer) {
        return AskResult::Shown;
    }
    return AskResult::NoAnswer;
}

struct InstanceListener::Body {
    std::wstring name;
    std::function<void()> on_request;
    std::unique_ptr<QObject> receiver;  // lives on the window thread
    HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread server;
    std::mutex mutex;
    std::condition_variable answered_cv;
    bool stopping = false;
    int answered = 0;

    ~Body() {
        stop();
        if (stop_event != nullptr) CloseHandle(stop_event);
    }

    HANDLE make_pipe(bool first) {
        // Only one program serves a name, and only local processes reach it.
        DWORD open_mode =
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        return CreateNamedPipeW(
            name.c_str(), open_mode,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
    }

    void serve(HANDLE pipe) {
        while (pipe != INVALID_HANDLE_VALUE) {
            PipeEnd end(pipe, stop_event);
            if (!end.valid() || !end.accept()) {
                if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) return;
            } else {
                std::string line;
                if (end.read_line(&line, kRequestWaitMs) && line == kShowRequest &&
                    handled_on_window_thread()) {
                    end.write(kShownAnswer, kRequestWaitMs);
                    FlushFileBuffers(end.handle());
                }
                DisconnectNamedPipe(end.handle());
            }
            if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) return;
            pipe = make_pipe(false);
        }
    }

    // Runs on_request from the window thread's event loop; false when the channel stopped
    // first (the program is ending).
    bool handled_on_window_thread() {
        std::unique_lock<std::mutex> lock(mutex);
        int ticket = answered + 1;
        QMetaObject::invokeMethod(
            receiver.get(),
            [this] {
                on_request();
                std::lock_guard<std::mutex> done(mutex);
                ++answered;
                answered_cv.notify_all();
            },
            Qt::QueuedConnection);
        answered_cv.wait(lock, [&] { return answered >= ticket || stopping; });
        return answered >= ticket;
    }

    void stop() {
        if (!server.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            answered_cv.notify_all();
        }
        SetEvent(stop_event);
        server.join();
    }
};

InstanceListener::InstanceListener() : body_(std::make_unique<Body>()) {}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listen(const QString& name, std::function<void()> on_request) {
    body_->name = name.toStdWString();
    HANDLE first = body_->make_pipe(true);
    if (first == INVALID_HANDLE_VALUE) return false;
    if (body_->stop_event == nullptr) {
        CloseHandle(first);
        return false;
    }
    body_->on_request = std::move(on_request);
    body_->receiver = std::make_unique<QObject>();
    body_->server = std::thread([body = body_.get(), first] { body->serve(first); });
    return true;
}
