// The test side talks to the forked child over a socket pair: the child first reports its
// port ("P <port>\n" or "E <reason>\n"), then answers each sync command 'S' with 'A' after
// accepting every connection the kernel has queued; 'R' adds one release token. The child
// appends what it sees to a record file, one write per record:
//   "C <index>\n"                 a connection was accepted
//   "R <connection> <length>\n"   followed by <length> bytes of a request head
// A record is written before the step that follows it runs, so once the client has read a
// reply the request it answered is already on file.
#include "tests/support/scripted_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace test_support {
namespace {

// Runs a scripted or file-serving HTTP server in a forked child and lets the test steer and read
// it. The step builders fill Step values that Child::play runs on each connection; in file mode
// serve_loop answers every request from FileServerConfig instead. The child's main thread polls
// the control socket and the listener and starts one detached thread per accepted connection; all
// of them append to the record file that read_records parses on the test side. ScriptedServer's
// sync and wait_for_requests send a command and wait for its 'A', and stop() syncs, kills and
// reaps the child, then reads the records a last time.
Step make_step(Step::Kind kind, std::string bytes = {}, std::size_t piece = 0,
               std::vector<std::string> replies = {}) {
    Step step;
    step.kind = kind;
    step.bytes = std::move(bytes);
    step.piece = piece;
    step.replies = std::move(replies);
    return step;
}

}  // namespace

Step receive() {
    return make_step(Step::Kind::Receive);
}
Step send_all(std::string bytes) {
    return make_step(Step::Kind::Send, std::move(bytes));
}
// The bytes go out in writes of `piece` bytes each.
Step send_split(std::string bytes, std::size_t piece) {
    return make_step(Step::Kind::Send, std::move(bytes), piece);
}
// The connection blocks here until the test sends a release token.
Step wait_release() {
    return make_step(Step::Kind::Pause);
}
// The delay comes before every piece but the first.
Step send_paced(std::string bytes, std::size_t piece, int delay_ms) {
    Step step = make_step(Step::Kind::Send, std::move(bytes), piece);
    step.delay_ms = delay_ms;
    return step;
}
Step close_connection() {
    return make_step(Step::Kind::Close);
}
// Closes without TLS close_notify.
Step cut_connection() {
    return make_step(Step::Kind::Cut);
}
// Closes abortively, so the client gets an RST.
Step reset_connection() {
    return make_step(Step::Kind::Reset);
}
// Reads until the client closes or the read fails, then ends the connection.
Step idle() {
    return make_step(Step::Kind::Idle);
}
// Answers every request on the connection, the i-th with replies[i] and later ones with the last
// reply.
Step serve(std::vector<std::string> replies) {
    return make_step(Step::Kind::Serve, {}, 0, std::move(replies));
}

namespace {

constexpr int kControlFd = 3;              // the child's end of the socket pair
constexpr std::size_t kMaxHead = 1 << 20;  // a request head larger than this ends the connection
constexpr int kAnswerTimeoutMs = 20000;    // the child answers at once; this only catches a hang

// send with MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; for a descriptor
// that is no socket, such as the record file, it falls back to write. Short writes are continued
// until all is written.
bool write_all_fd(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One accepted connection in the child, plain or TLS.
class Peer {
public:
    // The Peer owns both fd and ssl; its destructor closes them in an orderly way if no step has
    // done so.
    Peer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Peer() { shut(false); }

    // > 0: bytes read; 0 or less: the client closed or the connection failed.
    int read(char* buffer, int size) {
        if (fd_ < 0) return -1;
        // SSL_read also returns 0 or less on close or error, matching the plain path.
        if (ssl_) return SSL_read(ssl_, buffer, size);
        ssize_t n;
        do n = ::recv(fd_, buffer, static_cast<std::size_t>(size), 0);
        while (n < 0 && errno == EINTR);
        return static_cast<int>(n);
    }

    bool write(std::string_view bytes) {
        if (fd_ < 0) return false;
        if (bytes.empty()) return true;
        if (!ssl_) return write_all_fd(fd_, bytes.data(), bytes.size());
        // One SSL_write; anything short of the whole size counts as failure.
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }

    // reset: an abortive close, so the client sees an RST instead of an orderly end.
    // notify: TLS sends close_notify before the FIN.
    void shut(bool reset, bool notify = true) {
        if (fd_ < 0) return;
        if (reset) {
            // A linger time of 0 makes close send an RST.
            linger l{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (ssl_ && notify) {
            // Sends close_notify without waiting for the client's own.
            SSL_shutdown(ssl_);
        }
        if (ssl_) SSL_free(ssl_);
        ssl_ = nullptr;
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    SSL* ssl_;
};

// "Connection: close" ends the connection in any version; HTTP/1.0 ends it unless the client asked
// for keep-alive, e.g. a bare "GET / HTTP/1.0" head gives true.
bool wants_close(const RecordedRequest& request) {
    auto connection = request.header("Connection");
    if (connection && strcasecmp(connection->c_str(), "close") == 0) return true;
    bool http10 = request.request_line().ends_with("HTTP/1.0");
    return http10 && !(connection && strcasecmp(connection->c_str(), "keep-alive") == 0);
}

// Everything the child process does.
class Child {
public:
    // script_ and files_ refer to the ScriptedServer's members, which the forked child keeps as
    // its own copies for its whole life.
    Child(const ServerScript& script, const FileServerConfig& files, bool file_mode, int record_fd)
        : script_(script), files_(files), file_mode_(file_mode), record_fd_(record_fd) {}

    // Returns empty on success or the reason; the TLS context is loaded before listening so a bad
    // certificate is reported without opening a socket.
    std::string open(const std::optional<TlsIdentity>& tls) {
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, tls->cert_file.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(ctx_, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
                return "cannot load " + tls->cert_file + " / " + tls->key_file;
        }
        // Non-blocking, so accept_pending can accept until the queue is empty and then return.
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listen_fd_, 128) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return std::string("cannot listen: ") + std::strerror(errno);
        port_ = ntohs(addr.sin_port);
        return {};
    }

    int port() const { return port_; }

    // Never returns: the child exits when the test closes the control socket or poll fails; after
    // Refuse closes the listener only the control socket is polled.
    [[noreturn]] void run() {
        for (;;) {
            pollfd fds[2] = {{kControlFd, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            int n = poll(fds, listen_fd_ >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) _exit(1);
            // Connections are accepted before commands are handled, so a sync sent after a connect
            // sees that connection.
            if (listen_fd_ >= 0 && fds[1].revents) accept_pending();
            if (fds[0].revents) handle_commands();
        }
    }

private:
    // A command may arrive split over reads; commands_ keeps the unfinished tail for the next
    // read, and bytes that are no command are skipped.
    void handle_commands() {
        char buffer[64];
        ssize_t n = ::read(kControlFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) _exit(0);  // the test is gone
        commands_.append(buffer, static_cast<std::size_t>(n));
        std::size_t used = 0;
        while (used < commands_.size()) {
            char command = commands_[used];
            if (command == 'R') {
                std::lock_guard lock(token_mutex_);
                ++tokens_;
                token_cv_.notify_all();
            } else if (command == 'S') {
                accept_pending();
                answer();
            } else if (command == 'W') {  // "W<count>;": answer once that many requests came
                std::size_t end = commands_.find(';', used);
                // An incomplete "W…" waits for its ';' and stays in commands_.
                if (end == std::string::npos) break;
                wait_for(std::strtoul(commands_.c_str() + used + 1, nullptr, 10));
                // used points at ';', which the ++used below steps over; "W3;S" thus runs
                // wait_for(3) and then the sync.
                used = end;
            }
            ++used;
        }
        commands_.erase(0, used);
    }

    // Holding record_mutex_ means no request can be recorded between the check and the setting of
    // awaited_; otherwise record() answers when the count reaches it.
    void wait_for(std::size_t count) {
        std::lock_guard lock(record_mutex_);
        if (recorded_ >= count)
            answer();
        else
            awaited_ = count;
    }

    // Serialised because the main thread and connection threads both answer.
    void answer() {
        std::lock_guard lock(answer_mutex_);
        write_all_fd(kControlFd, "A", 1);
    }

    // Stops when accept fails for another reason than EINTR or ECONNABORTED, such as an empty
    // queue, or when the listener was closed.
    void accept_pending() {
        while (listen_fd_ >= 0) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            on_accept(fd);
        }
    }

    // The "C" record is written before any script is chosen, so connections closed at once still
    // count. Connection i plays connections[i]; past the list, Repeat reuses the last script and
    // anything else closes the connection.
    void on_accept(int fd) {
        int index = accepted_++;
        record("C " + std::to_string(index) + "\n");
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const Script* script = nullptr;
        if (!file_mode_ && !script_.connections.empty()) {
            std::size_t count = script_.connections.size();
            if (static_cast<std::size_t>(index) < count) {
                script = &script_.connections[static_cast<std::size_t>(index)];
                // With Refuse the listener closes once the last scripted connection is accepted,
                // so later connects are refused.
                if (static_cast<std::size_t>(index) + 1 == count &&
                    script_.after_last == AfterLast::Refuse) {
                    ::close(listen_fd_);
                    listen_fd_ = -1;
                }
            } else if (script_.after_last == AfterLast::Repeat) {
                script = &script_.connections.back();
            }
        }
        if (!file_mode_ && !script) {
            ::close(fd);
            return;
        }
        // Detached: the child never joins its connection threads; `script` points into script_,
        // which lives as long as the child.
        std::thread([this, fd, index, script] { connection(fd, index, script); }).detach();
    }

    void connection(int fd, int index, const Script* script) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            // A failed handshake ends the connection with nothing recorded beyond its "C" line.
            if (SSL_accept(ssl) != 1) {  // e.g. the client refused our certificate
                SSL_free(ssl);
                ::close(fd);
                return;
            }
        }
        Peer peer(fd, ssl);
        // Bytes read past one request head stay here for the next Receive step or for serve_loop.
        std::string pending;
        if (file_mode_)
            serve_loop(peer, pending, index,
                       [this](const RecordedRequest& r, int) { return file_reply(r); });
        else
            play(*script, peer, pending, index);
    }

    // Any failed read or write ends the script; a script that runs out of steps leaves the orderly
    // close to Peer's destructor.
    void play(const Script& script, Peer& peer, std::string& pending, int index) {
        for (const Step& step : script) {
            switch (step.kind) {
                case Step::Kind::Receive:
                    if (!receive_head(peer, pending, index)) return;
                    break;
                case Step::Kind::Send:
                    if (!send_pieces(peer, step.bytes, step.piece, step.delay_ms)) return;
                    break;
                case Step::Kind::Pause:
                    take_token();
                    break;
                case Step::Kind::Close:
                case Step::Kind::Reset:
                    peer.shut(step.kind == Step::Kind::Reset);
                    return;
                case Step::Kind::Cut:
                    peer.shut(false, false);
                    return;
                case Step::Kind::Idle:
                    drain(peer);
                    return;
                case Step::Kind::Serve:
                    // Serve with no replies ends the connection at once.
                    if (step.replies.empty()) return;
                    serve_loop(peer, pending, index, [&step](const RecordedRequest&, int i) {
                        // With three replies, the fifth request (i = 4) gets replies[2].
                        return step.replies[std::min<std::size_t>(static_cast<std::size_t>(i),
                                                                  step.replies.size() - 1)];
                    });
                    return;
            }
        }
    }

    using Answer = std::function<std::string(const RecordedRequest&, int)>;

    // i counts requests on this connection only; the loop ends when the client closes, a write
    // fails or the request asks to close.
    void serve_loop(Peer& peer, std::string& pending, int index, const Answer& answer) {
        for (int i = 0;; ++i) {
            std::optional<RecordedRequest> request = receive_head(peer, pending, index);
            if (!request) return;
            if (!peer.write(answer(*request, i)) || wants_close(*request)) return;
        }
    }

    // A held target waits for a release token before answering; replies take precedence over
    // files, and any other target gets 404.
    std::string file_reply(const RecordedRequest& request) {
        std::string target = request.target();
        if (files_.held.count(target)) take_token();
        if (auto it = files_.replies.find(target); it != files_.replies.end()) return it->second;
        if (auto it = files_.files.find(target); it != files_.files.end())
            return ok_reply(it->second);
        return status_reply(404, "Not Found");
    }

    // Reads up to the end of the next request head and records it; bytes after it stay
    // in `pending` for the next one.
    std::optional<RecordedRequest> receive_head(Peer& peer, std::string& pending, int index) {
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            // A head that grows past kMaxHead without its blank line ends the connection.
            if (pending.size() > kMaxHead) return std::nullopt;
            char buffer[16384];
            int n = peer.read(buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        // The head keeps its closing blank line; anything after it, pipelined requests included,
        // stays in pending.
        RecordedRequest request{index, pending.substr(0, end + 4)};
        pending.erase(0, end + 4);
        // The length lets read_records take the head's bytes, newlines and all, without searching
        // for its end.
        record("R " + std::to_string(index) + " " + std::to_string(request.raw.size()) + "\n" +
                   request.raw,
               true);
        return request;
    }

    // piece 0 means one write; 10 bytes with piece 4 go out as 4, 4 and 2.
    static bool send_pieces(Peer& peer, std::string_view bytes, std::size_t piece, int delay_ms) {
        if (piece == 0) piece = bytes.size();
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (at > 0 && delay_ms > 0) ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
            if (!peer.write(bytes.substr(at, piece))) return false;
        }
        return true;
    }

    static void drain(Peer& peer) {
        char buffer[4096];
        while (peer.read(buffer, sizeof buffer) > 0) {
        }
    }

    // Each 'R' lets exactly one waiting step pass; tokens sent before a step waits are kept until
    // it does.
    void take_token() {
        std::unique_lock lock(token_mutex_);
        token_cv_.wait(lock, [this] { return tokens_ > 0; });
        --tokens_;
    }

    // One write under the lock keeps records of concurrent threads from interleaving; a request
    // record may complete a pending "W" wait.
    void record(const std::string& text, bool is_request = false) {
        std::lock_guard lock(record_mutex_);
        write_all_fd(record_fd_, text.data(), text.size());
        // awaited_ is cleared so that wait is answered only once.
        if (is_request && ++recorded_ == awaited_) {
            awaited_ = 0;
            answer();
        }
    }

    const ServerScript& script_;
    const FileServerConfig& files_;
    const bool file_mode_;
    const int record_fd_;
    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    int accepted_ = 0;         // only the main thread touches it
    std::string commands_;     // bytes of an unfinished command
    std::mutex record_mutex_;  // guards the record file, recorded_ and awaited_
    std::size_t recorded_ = 0;
    std::size_t awaited_ = 0;
    std::mutex answer_mutex_;  // answers come from the main thread and connection threads
    std::mutex token_mutex_;
    std::condition_variable token_cv_;
    int tokens_ = 0;
};

// The record file is opened before anything else; the child reports "P <port>" or "E <reason>" on
// the control socket and exits at once on failure.
[[noreturn]] void child_main(const ServerScript& script, const FileServerConfig& files,
                             bool file_mode, const std::string& record_path,
                             const std::optional<TlsIdentity>& tls) {
    // O_APPEND keeps each record write at the file's end.
    int record_fd = ::open(record_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    Child child(script, files, file_mode, record_fd);
    std::string failure = record_fd < 0 ? "cannot open " + record_path : child.open(tls);
    std::string report =
        failure.empty() ? "P " + std::to_string(child.port()) + "\n" : "E " + failure + "\n";
    write_all_fd(kControlFd, report.data(), report.size());
    if (!failure.empty()) _exit(1);
    child.run();
}

// Reads one line from `fd` within the answer time-out; empty on failure.
std::string read_line(int fd) {
    std::string line;
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kAnswerTimeoutMs) <= 0) return {};
        if (::read(fd, &c, 1) != 1) return {};
        if (c == '\n') return line;
        line += c;
    }
}

// TMPDIR when set and non-empty, otherwise /tmp.
std::string temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

ScriptedServer::ScriptedServer(ServerScript script, std::optional<TlsIdentity> tls)
    : script_(std::move(script)) {
    start(tls);
}

ScriptedServer::ScriptedServer(FileServerConfig files, std::optional<TlsIdentity> tls)
    : file_mode_(true), files_(std::move(files)) {
    start(tls);
}

ScriptedServer::~ScriptedServer() {
    stop();
}

// mkstemp makes the record file and it is closed at once; the child reopens it for appending and
// the test side reads it by path.
void ScriptedServer::start(const std::optional<TlsIdentity>& tls) {
    tls_ = tls.has_value();
    std::string path = temp_folder() + "/zelvo-server-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        error_ = "cannot create the record file in " + temp_folder();
        return;
    }
    ::close(fd);
    record_path_ = path;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = "socketpair failed";
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        ::close(pair[0]);
        ::close(pair[1]);
        return;
    }
    if (pid == 0) {
        // Hold no other descriptor of the test: a client socket kept open here would hide
        // the client's close from the server it belongs to.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child's end takes the fixed number Child uses as kControlFd.
        dup2(pair[1], kControlFd);
        close_range(kControlFd + 1, ~0U, 0);
        // Without this, writing to a client that has gone, through SSL_write for instance, would
        // kill the child.
        signal(SIGPIPE, SIG_IGN);
        child_main(script_, files_, file_mode_, record_path_, tls);
    }
    ::close(pair[1]);
    control_ = pair[0];
    pid_ = pid;
    std::string line = read_line(control_);
    // "P 41234" gives port 41234.
    if (line.size() > 2 && line[0] == 'P') {
        port_ = std::atoi(line.c_str() + 2);
    } else {
        // An "E" line gives its reason; no line within the timeout gives the generic message, and
        // stop() reaps the child.
        error_ = line.size() > 2 ? line.substr(2) : "the server did not start";
        stop();
    }
}

std::string ScriptedServer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_) + std::string(path);
}

// One 'R' byte per token.
void ScriptedServer::release(int count) {
    if (control_ < 0 || count <= 0) return;
    std::string tokens(static_cast<std::size_t>(count), 'R');
    write_all_fd(control_, tokens.data(), tokens.size());
}

// One command, one reply byte; anything other than 'A' within timeout_ms counts as failure.
bool ScriptedServer::ask(const std::string& command, int timeout_ms) {
    if (control_ < 0 || !write_all_fd(control_, command.data(), command.size())) return false;
    pollfd p{control_, POLLIN, 0};
    char answer = 0;
    if (poll(&p, 1, timeout_ms) == 1 && ::read(control_, &answer, 1) == 1 && answer == 'A')
        return true;
    // No answer in time: the late answer would be mistaken for the next one.
    stop();
    return false;
}

bool ScriptedServer::sync() {
    return ask("S", kAnswerTimeoutMs);
}

bool ScriptedServer::wait_for_requests(std::size_t count, int timeout_ms) {
    // Once stopped, the answer comes from the records read at stop.
    if (stopped_) return requests_.size() >= count;
    return ask("W" + std::to_string(count) + ";", timeout_ms);
}

// Parses the whole file afresh each time and stops at a record not yet complete, a line without
// its newline or a head whose bytes are not all there.
void ScriptedServer::read_records(std::vector<RecordedRequest>* requests, int* connections) const {
    requests->clear();
    *connections = 0;
    int fd = ::open(record_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    ::close(fd);
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t eol = data.find('\n', at);
        if (eol == std::string::npos) break;
        std::string line = data.substr(at, eol - at);
        at = eol + 1;
        if (line[0] == 'C') {
            ++*connections;
        } else if (line[0] == 'R') {
            int connection = 0;
            std::size_t length = 0;
            if (std::sscanf(line.c_str(), "R %d %zu", &connection, &length) != 2 ||
                at + length > data.size())
                break;
            requests->push_back({connection, data.substr(at, length)});
            at += length;
        }
    }
}

// The sync first makes the child accept every queued connection, so their records are on file
// before reading.
void ScriptedServer::refresh() {
    if (stopped_) return;
    sync();
    read_records(&requests_, &connections_);
}

std::vector<RecordedRequest> ScriptedServer::requests() {
    refresh();
    return requests_;
}

int ScriptedServer::connections() {
    refresh();
    return connections_;
}

// The sync before SIGKILL lets the child accept and record connections still queued; the records
// are then read a last time and the file removed.
void ScriptedServer::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (pid_ > 0) {
        sync();
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!record_path_.empty()) {
        read_records(&requests_, &connections_);
        ::unlink(record_path_.c_str());
    }
    if (control_ >= 0) ::close(control_);
    control_ = -1;
}

}  // namespace test_support
