// The HTTP client against a real peer: Debian's nginx on a loopback port, plain and TLS
// (the test CA; https://localhost/ is connected through to nginx's port).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

using namespace test_support;

namespace {

// The largest body the client accepts, 10 × 1024 × 1024 bytes; TenMegabytesIsTheCeiling sends
// exactly this many and then one byte more, which must be refused.
constexpr int kCeiling = 10485760;

// Random bytes behind a JPEG start-of-image and APP0 marker, like a picture on the wire.
std::string picture(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every call, so a test can keep the generated picture
    // and compare it with what came back over the wire.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // The char cast keeps the low 8 bits of each 32-bit draw, so every byte value can occur, NUL
    // included.
    for (auto& b : bytes) b = static_cast<char>(random());
    const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    // sizeof counts the literal's terminating NUL, hence the minus one (10 header bytes); taking
    // the min with size and replacing the same count keeps the length, so picture(1000, 0) stays
    // 1000 bytes and a 4-byte picture gets only the first 4 header bytes.
    bytes.replace(0, std::min(size, sizeof header - 1), header, std::min(size, sizeof header - 1));
    return bytes;
}

// A failed read is a non-fatal failure naming the path; the test goes on, and the comparison with
// the expected bytes then fails as well.
std::string file_bytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(read_file(path, &bytes)) << path;
    return bytes;
}

// Walks the folder once and counts its entries; NotFoundIsAskedOnce uses it to show that a refused
// download left nothing behind.
std::size_t files_in(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

enum class Transport { Plain, Tls };
// Lets gtest print the parameter as "plain" or "TLS" in failure output; it is found by
// argument-dependent lookup because it sits in Transport's namespace.
void PrintTo(Transport t, std::ostream* out) {
    *out << (t == Transport::Plain ? "plain" : "TLS");
}

// Each TEST_P below runs twice, over plain HTTP and over TLS, each time against a fresh nginx
// started in SetUp.
class HttpNginx : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        http_client_init();
        NginxOptions options;
        if (GetParam() == Transport::Tls) {
            const TestCerts& certs = test_certs();
            // A fatal failure in SetUp stops SetUp and gtest then skips the test body, so no test
            // runs with a half-built server.
            ASSERT_TRUE(certs.ok) << certs.error;
            // The server presents the localhost certificate, so over TLS the client must name the
            // host localhost for verification to pass.
            options.tls = certs.localhost;
        }
        nginx_ = std::make_unique<NginxServer>(options);
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        if (GetParam() == Transport::Tls) {
            // Trust the test CA, then send connections for localhost:443 to nginx's loopback port;
            // these settings go through the free functions, so they apply to the http_request and
            // http_download calls below.
            http_set_ca_file(test_certs().ca_cert);
            http_set_connect_to("localhost", 443, "127.0.0.1", nginx_->port());
        }
        // The pools outlive a test when the tests share one process: a connection kept from
        // an earlier test's server is stale and would be spent here, outside the checks.
        ASSERT_TRUE(nginx_->write_file("warm-up.txt", "ok"));
        // Keep-alive here, like the tests, so the stale pooled connection the comment above
        // describes is used up by this request.
        HttpResponsePtr warm = http_request(url("/warm-up.txt"), ConnectionMode::KeepAlive);
        ASSERT_TRUE(warm->ok) << warm->errorText;
        // Waiting for the warm-up entry before reading the log length keeps it out of every test's
        // slice; read too early, it could land after log_start_ and be counted as the test's first
        // request.
        ASSERT_TRUE(nginx_->wait_for_log_entries(1));
        log_start_ = nginx_->access_log().size();
    }

    std::string url(const std::string& path) const {
        return GetParam() == Transport::Tls ? "https://localhost" + path : nginx_->url(path);
    }

    // The access log since the warm-up, once it holds `count` entries.
    std::vector<AccessEntry> log_after_warm_up(std::size_t count) {
        // The wait's result is only an expectation, so a timeout still returns the shorter log;
        // min keeps the slice start inside it (an empty slice, not a bad iterator), and the
        // callers' ASSERT_EQ on the size then reports the shortfall.
        EXPECT_TRUE(nginx_->wait_for_log_entries(log_start_ + count));
        auto all = nginx_->access_log();
        return {all.begin() + static_cast<long>(std::min(log_start_, all.size())), all.end()};
    }

    // Built in SetUp and not as a member initialiser, because its options depend on GetParam().
    std::unique_ptr<NginxServer> nginx_;
    // Download targets for this test, kept apart from the folder nginx serves.
    TempDir out_{"zelvo-nginx-out"};
    // Count of access-log entries up to and including the warm-up; log_after_warm_up slices from
    // here.
    std::size_t log_start_ = 0;
};

TEST_P(HttpNginx, ManyPicturesShareOneKeptAliveConnection) {
    std::vector<std::string> pictures;
    for (unsigned i = 0; i < 40; ++i) {
        // Sizes run from 1000 bytes up to 1000 + 39 × 9973 = 389947 bytes, each with its own seed,
        // so no two pictures match.
        pictures.push_back(picture(1000 + i * 9973, i));
        ASSERT_TRUE(nginx_->write_file("p/" + std::to_string(i) + ".jpg", pictures.back()));
    }
    for (unsigned i = 0; i < pictures.size(); ++i) {
        std::string target = "/p/" + std::to_string(i) + ".jpg";
        // i = 3, 7, …, 39 (10 requests) read into memory and the other 30 go to files, interleaved
        // on the same keep-alive pool.
        if (i % 4 == 3) {  // memory and file exchanges share the pool
            HttpResponsePtr r = http_request(url(target), ConnectionMode::KeepAlive);
            ASSERT_TRUE(r->ok) << target << ": " << r->errorText;
            EXPECT_EQ(r->body, pictures[i]);
            continue;
        }
        std::string path = out_.file(std::to_string(i) + ".jpg");
        DownloadResultPtr d = http_download(url(target), ConnectionMode::KeepAlive, path);
        ASSERT_TRUE(d->ok) << target << ": " << d->errorText;
        EXPECT_EQ(d->bytesWritten, static_cast<int>(pictures[i].size()));
        EXPECT_EQ(file_bytes(path), pictures[i]) << target;
    }

    auto log = log_after_warm_up(pictures.size());
    ASSERT_EQ(log.size(), pictures.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].status, 200);
        // One connection for all 40 requests, and numbers that climb by one: if the first is
        // request n on its connection, the fortieth is n + 39, so nothing went out on another
        // connection in between.
        EXPECT_EQ(log[i].connection, log[0].connection) << "request " << i << " reconnected";
        EXPECT_EQ(log[i].request_on_connection, log[0].request_on_connection + long(i));
    }
}

TEST_P(HttpNginx, NotFoundIsAskedOnce) {
    HttpResponsePtr r = http_request(url("/missing.jpg"), ConnectionMode::KeepAlive);
    EXPECT_FALSE(r->ok);
    // A 404 is a bad response, not a transport error, and its text carries the status line
    // followed by the client's own wording.
    EXPECT_EQ(r->errorKind, HttpErrorKind::BadResponse);
    EXPECT_EQ(r->errorText, "404 Not Found - 文件不存在");

    // A failed download leaves no file, and an earlier picture of that name untouched.
    ASSERT_TRUE(out_.write("kept.jpg", "earlier picture"));
    DownloadResultPtr d =
        http_download(url("/missing.jpg"), ConnectionMode::KeepAlive, out_.file("kept.jpg"));
    EXPECT_FALSE(d->ok);
    EXPECT_EQ(d->errorKind, HttpErrorKind::BadResponse);
    EXPECT_EQ(d->errorText, "404 Not Found - 文件不存在");
    EXPECT_EQ(file_bytes(out_.file("kept.jpg")), "earlier picture");
    DownloadResultPtr none =
        http_download(url("/missing.jpg"), ConnectionMode::KeepAlive, out_.file("new.jpg"));
    EXPECT_FALSE(none->ok);
    // kept.jpg is the only entry, so the refused download to new.jpg created no file at all, not
    // even a partial one.
    EXPECT_EQ(files_in(out_.path()), 1u);

    // Exactly three entries for three calls: a 404 is not asked again.
    auto log = log_after_warm_up(3);
    ASSERT_EQ(log.size(), 3u);
    for (const auto& e : log) {
        EXPECT_EQ(e.status, 404);
        EXPECT_EQ(e.target, "/missing.jpg");
    }
}

TEST_P(HttpNginx, RedirectsAreFollowed) {
    std::string a = picture(5000, 7);
    ASSERT_TRUE(nginx_->write_file("p/a.jpg", a));
    ASSERT_TRUE(nginx_->write_file("dir/index.html", "index page"));

    HttpResponsePtr r =
        http_request(url("/redirect/p/a.jpg"), ConnectionMode::KeepAlive);  // absolute Location
    ASSERT_TRUE(r->ok) << r->errorText;
    EXPECT_EQ(r->body, a);
    std::string path = out_.file("a.jpg");
    DownloadResultPtr d = http_download(url("/redirect/p/a.jpg"), ConnectionMode::KeepAlive, path);
    ASSERT_TRUE(d->ok) << d->errorText;
    EXPECT_EQ(file_bytes(path), a);
    HttpResponsePtr folder =
        http_request(url("/dir"), ConnectionMode::Close);  // nginx's own "/" redirect
    ASSERT_TRUE(folder->ok) << folder->errorText;
    EXPECT_EQ(folder->body, "index page");

    auto log = log_after_warm_up(6);
    ASSERT_EQ(log.size(), 6u);
    std::vector<int> statuses;
    for (const auto& e : log) statuses.push_back(e.status);
    // Each of the three fetches shows up as a 301 followed by the 200 it was redirected to.
    EXPECT_EQ(statuses, (std::vector<int>{301, 200, 301, 200, 301, 200}));
    EXPECT_EQ(log[5].target, "/dir/");
}

// A picture name pasted unencoded (GBK inside the program) is found under its UTF-8
// name on disk: the target goes out percent-encoded from UTF-8, spaces too.
TEST_P(HttpNginx, UnencodedNameIsSentAsUtf8) {
    std::string a = picture(3000, 5);
    ASSERT_TRUE(nginx_->write_file("p/\xE4\xB8\xAD\xE6\x96\x87 1.jpg", a));  // "中文 1.jpg"
    // The target carries the name in its GBK form; the client converts it to UTF-8 and
    // percent-encodes it, the space becoming %20, so nginx finds the UTF-8 file name.
    HttpResponsePtr r = http_request(url("/p/\xD6\xD0\xCE\xC4 1.jpg"), ConnectionMode::KeepAlive);
    ASSERT_TRUE(r->ok) << r->errorText;
    EXPECT_EQ(r->body, a);
    auto log = log_after_warm_up(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/p/%E4%B8%AD%E6%96%87%201.jpg");
}

TEST_P(HttpNginx, ChunkedResponseIsJoinedWhole) {
    std::string big = picture(700000, 11);
    ASSERT_TRUE(nginx_->write_file("p/big.jpg", big));
    HttpResponsePtr r = http_request(url("/chunked/p/big.jpg"), ConnectionMode::KeepAlive);
    ASSERT_TRUE(r->ok) << r->errorText;
    ASSERT_TRUE(r->head);
    // The head shows the body really came chunked; r->length is the joined size, 700000, with no
    // chunk framing left in the body.
    EXPECT_NE(r->head->find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(r->length, static_cast<int>(big.size()));
    EXPECT_EQ(r->body, big);
    std::string path = out_.file("big.jpg");
    DownloadResultPtr d = http_download(url("/chunked/p/big.jpg"), ConnectionMode::KeepAlive, path);
    ASSERT_TRUE(d->ok) << d->errorText;
    EXPECT_EQ(d->bytesWritten, static_cast<int>(big.size()));
    EXPECT_EQ(file_bytes(path), big);
    auto log = log_after_warm_up(2);
    ASSERT_EQ(log.size(), 2u);
    // Both requests on one connection means the first response was read through its closing chunk,
    // leaving the connection fit to reuse.
    EXPECT_EQ(log[1].connection, log[0].connection);
}

TEST_P(HttpNginx, TenMegabytesIsTheCeiling) {
    std::string largest = picture(kCeiling, 3);
    ASSERT_TRUE(nginx_->write_file("p/10m.jpg", largest));
    HttpResponsePtr r = http_request(url("/p/10m.jpg"), ConnectionMode::KeepAlive);
    ASSERT_TRUE(r->ok) << r->errorText;
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print two 10 MB strings.
    EXPECT_TRUE(r->body == largest);
    std::string path = out_.file("10m.jpg");
    DownloadResultPtr d = http_download(url("/p/10m.jpg"), ConnectionMode::KeepAlive, path);
    ASSERT_TRUE(d->ok) << d->errorText;
    EXPECT_TRUE(file_bytes(path) == largest);

    largest.push_back('x');
    ASSERT_TRUE(nginx_->write_file("p/over.jpg", largest));
    // One byte over the ceiling: the Content-Length header alone is enough to refuse it, and the
    // memory and file paths word their refusals differently.
    HttpResponsePtr over = http_request(url("/p/over.jpg"), ConnectionMode::KeepAlive);
    EXPECT_FALSE(over->ok);
    EXPECT_EQ(over->errorText, "header.contentLength: 10485761, 大于10M");
    DownloadResultPtr over_file =
        http_download(url("/p/over.jpg"), ConnectionMode::KeepAlive, out_.file("over.jpg"));
    EXPECT_FALSE(over_file->ok);
    EXPECT_EQ(over_file->errorText, "header.contentLength: 10485761, >允许的最大值: 10485760");
    // A download refused for its size leaves no file.
    EXPECT_FALSE(std::filesystem::exists(out_.file("over.jpg")));
}

// One client shares its TLS sessions: a new connection to the same host resumes the
// session of an earlier one instead of a full handshake, as nginx reports it
// ($ssl_session_reused); another client starts its own.
TEST(HttpNginxTls, NewConnectionResumesTheClientsSession) {
    const TestCerts& certs = test_certs();
    ASSERT_TRUE(certs.ok) << certs.error;
    NginxOptions options;
    options.tls = certs.localhost;
    // always adds the header to every response, whatever its status.
    options.extra = "add_header X-Session-Reused $ssl_session_reused always;";
    NginxServer nginx(options);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_TRUE(nginx.write_file("a.txt", "a"));
    // Aims a given client at this server through its own settings, not through the free functions
    // the fixture uses.
    auto aimed = [&](HttpClient& client) {
        client.set_ca_file(certs.ca_cert);
        client.set_connect_to("localhost", 443, "127.0.0.1", nginx.port());
    };
    // Each request on a connection of its own.
    auto reused = [](HttpClient& client) {
        HttpResponsePtr r = client.request("https://localhost/a.txt", ConnectionMode::Close);
        EXPECT_TRUE(r->ok) << r->errorText;
        const std::string head = r->head.value_or("");
        const std::size_t at = head.find("X-Session-Reused: ");
        // 18 is the length of "X-Session-Reused: ", so this returns the header's first character
        // ("." on a full handshake, "r" on a resumed one, as the expectations below show), or
        // "none" when the header is missing.
        return at == std::string::npos ? std::string("none") : head.substr(at + 18, 1);
    };
    HttpClient client;
    aimed(client);
    // The first connection does a full handshake; the next two, each on a new connection, resume
    // its session.
    EXPECT_EQ(reused(client), ".");
    EXPECT_EQ(reused(client), "r");
    EXPECT_EQ(reused(client), "r");
    HttpClient other;
    aimed(other);
    // A second client keeps its own sessions, so its first connection is again a full handshake.
    EXPECT_EQ(reused(other), ".");
}

INSTANTIATE_TEST_SUITE_P(Transports, HttpNginx, ::testing::Values(Transport::Plain, Transport::Tls),
                         [](const auto& info) {
                             // Suffixes for the generated test names; gtest accepts only letters,
                             // digits and underscores there.
                             return info.param == Transport::Plain ? "Plain" : "Tls";
                         });

}  // namespace
