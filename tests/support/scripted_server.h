#pragma once
// A scripted HTTP/1.x server on loopback for tests, plain or TLS.
//
// The server runs in a forked child process (fork without exec), so start it before the
// test starts threads of its own. It listens on 127.0.0.1 on a port the kernel picks and
// reports that port to the test. Each accepted connection plays a script: a list of steps
// (receive a request, send bytes whole or in small pieces, pause until the test says go on,
// close, reset, stay idle, or serve a keep-alive loop). Connections run concurrently, each
// on its own thread in the child, so a test may hold several at once.
//
// What the client sent is recorded: every request head (raw bytes through the blank line)
// with the index of the connection it came on, and the number of connections accepted.
// requests() and connections() are exact as soon as the client has seen any reply byte to
// the requests it asks about, and also after stop(); wait_for_requests() waits for a
// request the server has not answered yet (a held one).
//
// TLS: each connection first completes a handshake with the given identity; a connection
// whose handshake fails (the client refused the certificate) counts as accepted and plays
// nothing. The program's client speaks TLS for https on any port, so url() reaches it
// ("https://127.0.0.1:<port>/..."); under a name of its certificate on port 443, use
// "https://localhost/..." with http_set_connect_to("localhost", 443, "127.0.0.1", port()).
//
// The destructor (or stop()) kills the child by its process id and reaps it.
// All member functions belong to the test's thread; the object is not thread-safe.
//
// Example:
//   ScriptedServer server(ServerScript{{
//       {receive(), send_split(ok_reply("hello"), 1), close_connection()},
//   }});
//   ASSERT_TRUE(server.ok()) << server.error();
//   auto r = http_request(server.url("/a.jpg"), ConnectionMode::KeepAlive);
//   EXPECT_EQ(server.requests().at(0).target(), "/a.jpg");
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tls_identity.h"

namespace test_support {

// ---- scripts ---------------------------------------------------------------

struct Step {
    enum class Kind {
        Receive,  // read one request head (through CR LF CR LF) and record it; ends the
                  // script when the client closes first
        Send,     // write `bytes`, whole (piece 0) or in writes of `piece` bytes each
        Pause,    // wait for one release() from the test (wait_release())
        Close,    // close the connection (orderly, FIN; TLS: close_notify first); ends the
                  // script
        Cut,      // close with a FIN but, over TLS, without close_notify; ends the script
        Reset,    // close with an RST (abortive); ends the script
        Idle,     // keep the connection open doing nothing until the client closes it
                  // (or the server stops); bytes the client sends are read and dropped
        Serve,    // keep-alive loop: receive a request, send replies[i] (the last one
                  // repeats), until the client closes; a request with "Connection: close"
                  // gets its reply and then the connection is closed
    };
    Kind kind = Kind::Close;
    std::string bytes;                 // Send
    std::size_t piece = 0;             // Send: 0 = one write; N = writes of N bytes
    int delay_ms = 0;                  // Send: pause before each write after the first
    std::vector<std::string> replies;  // Serve
};

// (Named so that `using namespace test_support;` does not clash with POSIX send/pause.)
Step receive();
Step send_all(std::string bytes);
Step send_split(std::string bytes, std::size_t piece);  // piece 1: one byte per write
Step wait_release();
// Writes of `piece` bytes with `delay_ms` between them: a slow server.
Step send_paced(std::string bytes, std::size_t piece, int delay_ms);
Step close_connection();
Step cut_connection();
Step reset_connection();
Step idle();
Step serve(std::vector<std::string> replies);

// The steps of one connection. When the steps run out the connection is closed.
using Script = std::vector<Step>;

// What happens to connections beyond the last script.
enum class AfterLast {
    Repeat,  // they play the last script again
    Close,   // they are accepted and closed at once, nothing sent
    Refuse,  // the listening socket is closed after the last script's connection is
             // accepted, so further connects are refused
};

struct ServerScript {
    std::vector<Script> connections;  // script of the 1st, 2nd, ... accepted connection
    AfterLast after_last = AfterLast::Repeat;
};

// Serves files: many requests per connection (keep-alive), each answered by path.
struct FileServerConfig {
    // Request target (query included, exactly as sent) -> body, answered
    // "HTTP/1.1 200 OK" with Content-Length.
    std::map<std::string, std::string> files;
    // Request target -> raw response bytes sent as they stand (redirects, errors, chunked
    // replies). Checked before `files`.
    std::map<std::string, std::string> replies;
    // Targets whose reply waits for one release() from the test before it is sent
    // (e.g. hold a picture until the test has pressed stop).
    std::set<std::string> held;
    // Anything else is answered "HTTP/1.1 404 Not Found" with an empty body.
    // A request with "Connection: close" (or HTTP/1.0 without keep-alive) gets its reply
    // and the connection is closed; otherwise the connection stays open for the next.
};

// ---- replies ---------------------------------------------------------------

// "HTTP/1.1 <status>\r\n" + each header + "\r\n" + "\r\n" + body. `status` is the rest of
// the status line, e.g. "200 OK". Nothing is added: pass Content-Length yourself, or use
// ok_reply. Headers are given without their line ends ("Content-Length: 5").
std::string reply(std::string_view status, const std::vector<std::string>& headers,
                  std::string_view body = {});
// "HTTP/1.1 200 OK" with "Content-Length: <size of body>", the extra headers, and the body.
std::string ok_reply(std::string_view body, const std::vector<std::string>& headers = {});
// The chunked coding of `pieces`: "<hex size>\r\n<piece>\r\n" each, then "0\r\n\r\n".
// Empty pieces are skipped (an empty chunk would end the body).
std::string chunked_body(const std::vector<std::string>& pieces);
// "HTTP/1.1 200 OK" with "Transfer-Encoding: chunked", the extra headers and chunked_body.
std::string chunked_reply(const std::vector<std::string>& pieces,
                          const std::vector<std::string>& headers = {});
// A redirect: "HTTP/1.1 <code> Moved" with "Location: <location>", "Content-Length: 0" and
// the extra headers.
std::string redirect_reply(int code, std::string_view location,
                           const std::vector<std::string>& headers = {});
// "HTTP/1.1 <code> <reason>" with "Content-Length" and the body.
std::string status_reply(int code, std::string_view reason, std::string_view body = {},
                         const std::vector<std::string>& headers = {});

// ---- what the server saw ---------------------------------------------------

struct RecordedRequest {
    int connection = 0;  // 0-based index of the connection, in accept order
    std::string raw;     // request head as received, through the blank line

    std::string request_line() const;  // first line without CR LF
    std::string target() const;        // second word of the request line ("/a.jpg?x=1")
    // Value of the first header of that name (case-insensitive), spaces after the colon
    // skipped; nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

// ---- the server ------------------------------------------------------------

class ScriptedServer {
public:
    // Starts the child. On failure ok() is false and error() says why.
    explicit ScriptedServer(ServerScript script, std::optional<TlsIdentity> tls = std::nullopt);
    explicit ScriptedServer(FileServerConfig files, std::optional<TlsIdentity> tls = std::nullopt);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool ok() const { return pid_ > 0 && port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool tls() const { return tls_; }

    // "http://<host>:<port><path>" ("https://" for the TLS variant). `path` starts with "/".
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

    // Lets `count` wait_release() steps (or held file replies) go on. A release given
    // before the pause is reached is kept for it.
    void release(int count = 1);

    // Blocks until at least `count` requests have been recorded in total (e.g. the server
    // has received the request it now holds at a wait_release() step). False when that
    // does not happen within timeout_ms; the server is then stopped.
    bool wait_for_requests(std::size_t count, int timeout_ms = 20000);

    // Requests recorded so far, in the order they completed (per connection: in order).
    std::vector<RecordedRequest> requests();
    // Connections accepted so far (including any the kernel had queued for the server).
    int connections();

    // Kills the child and reaps it. Idempotent; requests() and connections() still answer
    // afterwards with the final figures.
    void stop();

private:
    void start(const std::optional<TlsIdentity>& tls);
    bool ask(const std::string& command, int timeout_ms);
    bool sync();
    void refresh();  // the records as of now (final once stopped)
    void read_records(std::vector<RecordedRequest>* requests, int* connections) const;

    pid_t pid_ = -1;
    int port_ = 0;
    int control_ = -1;  // socket pair end: commands to the child, answers from it
    bool tls_ = false;
    std::string error_;
    std::string record_path_;  // file the child appends its records to
    std::vector<RecordedRequest> requests_;
    int connections_ = 0;
    bool stopped_ = false;
    // The child plays these.
    bool file_mode_ = false;
    ServerScript script_;
    FileServerConfig files_;
};

}  // namespace test_support
