// nginx takes over our listening socket through its NGINX environment variable (the way it
// passes sockets to a new binary), which needs the master process: with master_process off
// nginx 1.22 crashes on an inherited socket.
#include "tests/support/nginx_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Runs nginx as a forked child that inherits a listening socket made here, waits until it is
// serving, and later ends it. start() writes a configuration into the temporary folder, opens the
// loopback socket, rewrites the configuration with the real port and forks; the child moves the
// socket to kInheritedFd, names it in the NGINX environment variable and execs nginx.
// wait_until_running() takes the appearance of the pid file as success and the child's exit, seen
// through a pidfd, as failure. access_log() and wait_for_log_entries() read back the access log in
// the format configuration() sets, and stop() signals and reaps the child through pid_ and pidfd_,
// which start() sets and stop() clears.
extern char** environ;

namespace test_support {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
// The descriptor number the listening socket takes in the child; the NGINX variable names it as
// "3;".
constexpr int kInheritedFd = 3;
// How long wait_until_running() waits for the pid file before giving up.
constexpr int kStartTimeoutMs = 20000;
// How long stop() waits after SIGTERM before it sends SIGKILL.
constexpr int kStopTimeoutMs = 10000;

// Listens on 127.0.0.1 with a port the kernel picks; -1 on failure.
int listen_on_loopback(int* port) {
    // SOCK_CLOEXEC keeps this socket out of any other exec; the child clears the flag on its own
    // copy just before running nginx.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the zeroing, so bind picks a free port, and getsockname reads the
    // chosen one back into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // One chain of steps: a failure at any of them closes the socket and returns -1 with *port
    // left as it was.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 511) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// With port 0 the text only serves to show that the folder can be written; start() writes it again
// once the real port is known.
std::string configuration(const std::string& dir, const std::string& root, int port,
                          const NginxOptions& options) {
    std::ostringstream c;
    // daemon off keeps the master as our direct child, so pid_, the pidfd and waitpid all refer to
    // it.
    c << "daemon off;\nmaster_process on;\nworker_processes 1;\n";
    // As root the worker would switch to "nobody", who cannot read our private folder.
    if (geteuid() == 0) c << "user root;\n";
    // The pid file is what wait_until_running() watches for; the log format puts connection,
    // request number, status, bytes and target in the space-separated order access_log() scans.
    c << "pid " << dir << "/nginx.pid;\n"
      << "error_log " << dir << "/error.log notice;\n"
      << "events { worker_connections 512; }\n"
      << "http {\n"
      << "  types { image/jpeg jpg jpeg; image/png png; image/gif gif; image/webp webp;\n"
      << "          text/html html; text/plain txt; }\n"
      << "  default_type application/octet-stream;\n"
      << "  log_format zelvo '$connection $connection_requests $status $body_bytes_sent "
         "$request_uri';\n"
      << "  access_log " << dir << "/access.log zelvo;\n";
    // Every temporary path lies inside the folder, so nginx writes nothing outside it.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c << "  " << kind << "_temp_path " << dir << "/tmp_" << kind << ";\n";
    // A huge keepalive_requests and a 120 s timeout keep nginx from closing a test's kept-alive
    // connection between its requests.
    c << "  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
      << "  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << (options.tls ? " ssl" : "")
      << (options.tls && options.http2 ? " http2" : "") << ";\n"
      << "    server_name localhost;\n"
      << "    root " << root << ";\n";
    // Clients reach the TLS server as https://host/ (port 443) connected through to this
    // port, so redirects must not name the real port.
    if (options.tls)
        c << "    ssl_certificate " << options.tls->cert_file << ";\n"
          << "    ssl_certificate_key " << options.tls->key_file << ";\n"
          << "    port_in_redirect off;\n";
    // /chunked/ serves the same root with SSI on for every type, so nginx sends the file chunked;
    // /redirect/ answers 301 to the path without the prefix, query kept.
    c << "    location /chunked/ { alias " << root << "/; ssi on; ssi_types *; }\n"
      << "    location /redirect/ { rewrite ^/redirect/(.*)$ /$1 permanent; }\n"
      << options.extra << "\n"
      << "  }\n}\n";
    return c.str();
}

// How many complete lines the file has.
std::size_t count_lines(const std::string& path) {
    std::string bytes;
    if (!read_file(path, &bytes)) return 0;
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// <chrono> does not compile with the GBK execution character set, hence clock_gettime.
long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // For example 2 s and 500000000 ns give 2000 + 500 = 2500 ms.
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Clamped at 0, so a passed deadline makes poll return at once instead of getting a negative,
// endless timeout.
int remaining_ms(long long deadline) {
    return static_cast<int>(std::max<long long>(0, deadline - now_ms()));
}

}  // namespace

// root_ is set before start() because configuration() reads root(); if start() failed after
// forking, stop() ends and reaps the child so no nginx outlives a failed constructor.
NginxServer::NginxServer(NginxOptions options) {
    tls_ = options.tls.has_value();
    root_ = options.root.empty() ? folder_.path() + "/www" : options.root;
    if (!start(options) && pid_ > 0) stop();
}

NginxServer::~NginxServer() {
    stop();
}

// The qualified name reaches the free function, which the member of the same name would otherwise
// hide.
bool NginxServer::write_file(std::string_view relative_path, std::string_view bytes) const {
    return test_support::write_file(root_ + "/" + std::string(relative_path), bytes);
}

// The scheme follows whether TLS was asked for; the port is the one the kernel picked.
std::string NginxServer::url(std::string_view path, std::string_view host) const {
    return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_) + std::string(path);
}

// Empty when the log cannot be read, for instance before nginx has written it.
std::string NginxServer::error_log() const {
    std::string text;
    read_file(folder_.file("error.log"), &text);
    return text;
}

// Order matters: the folder is checked and written before the socket is opened, and the socket
// exists before the final configuration names its port and before fork.
bool NginxServer::start(const NginxOptions& options) {
    const std::string dir = folder_.path();
    if (dir.empty()) {
        error_ = "cannot create a temporary folder";
        return false;
    }
    // Checking here gives a clear error instead of a child that exits at start.
    if (access(kNginx, X_OK) != 0) {
        error_ = std::string(kNginx) + " is missing (Debian package nginx-light)";
        return false;
    }
    std::error_code ec;
    // A failure here is caught by the is_directory check below rather than by ec.
    std::filesystem::create_directories(root_, ec);
    // access.log is created empty now so wait_for_log_entries() can put an inotify watch on it
    // before nginx writes a line.
    if (!folder_.write("nginx.conf", configuration(dir, root(), 0, options)) ||
        !folder_.write("access.log", "") || !std::filesystem::is_directory(root_, ec)) {
        error_ = "cannot write into " + dir;
        return false;
    }
    int listen_fd = listen_on_loopback(&port_);
    if (listen_fd < 0) {
        error_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        return false;
    }
    // Rewritten with the port the kernel chose, which nginx's listen directive must match.
    folder_.write("nginx.conf", configuration(dir, root(), port_, options));

    // Everything the child needs is made before fork.
    std::string conf = dir + "/nginx.conf", log = dir + "/error.log";
    // -p sets nginx's prefix to the folder, -c the configuration and -e the error log, so even
    // early start errors land in the file error_log() reads.
    std::vector<const char*> argv = {"nginx",      "-p", dir.c_str(), "-c",
                                     conf.c_str(), "-e", log.c_str(), nullptr};
    // The environment is copied without any earlier NGINX entry, then "NGINX=3;" is added so nginx
    // finds the inherited socket.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "NGINX=", 6) != 0) env_text.emplace_back(*e);
    env_text.push_back("NGINX=" + std::to_string(kInheritedFd) + ";");
    // envp points into env_text, which outlives execve in the child because both are built before
    // fork.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // A graceful end for nginx (and its worker) if the test dies first.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The copy at kInheritedFd must survive exec; dup2 onto itself would keep the
        // close-on-exec flag.
        if (listen_fd == kInheritedFd)
            fcntl(listen_fd, F_SETFD, 0);
        else
            dup2(listen_fd, kInheritedFd);
        // Leaves nginx only stdio and the listening socket; any other inherited descriptor of the
        // test is closed.
        close_range(kInheritedFd + 1, ~0U, 0);
        execve(kNginx, const_cast<char* const*>(argv.data()), envp.data());
        // Reached only when execve fails; the parent sees the exit through the pidfd as "nginx
        // exited at start".
        _exit(127);
    }
    // The parent's copy is closed in every case; connections made meanwhile wait in the socket's
    // queue for nginx.
    close(listen_fd);
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    pid_ = pid;
    // The pidfd turns readable when the child exits; if it cannot be opened it stays -1 and
    // wait_until_running() fails.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return wait_until_running();
}

// nginx writes its pid file after it has read the configuration and taken the socket; an
// nginx that fails exits instead.
bool NginxServer::wait_until_running() {
    // nginx writes this file into the folder after taking the socket, so its appearance marks a
    // running server.
    const std::string pid_file = folder_.file("nginx.pid");
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watching the folder for creation or a rename into it wakes the loop when the pid file
    // appears.
    if (watch < 0 || pidfd_ < 0 ||
        inotify_add_watch(watch, folder_.path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        if (watch >= 0) close(watch);
        error_ = "cannot watch nginx start";
        return false;
    }
    long long deadline = now_ms() + kStartTimeoutMs;
    bool running = false;
    for (;;) {
        // Checked before every poll, so a file made before the watch was added is not missed.
        if (access(pid_file.c_str(), F_OK) == 0) {
            running = true;
            break;
        }
        pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        // The timeout shrinks each round, so the whole wait never exceeds kStartTimeoutMs.
        int n = poll(fds, 2, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        // n == 0 is the timeout; n < 0 other than EINTR ends the wait too.
        if (n <= 0) {
            error_ = "nginx did not start in time";
            break;
        }
        // A readable pidfd means the child has exited, whatever the watch reports.
        if (fds[1].revents) {
            error_ = "nginx exited at start";
            break;
        }
        // The events are only drained; the loop checks the pid file itself again.
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
    }
    close(watch);
    // The error log is appended so error() shows why nginx did not start.
    if (!running) error_ += ":\n" + error_log();
    return running;
}

// Lines with at least four numbers count even without a target; a line that does not parse is
// skipped.
std::vector<AccessEntry> NginxServer::access_log() const {
    std::vector<AccessEntry> entries;
    std::ifstream in(folder_.file("access.log"));
    std::string line;
    while (std::getline(in, line)) {
        AccessEntry e;
        // The target is read as one word of up to 4095 characters.
        char target[4096] = "";
        if (std::sscanf(line.c_str(), "%ld %ld %d %ld %4095s", &e.connection,
                        &e.request_on_connection, &e.status, &e.body_bytes, target) >= 4) {
            e.target = target;
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// Without inotify it counts once and returns at once.
bool NginxServer::wait_for_log_entries(std::size_t count, int timeout_ms) const {
    const std::string path = folder_.file("access.log");
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_MODIFY) < 0) {
        if (watch >= 0) close(watch);
        return count_lines(path) >= count;
    }
    long long deadline = now_ms() + timeout_ms;
    bool reached;
    // The count is checked before each wait, so lines written before the watch are seen.
    while (!(reached = count_lines(path) >= count)) {
        pollfd p{watch, POLLIN, 0};
        int n = poll(&p, 1, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        // Timeout or a poll failure ends the wait with reached false.
        if (n <= 0) break;
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
    }
    close(watch);
    return reached;
}

// pid_ is -1 after a stop or a failed fork, which makes repeated calls do nothing.
void NginxServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // the master ends its worker and waits for it
    pollfd p{pidfd_, POLLIN, 0};
    // Without a pidfd it cannot wait, so it kills at once; SIGKILL also follows if the graceful
    // end takes longer than kStopTimeoutMs.
    if (pidfd_ < 0 || poll(&p, 1, kStopTimeoutMs) <= 0) kill(pid_, SIGKILL);
    int status;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

}  // namespace test_support
