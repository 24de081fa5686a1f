// The whole program at its job: the headless front end saving a realistic run (items of
// main, colour and description pictures of realistic sizes) from nginx on loopback, plain
// and TLS, against curl and wget fetching the same addresses into files, each client one
// process doing the whole job sequentially. Prints wall time, pictures/s, MB/s, CPU time and
// peak memory of each, and the ratios; every file written is checked against the corpus.
//
//   zelvo_bench_whole_program --cli PATH --preload PATH [--items N] [--rounds N]
//                             [--curl PATH] [--wget PATH]
//
// The TLS addresses are https://localhost/... on port 443, as the marketplace's are. curl is
// pointed at nginx's port with --connect-to; the program and wget have no such option, so
// they run with a preloaded connect() (--preload) that sends 127.0.0.1:443 to that port.
//
// With --window PATH (zelvo_bench_window_run), a table runs the main window offscreen on
// 20 items beside zelvo-cli, both at their default settings (--window-items 0 leaves it out),
// on plain loopback and again through a relay adding --window-latency-ms each way (5 by
// default; 0 leaves it out).
//
// A further table runs a smaller job through a relay that delays each direction
// (--latency-ms one way, 25 by default: 50 ms round trip) with the program at several
// --jobs, curl one at a time and --parallel, and aria2c with 8 downloads at once
// (--latency-items 0 leaves it out), then over an nginx that speaks HTTP/2 the program's
// default and --http1.1 against curl --http2 -Z 8 and 100; its last rows run the plain job again
// through a relay that holds every --stall-every th answer --stall-ms longer (0 leaves them out).
//
// An HTTP/2 table saves --h2-items items (608 pictures) over loopback TLS from an nginx that
// speaks h2: the program's default (h2) against --http1.1 and curl --http2 -Z 100.
//
// A small-pictures table saves 7,200 pictures of 5-20 KB over plain http on loopback with
// the program's default settings against curl -Z 50, with CPU and threads (--small-items,
// 200 by default; 0 leaves it out).
//
// The latency tables also show the most threads a client ran at once (warm-up round) and
// how long after its start its first connection reached the relay ("SYN ms").
//
// A slow-disk table saves --slow-items items of 6 MB pictures (3: 114 pictures) over loopback
// TLS from an nginx speaking h2 with the program's default (100 streams), each large write
// to a file held --slow-write-ms (20 and 100) by a preloaded shim (--slow-write PATH): one
// session must hold no more of the bodies than its budget, whatever the disk; peak memory
// under 64 MB.
//
// A third table saves a large list of small pictures from nginx on loopback with the
// program at --jobs 1, 6 and 16 and curl (--large-items, 1000 by default: 36,000
// pictures; 0 leaves it out): what each picture costs the program itself.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/delay_relay.h"
#include "http/http_settings.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

using namespace test_support;

namespace {

struct Options {
    int items = 40;
    int main_pictures = 5, colour_pictures = 8, desc_pictures = 25;
    int rounds = 5;
    std::string cli, preload;
    std::string curl = "curl", wget = "wget", aria2c = "aria2c";
    // The latency table: a smaller run through a relay that delays each direction.
    int latency_items = 10;
    int latency_ms = 25;  // one way: 50 ms round trip
    int latency_rounds = 2;
    // The stall rows of the latency table: every Nth answer held this much longer.
    int stall_every = 20;
    int stall_ms = 2000;
    // The large-list table: items of 12 pictures of each kind, each this many bytes.
    int large_items = 1000;
    int large_size = 2000;
    int large_rounds = 1;
    std::size_t fixed_size = 0;  // every picture of the corpus this size; 0: sizes as pages have
    // Or, when the largest is above 0, sizes spread evenly between these.
    std::size_t smallest_size = 0, largest_size = 0;
    // The small-pictures table: items of 12 pictures of each kind, 5-20 KB, plain
    // loopback, the program's default against curl -Z 50.
    int small_items = 200;  // 7,200 pictures
    int small_rounds = 3;
    // The window table: the main window offscreen beside zelvo-cli, default settings.
    std::string window;
    int window_items = 20;
    int window_colour_pictures = 10;  // 20 x (5 + 10 + 25) = 800 pictures
    int window_rounds = 5;
    // The window table again through a relay delaying each direction this much (0: not):
    // a run paced by its link, where the window's own CPU no longer competes with the
    // transfers and nginx for the machine's cores.
    int window_latency_ms = 5;
    // The HTTP/2 loopback table: 16 x 38 = 608 pictures from an nginx speaking h2.
    int h2_items = 16;
    int h2_rounds = 3;
    // --serve-h2 FOLDER: no table; the latency table's HTTP/2 job is served until standard
    // input ends, each client a script in FOLDER, for timing them with other tools.
    std::string serve_h2;
    // The slow-disk table: items of 6 MB pictures, each large write held this long.
    std::string slow_write;  // the shim's path
    int slow_items = 3;
    std::vector<int> slow_write_ms = {20, 100};
};

// Picture sizes as item pages have them: a log-normal spread around a typical size, held
// within the smallest and largest seen.
struct SizeModel {
    const char* kind;
    double median;
    std::size_t smallest, largest;
};
const SizeModel kMainSizes{"main", 150e3, 40'000, 500'000};
const SizeModel kColourSizes{"colour", 40e3, 8'000, 150'000};
const SizeModel kDescSizes{"desc", 120e3, 15'000, 900'000};

// Texts that leave this program (item data files, names on disk) are UTF-8, whatever the
// execution character set of narrow literals.
std::string utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// Colour names as the item data carries them: percent-encoded UTF-8.
const char8_t* const kColourNames[] = {u8"红色", u8"黑色", u8"白色", u8"蓝色",
                                       u8"灰色", u8"粉色", u8"绿色", u8"黄色"};

std::string picture_bytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    static const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    std::memcpy(bytes.data(), header, sizeof header - 1);
    return bytes;
}

std::string percent_encoded(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// One picture: where nginx serves it, where the program saves it, and its size.
struct Picture {
    std::string target;    // "/img/3-desc-12.jpg"
    std::string saved_as;  // path under the program's target folder (UTF-8)
    std::size_t size = 0;
};

struct Corpus {
    TempDir served{"zelvo-bench-served"};
    TempDir pastes{"zelvo-bench-pastes"};
    std::vector<Picture> pictures;
    std::vector<std::string> paste_files;
    long long bytes() const {
        long long total = 0;
        for (const Picture& p : pictures) total += static_cast<long long>(p.size);
        return total;
    }
};

std::string two_digits_below_ten(int n) {
    std::string text(n <= 9 ? "0" : "");
    return text.append(std::to_string(n));  // an insert at the front trips GCC 12's -Wrestrict
}

// The pictures of every item and one item data file per item, naming the pictures under
// `base` ("http://127.0.0.1:port" or "https://localhost"); written again for each transport.
bool write_pastes(const Options& options, const std::string& base, Corpus* corpus) {
    corpus->paste_files.clear();
    std::size_t next = 0;
    for (int item = 0; item < options.items; ++item) {
        std::string lists[3];
        for (int kind = 0; kind < 3; ++kind) {
            int count = kind == 0   ? options.main_pictures
                        : kind == 1 ? options.colour_pictures
                                    : options.desc_pictures;
            for (int j = 0; j < count; ++j) {
                if (j > 0) lists[kind] += ';';
                lists[kind] += base + corpus->pictures[next++].target;
            }
        }
        std::string names;
        for (int j = 0; j < options.colour_pictures; ++j) {
            if (j > 0) names += ';';
            names += percent_encoded(utf8(kColourNames[j % 8]));
        }
        std::string text = utf8(u8"宝贝 ") + std::to_string(item) + utf8(u8" 测试标题\n") +
                           lists[0] + "," + lists[1] + "," + lists[2] + "," + names +
                           ",https://item.taobao.com/item.htm?id=" + std::to_string(600000 + item) +
                           "\n";
        std::string name = std::to_string(item) + ".txt";
        if (!corpus->pastes.write(name, text)) return false;
        corpus->paste_files.push_back(corpus->pastes.file(name));
    }
    return true;
}

bool make_corpus(const Options& options, Corpus* corpus) {
    std::mt19937_64 random(20261217);
    std::normal_distribution<double> spread(0.0, 0.6);
    for (int item = 0; item < options.items; ++item) {
        const std::string folder = utf8(u8"宝贝-") + std::to_string(item) + utf8(u8"-测试标题/");
        struct Kind {
            const SizeModel& sizes;
            int count;
        };
        const Kind kinds[] = {{kMainSizes, options.main_pictures},
                              {kColourSizes, options.colour_pictures},
                              {kDescSizes, options.desc_pictures}};
        for (const Kind& kind : kinds) {
            for (int j = 1; j <= kind.count; ++j) {
                Picture p;
                double size = kind.sizes.median * std::exp(spread(random));
                p.size = std::clamp(static_cast<std::size_t>(size), kind.sizes.smallest,
                                    kind.sizes.largest);
                if (options.fixed_size > 0) p.size = options.fixed_size;
                if (options.largest_size > 0) {
                    p.size = std::uniform_int_distribution<std::size_t>(
                        options.smallest_size, options.largest_size)(random);
                }
                p.target = "/img/" + std::to_string(item) + "-" + kind.sizes.kind + "-" +
                           std::to_string(j) + ".jpg";
                if (&kind.sizes == &kMainSizes) {
                    p.saved_as = folder + utf8(u8"主图-") + std::to_string(j) + ".jpg";
                } else if (&kind.sizes == &kColourSizes) {
                    p.saved_as = folder + utf8(u8"颜色分类图-") + two_digits_below_ten(j) + "-" +
                                 utf8(kColourNames[(j - 1) % 8]) + ".jpg";
                } else {
                    p.saved_as = folder + utf8(u8"宝贝描述图-") + two_digits_below_ten(j) + ".jpg";
                }
                if (!corpus->served.write(p.target.substr(1), picture_bytes(p.size, random))) {
                    return false;
                }
                corpus->pictures.push_back(std::move(p));
            }
        }
    }
    return true;
}

void empty_folder(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

// Every picture is in its file with its size; with `compare`, also with its bytes.
// `path_of` says where a client put picture i.
template <typename PathOf>
bool check_output(const Corpus& corpus, PathOf path_of, bool compare, const char* client) {
    for (std::size_t i = 0; i < corpus.pictures.size(); ++i) {
        const Picture& p = corpus.pictures[i];
        std::string path = path_of(i);
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) != p.size || ec) {
            std::fprintf(stderr, "%s: wrong or missing file %s for %s\n", client, path.c_str(),
                         p.target.c_str());
            return false;
        }
        if (!compare) continue;
        std::string got, want;
        if (!read_file(path, &got) || !read_file(corpus.served.file(p.target.substr(1)), &want) ||
            got != want) {
            std::fprintf(stderr, "%s: %s differs from %s\n", client, path.c_str(),
                         p.target.c_str());
            return false;
        }
    }
    return true;
}

// The machine is shared, so the fastest round (the one least disturbed) is the figure.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

struct Figures {
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    int most_threads = 0;     // in the warm-up round
    double first_syn_ms = 0;  // from the start to the relay's first connection, best round
};

struct Client {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<std::string(std::size_t)> path_of;
    Figures figures;
};

struct Transport {
    std::string name;
    std::string base;
    bool tls;
};

// The environment of the program's TLS runs: connect() sent to the TLS server's port
// (--preload), and the same trust as curl's --cacert: the test authority alone, not the
// system's bundle as well (reading it costs the first connection about 60 ms).
std::vector<std::string> tls_env(const Options& options, const Transport& t, int tls_port,
                                 const std::string& work) {
    if (!t.tls) return {};
    return {"LD_PRELOAD=" + options.preload, "ZELVO_BENCH_TLS_PORT=" + std::to_string(tls_port),
            "SSL_CERT_FILE=" + test_certs().ca_cert, "SSL_CERT_DIR=" + work + "/no-authorities"};
}

// The three clients for one transport, all writing into `out`.
std::vector<Client> clients(const Options& options, const Corpus& corpus, const Transport& t,
                            const std::string& work, const std::string& out, int tls_port) {
    const TestCerts& certs = test_certs();
    std::string config = work + "/zelvo.conf", curl_config = work + "/curl.cfg",
                url_list = work + "/urls.txt";
    std::ofstream(config) << "http.ca_file = " << certs.ca_cert << "\n";
    std::ofstream curl_out(curl_config), wget_out(url_list);
    for (std::size_t i = 0; i < corpus.pictures.size(); ++i) {
        std::string url = t.base + corpus.pictures[i].target;
        curl_out << "url = \"" << url << "\"\noutput = \"" << out << "/" << i << ".jpg\"\n";
        wget_out << url << "\n";
    }
    curl_out.close();
    wget_out.close();

    const std::vector<std::string> redirected = tls_env(options, t, tls_port, work);
    // One picture at a time, like the other two clients here.
    std::vector<std::string> ours = {options.cli, "--jobs", "1", "--config", config, "--to", out};
    ours.insert(ours.end(), corpus.paste_files.begin(), corpus.paste_files.end());
    std::vector<std::string> curl = {options.curl, "--silent", "--show-error", "--fail",
                                     "--http1.1",  "--config", curl_config};
    std::vector<std::string> wget = {
        options.wget,         "--quiet", "--inet4-only", "--no-directories",
        "--directory-prefix", out,       "--input-file", url_list};
    if (t.tls) {
        curl.insert(curl.end(), {"--cacert", certs.ca_cert, "--connect-to",
                                 "localhost:443:127.0.0.1:" + std::to_string(tls_port)});
        wget.insert(wget.end(), {"--ca-certificate", certs.ca_cert});
    }
    return {
        {"zelvo",
         ours,
         redirected,
         [&corpus, out](std::size_t i) { return out + "/" + corpus.pictures[i].saved_as; },
         {}},
        {"curl",
         curl,
         {},
         [out](std::size_t i) { return out + "/" + std::to_string(i) + ".jpg"; },
         {}},
        {"wget",
         wget,
         redirected,
         [&corpus, out](std::size_t i) {
             const std::string& target = corpus.pictures[i].target;
             return out + target.substr(target.rfind('/'));
         },
         {}},
    };
}

// Runs the job `rounds` times for each client (plus one warm-up round that also compares
// every byte), taking turns so that drift affects all alike.
using MakeClients =
    std::function<std::vector<Client>(const std::string& work, const std::string& out)>;

// The threads are counted in the warm-up round only, where the looking costs no figure;
// with `relay`, each run's first connection through it is timed.
bool measure(int rounds, const Corpus& corpus, const Transport& t, const MakeClients& make,
             std::vector<Client>* out_clients, DelayRelay* relay = nullptr) {
    TempDir work("zelvo-bench-work");
    const std::string out = work.path() + "/out";
    std::filesystem::create_directories(out);
    std::vector<Client> all = make(work.path(), out);
    std::vector<std::vector<ChildRun>> runs(all.size());
    std::vector<std::vector<double>> syn_ms(all.size());
    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t c = 0; c < all.size(); ++c) {
            empty_folder(out);
            const std::string errors = work.file("errors.txt");
            if (relay != nullptr) relay->forget_accepts();
            ChildRun run = run_child(all[c].args, {all[c].env, errors, round == 0});
            if (!run.ok || !check_output(corpus, all[c].path_of, round == 0, all[c].name)) {
                std::string text;
                read_file(errors, &text);
                std::fprintf(stderr, "%s failed over %s:\n%.2000s\n", all[c].name, t.name.c_str(),
                             text.c_str());
                return false;
            }
            if (round == 0) all[c].figures.most_threads = run.most_threads;
            if (round > 0) runs[c].push_back(run);
            if (round > 0 && relay != nullptr && relay->first_accept() > 0) {
                syn_ms[c].push_back((relay->first_accept() - run.started) * 1e3);
            }
        }
    }
    for (std::size_t c = 0; c < all.size(); ++c) {
        std::vector<double> wall, cpu;
        for (const ChildRun& r : runs[c]) {
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
            all[c].figures.peak_kb = std::max(all[c].figures.peak_kb, r.peak_kb);
        }
        all[c].figures.wall = best(wall);
        all[c].figures.cpu = best(cpu);
        if (!syn_ms[c].empty()) all[c].figures.first_syn_ms = best(syn_ms[c]);
    }
    *out_clients = std::move(all);
    return true;
}

// The program's default download.streams: curl multiplexing at the program's concurrency
// (the latency table's widest curl row).
constexpr const char* kSameStreams = "100";
static_assert(kStreamsDefault == 100, "kSameStreams follows the default");

// The clients of the latency table for one transport: the program with several
// --jobs, curl one at a time and in parallel, aria2c with 8 downloads at once; with
// `h2` also the program's default over HTTP/2 and --http1.1, and curl multiplexing.
std::vector<Client> latency_clients(const Options& options, const Corpus& corpus,
                                    const Transport& t, const std::string& work,
                                    const std::string& out, int tls_port, bool h2 = false) {
    const TestCerts& certs = test_certs();
    std::string config = work + "/zelvo.conf", curl_config = work + "/curl.cfg",
                aria_list = work + "/aria2.txt";
    std::ofstream(config) << "http.ca_file = " << certs.ca_cert << "\n";
    std::ofstream curl_out(curl_config), aria_out(aria_list);
    for (std::size_t i = 0; i < corpus.pictures.size(); ++i) {
        std::string url = t.base + corpus.pictures[i].target;
        curl_out << "url = \"" << url << "\"\noutput = \"" << out << "/" << i << ".jpg\"\n";
        aria_out << url << "\n  out=" << i << ".jpg\n";
    }
    curl_out.close();
    aria_out.close();

    const std::vector<std::string> redirected = tls_env(options, t, tls_port, work);
    auto ours = [&](const char* jobs) {
        std::vector<std::string> args = {options.cli, "--config", config, "--to", out};
        if (jobs != nullptr) args.insert(args.begin() + 1, {"--jobs", jobs});
        args.insert(args.end(), corpus.paste_files.begin(), corpus.paste_files.end());
        return args;
    };
    std::vector<std::string> curl = {options.curl, "--silent", "--show-error", "--fail",
                                     "--http1.1",  "--config", curl_config};
    if (t.tls) {
        curl.insert(curl.end(), {"--cacert", certs.ca_cert, "--connect-to",
                                 "localhost:443:127.0.0.1:" + std::to_string(tls_port)});
    }
    std::vector<std::string> curl_parallel = curl;
    curl_parallel.insert(curl_parallel.end(), {"--parallel", "--parallel-max", "8"});
    std::vector<std::string> aria2c = {options.aria2c,
                                       "--quiet=true",
                                       "--disable-ipv6=true",
                                       "--max-concurrent-downloads=8",
                                       "--max-connection-per-server=1",
                                       "--split=1",
                                       "--allow-overwrite=true",
                                       "--auto-file-renaming=false",
                                       "--file-allocation=none",
                                       "--dir",
                                       out,
                                       "--input-file",
                                       aria_list};
    if (t.tls) aria2c.insert(aria2c.end(), {"--ca-certificate", certs.ca_cert});

    auto ours_path = [&corpus, out](std::size_t i) {
        return out + "/" + corpus.pictures[i].saved_as;
    };
    auto numbered = [out](std::size_t i) { return out + "/" + std::to_string(i) + ".jpg"; };
    if (h2) {
        std::vector<std::string> http11 = ours(nullptr);
        http11.insert(http11.begin() + 1, "--http1.1");
        auto curl_h2 = [&](const char* streams) {
            std::vector<std::string> args = curl;
            *std::find(args.begin(), args.end(), std::string("--http1.1")) = "--http2";
            args.insert(args.end(), {"--parallel", "--parallel-max", streams});
            return args;
        };
        return {
            {"zelvo (default, h2)", ours(nullptr), redirected, ours_path, {}},
            {"zelvo --http1.1", http11, redirected, ours_path, {}},
            {"curl --http2 -Z 8", curl_h2("8"), {}, numbered, {}},
            {"curl --http2 -Z 100", curl_h2("100"), {}, numbered, {}},
            {"curl --http1.1 -Z 8", curl_parallel, {}, numbered, {}},
            {"aria2c -j8", aria2c, redirected, numbered, {}},
        };
    }
    return {
        {"zelvo --jobs 1", ours("1"), redirected, ours_path, {}},
        {"zelvo --jobs 4", ours("4"), redirected, ours_path, {}},
        {"zelvo (default 6)", ours(nullptr), redirected, ours_path, {}},
        {"zelvo --jobs 8", ours("8"), redirected, ours_path, {}},
        {"curl", curl, {}, numbered, {}},
        {"curl --parallel-max 8", curl_parallel, {}, numbered, {}},
        {"aria2c -j8", aria2c, redirected, numbered, {}},
    };
}

// One row of the latency table; `ratio` against the row's own reference.
void print_latency_row(const Transport& t, const Client& c, double rate, double ratio) {
    const Figures& f = c.figures;
    std::printf("%-6s %-22s %8.3f %11.1f %8.1f %8.3f %7d %6.1f  %.2f\n", t.name.c_str(), c.name,
                f.wall, rate, double(f.peak_kb) / 1024.0, f.cpu, f.most_threads, f.first_syn_ms,
                ratio);
}

// The plain job of the latency table again through a relay that also holds every Nth
// answer back: one slow picture must not hold up the other transfers.
bool stall_rows(const Options& options, const Options& small, int plain_port, Corpus* corpus) {
    DelayRelay relay(plain_port, options.latency_ms, {options.stall_every, options.stall_ms});
    if (!relay.ok()) return false;
    const Transport t{"stall", "http://127.0.0.1:" + std::to_string(relay.port()), false};
    if (!write_pastes(small, t.base, corpus)) return false;
    const std::vector<std::string> names = {"zelvo --jobs 8", "curl --parallel-max 8",
                                            "aria2c -j8"};
    MakeClients make = [&](const std::string& work, const std::string& out) {
        std::vector<Client> picked;
        for (Client& c : latency_clients(options, *corpus, t, work, out, 0)) {
            if (std::find(names.begin(), names.end(), c.name) != names.end()) {
                picked.push_back(std::move(c));
            }
        }
        return picked;
    };
    std::vector<Client> measured;
    if (!measure(options.latency_rounds, *corpus, t, make, &measured, &relay)) return false;
    const double pictures = double(corpus->pictures.size());
    auto rate = [&](std::size_t c) { return pictures / measured[c].figures.wall; };
    for (std::size_t c = 0; c < measured.size(); ++c) {
        print_latency_row(t, measured[c], rate(c), rate(c) / rate(1));
    }
    const bool curl = rate(0) >= rate(1), aria = rate(0) >= rate(2);
    std::printf(
        "%-6s (plain, every %dth answer %d ms later) targets: --jobs 8 at least curl "
        "--parallel-max 8: %s (%.2fx);\n       at least aria2c -j8: %s (%.2fx)\n\n",
        t.name.c_str(), options.stall_every, options.stall_ms, curl ? "met" : "MISSED",
        rate(0) / rate(1), aria ? "met" : "MISSED", rate(0) / rate(2));
    return true;
}

// An nginx serving the corpus over TLS that also speaks HTTP/2, and how its rows name it.
NginxOptions h2_served(const Corpus& corpus) {
    NginxOptions served{test_certs().localhost, "", corpus.served.path()};
    served.http2 = true;
    return served;
}
const Transport kH2Transport{"h2", "https://localhost", true};

// The TLS job again from an nginx that also speaks HTTP/2: the program's default over one
// connection against curl multiplexing and the HTTP/1.1 clients.
bool h2_rows(const Options& options, const Options& small, Corpus* corpus) {
    NginxServer nginx(h2_served(*corpus));
    if (!nginx.ok()) return false;
    DelayRelay relay(nginx.port(), options.latency_ms);
    if (!relay.ok()) return false;
    const Transport& t = kH2Transport;
    if (!write_pastes(small, t.base, corpus)) return false;
    MakeClients make = [&](const std::string& work, const std::string& out) {
        return latency_clients(options, *corpus, t, work, out, relay.port(), true);
    };
    std::vector<Client> measured;
    if (!measure(options.latency_rounds, *corpus, t, make, &measured, &relay)) return false;
    const double pictures = double(corpus->pictures.size());
    auto rate = [&](std::size_t c) { return pictures / measured[c].figures.wall; };
    long peak_kb = 0;
    for (std::size_t c = 0; c < measured.size(); ++c) {
        print_latency_row(t, measured[c], rate(c), rate(c) / rate(4));
        if (c < 2) peak_kb = std::max(peak_kb, measured[c].figures.peak_kb);
    }
    const bool multiplexed = rate(0) >= rate(3), ahead = rate(0) >= 2.5 * rate(4);
    const double syn = measured[0].figures.first_syn_ms,
                 curl_syn = measured[3].figures.first_syn_ms;
    std::printf(
        "%-6s (x: curl --http1.1 -Z 8) targets: default at least curl --http2 -Z 100: %s "
        "(%.2fx);\n       at least 2.5x curl --http1.1 -Z 8: %s (%.2fx); peak memory under 64 "
        "MB: %s;\n       first SYN no later than curl --http2 -Z 100's: %s (%.1f ms vs %.1f "
        "ms)\n\n",
        t.name.c_str(), multiplexed ? "met" : "MISSED", rate(0) / rate(3), ahead ? "met" : "MISSED",
        rate(0) / rate(4), peak_kb < 64 * 1024 ? "met" : "MISSED",
        syn <= curl_syn ? "met" : "MISSED", syn, curl_syn);
    return true;
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The latency table's HTTP/2 job (nginx speaking h2 behind the delaying relay) served until
// standard input ends; each client of its rows is a script in `folder` that empties its
// own output folder and runs the client, so that other tools can time them in turns.
bool serve_h2(const Options& options) {
    Options small = options;
    small.items = options.latency_items;
    Corpus corpus;
    if (!make_corpus(small, &corpus)) return false;
    NginxServer nginx(h2_served(corpus));
    if (!nginx.ok()) return false;
    DelayRelay relay(nginx.port(), options.latency_ms);
    if (!relay.ok()) return false;
    const Transport& t = kH2Transport;
    if (!write_pastes(small, t.base, &corpus)) return false;
    const std::string& folder = options.serve_h2;
    std::filesystem::create_directories(folder);
    std::vector<Client> all =
        latency_clients(options, corpus, t, folder, folder + "/out", relay.port(), true);
    // The program's default again with as many streams as the widest curl row.
    Client wide = all.front();
    wide.name = "zelvo download.streams 100";
    for (std::string& arg : wide.args) {
        if (arg != folder + "/zelvo.conf") continue;
        arg = folder + "/zelvo-streams.conf";
        std::filesystem::copy_file(folder + "/zelvo.conf", arg,
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(arg, std::ios::app) << "download.streams = 100\n";
    }
    all.push_back(std::move(wide));
    for (std::size_t c = 0; c < all.size(); ++c) {
        const std::string out = folder + "/out" + std::to_string(c);
        std::string line = "rm -rf " + shell_quoted(out) + " && mkdir " + shell_quoted(out) +
                           " && cd " + shell_quoted(out) + " && exec env";
        for (const std::string& e : all[c].env) line += " " + shell_quoted(e);
        for (std::string arg : all[c].args) {
            // Every client wrote into the one folder "out": here each has its own.
            const std::size_t at = arg.find(folder + "/out");
            if (at != std::string::npos) arg.replace(at, folder.size() + 4, out);
            line += " " + shell_quoted(arg);
        }
        const std::string script = folder + "/client" + std::to_string(c) + ".sh";
        std::ofstream(script) << "#!/bin/sh\n# " << all[c].name << "\n" << line << "\n";
        std::printf("%s: %s\n", script.c_str(), all[c].name);
    }
    std::printf("%zu pictures, %d ms round trip; serving until standard input ends\n",
                corpus.pictures.size(), 2 * options.latency_ms);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return true;
}

// The whole run over a relay that delays each direction, so that the round trip is like a
// real network's: where fetching pictures in parallel pays.
bool latency_table(const Options& options) {
    Options small = options;
    small.items = options.latency_items;
    Corpus corpus;
    const TestCerts& certs = test_certs();
    if (!make_corpus(small, &corpus)) return false;
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.served.path()});
    NginxServer tls(NginxOptions{certs.localhost, "", corpus.served.path()});
    if (!plain.ok() || !tls.ok()) return false;
    DelayRelay plain_relay(plain.port(), options.latency_ms);
    DelayRelay tls_relay(tls.port(), options.latency_ms);
    if (!plain_relay.ok() || !tls_relay.ok()) return false;
    const std::vector<Transport> transports = {
        {"plain", "http://127.0.0.1:" + std::to_string(plain_relay.port()), false},
        {"TLS", "https://localhost", true},
    };
    std::printf(
        "Latency: %d items x (%d main, %d colour, %d description) = %zu pictures, %.1f MB, "
        "through a\nloopback relay adding %d ms each way (%d ms round trip); best of %d rounds "
        "after a warm-up.\n\n",
        small.items, small.main_pictures, small.colour_pictures, small.desc_pictures,
        corpus.pictures.size(), double(corpus.bytes()) / 1e6, options.latency_ms,
        2 * options.latency_ms, options.latency_rounds);
    std::printf("%-6s %-22s %8s %11s %8s %8s %7s %6s  %s\n", "conn", "client", "wall s",
                "pictures/s", "peak MB", "CPU s", "threads", "SYN ms", "x curl (pictures/s)");
    bool ok = true;
    for (const Transport& t : transports) {
        if (!write_pastes(small, t.base, &corpus)) return false;
        std::vector<Client> measured;
        MakeClients make = [&](const std::string& work, const std::string& out) {
            return latency_clients(options, corpus, t, work, out, tls_relay.port());
        };
        if (!measure(options.latency_rounds, corpus, t, make, &measured,
                     t.tls ? &tls_relay : &plain_relay)) {
            ok = false;
            continue;
        }
        const double pictures = double(corpus.pictures.size());
        auto rate = [&](std::size_t c) { return pictures / measured[c].figures.wall; };
        const double curl_rate = rate(4);
        long peak_kb = 0;
        for (std::size_t c = 0; c < measured.size(); ++c) {
            const Figures& f = measured[c].figures;
            print_latency_row(t, measured[c], rate(c), rate(c) / curl_rate);
            if (c < 4) peak_kb = std::max(peak_kb, f.peak_kb);
        }
        const bool jobs4 = rate(1) >= 3.5 * curl_rate;
        const bool jobs8 = rate(3) >= rate(5);
        const bool fallback = rate(2) > rate(6);
        const bool memory = peak_kb < 64 * 1024;
        std::printf(
            "%-6s targets: --jobs 4 at least 3.5x curl: %s (%.2fx); --jobs 8 at least curl "
            "--parallel-max 8: %s (%.2fx);\n       default ahead of aria2c -j8: %s (%.2fx); "
            "peak memory under 64 MB: %s\n\n",
            t.name.c_str(), jobs4 ? "met" : "MISSED", rate(1) / curl_rate, jobs8 ? "met" : "MISSED",
            rate(3) / rate(5), fallback ? "met" : "MISSED", rate(2) / rate(6),
            memory ? "met" : "MISSED");
    }
    ok = h2_rows(options, small, &corpus) && ok;
    if (options.stall_every > 0) ok = stall_rows(options, small, plain.port(), &corpus) && ok;
    return ok;
}

// HTTP/2 on loopback TLS without delay: the program over one multiplexed connection
// against its own HTTP/1.1 default (6 connections) and curl multiplexing as many streams
// as the program: what a stream costs beside a connection of its own.
bool h2_loopback_table(const Options& options) {
    Options job = options;
    job.items = options.h2_items;
    Corpus corpus;
    if (!make_corpus(job, &corpus)) return false;
    NginxServer nginx(h2_served(corpus));
    if (!nginx.ok()) return false;
    const Transport& t = kH2Transport;
    if (!write_pastes(job, t.base, &corpus)) return false;
    const std::vector<std::string> names = {"zelvo (default, h2)", "zelvo --http1.1",
                                            std::string("curl --http2 -Z ") + kSameStreams};
    MakeClients make = [&](const std::string& work, const std::string& out) {
        std::vector<Client> picked;
        for (const std::string& name : names) {
            for (Client& c : latency_clients(options, corpus, t, work, out, nginx.port(), true)) {
                if (c.name == name) picked.push_back(std::move(c));
            }
        }
        return picked;
    };
    std::printf(
        "HTTP/2 on loopback: %d items = %zu pictures, %.1f MB, from an nginx speaking h2 over "
        "TLS, no delay;\nbest of %d rounds after a warm-up.\n\n",
        job.items, corpus.pictures.size(), double(corpus.bytes()) / 1e6, options.h2_rounds);
    std::vector<Client> measured;
    if (!measure(options.h2_rounds, corpus, t, make, &measured)) return false;
    const double pictures = double(corpus.pictures.size());
    auto rate = [&](std::size_t c) { return pictures / measured[c].figures.wall; };
    std::printf("%-6s %-22s %8s %11s %8s %8s\n", "conn", "client", "wall s", "pictures/s",
                "peak MB", "CPU s");
    long peak_kb = 0;
    for (std::size_t c = 0; c < measured.size(); ++c) {
        const Figures& f = measured[c].figures;
        std::printf("%-6s %-22s %8.3f %11.1f %8.1f %8.3f\n", t.name.c_str(), measured[c].name,
                    f.wall, rate(c), double(f.peak_kb) / 1024.0, f.cpu);
        if (c < 2) peak_kb = std::max(peak_kb, f.peak_kb);
    }
    const bool curl = rate(0) >= rate(2), http11 = rate(0) >= 0.95 * rate(1);
    std::printf(
        "%-6s targets: h2 at least curl --http2 -Z %s: %s (%.2fx); at least 0.95x --http1.1: "
        "%s (%.2fx);\n       peak memory under 64 MB: %s\n\n",
        t.name.c_str(), kSameStreams, curl ? "met" : "MISSED", rate(0) / rate(2),
        http11 ? "met" : "MISSED", rate(0) / rate(1), peak_kb < 64 * 1024 ? "met" : "MISSED");
    return true;
}

// HTTP/2 with a slow disk: the program's default saving 6 MB pictures over one session of
// 100 streams while every large write is held. What waits for the disk must stay within
// the session's budget, not grow with the streams.
bool slow_disk_table(const Options& options) {
    Options job = options;
    job.items = options.slow_items;
    job.fixed_size = 6 * 1024 * 1024;
    Corpus corpus;
    if (!make_corpus(job, &corpus)) return false;
    NginxServer nginx(h2_served(corpus));
    if (!nginx.ok()) return false;
    const Transport& t = kH2Transport;
    if (!write_pastes(job, t.base, &corpus)) return false;
    std::printf(
        "Slow disk: %d items = %zu pictures of 6 MB, %.1f MB, from an nginx speaking h2 over "
        "TLS on loopback;\nthe program's default (%s streams), each write of 16 KB or more to a "
        "file held; one round after a warm-up.\n\n",
        job.items, corpus.pictures.size(), double(corpus.bytes()) / 1e6, kSameStreams);
    std::printf("%-6s %-22s %8s %8s %8s %8s\n", "conn", "write held", "wall s", "MB/s", "peak MB",
                "CPU s");
    bool memory = true;
    for (int delay_ms : options.slow_write_ms) {
        MakeClients make = [&](const std::string& work, const std::string& out) {
            std::vector<Client> picked;
            for (Client& c : latency_clients(options, corpus, t, work, out, nginx.port(), true)) {
                if (std::string(c.name) != "zelvo (default, h2)") continue;
                for (std::string& variable : c.env) {
                    if (variable.starts_with("LD_PRELOAD=")) variable += " " + options.slow_write;
                }
                c.env.push_back("ZELVO_BENCH_WRITE_DELAY_MS=" + std::to_string(delay_ms));
                picked.push_back(std::move(c));
            }
            return picked;
        };
        std::vector<Client> measured;
        if (!measure(1, corpus, t, make, &measured)) return false;
        const Figures& f = measured[0].figures;
        const std::string held = std::to_string(delay_ms) + " ms";
        std::printf("%-6s %-22s %8.3f %8.1f %8.1f %8.3f\n", t.name.c_str(), held.c_str(), f.wall,
                    double(corpus.bytes()) / 1e6 / f.wall, double(f.peak_kb) / 1024.0, f.cpu);
        memory = memory && f.peak_kb < 64 * 1024;
    }
    std::printf("%-6s targets: peak memory under 64 MB with the disk held: %s\n\n", t.name.c_str(),
                memory ? "met" : "MISSED");
    return true;
}

// The first table's program at several --jobs and curl, on loopback without delay.
std::vector<Client> large_list_clients(const Options& options, const Corpus& corpus,
                                       const Transport& t, const std::string& work,
                                       const std::string& out) {
    std::vector<Client> first = clients(options, corpus, t, work, out, 0);
    struct Jobs {
        const char* name;
        const char* value;
    };
    std::vector<Client> picked;
    for (const Jobs& jobs : {Jobs{"zelvo --jobs 1", "1"}, Jobs{"zelvo --jobs 6", "6"},
                             Jobs{"zelvo --jobs 16", "16"}}) {
        Client c = first[0];
        c.name = jobs.name;
        c.args[2] = jobs.value;  // after {cli, "--jobs"}
        picked.push_back(std::move(c));
    }
    picked.push_back(first[1]);  // curl
    return picked;
}

// Many small pictures from nginx on loopback: the cost of each picture to the program
// itself, which must not grow with the run's length or with the number of transfers.
bool large_list_table(const Options& options) {
    Options large = options;
    large.items = options.large_items;
    large.main_pictures = large.colour_pictures = large.desc_pictures = 12;
    large.fixed_size = static_cast<std::size_t>(options.large_size);
    Corpus corpus;
    if (!make_corpus(large, &corpus)) return false;
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.served.path()});
    if (!plain.ok()) return false;
    const Transport t{"plain", "http://127.0.0.1:" + std::to_string(plain.port()), false};
    if (!write_pastes(large, t.base, &corpus)) return false;
    std::printf(
        "Large list: %d items x 36 pictures = %zu pictures of %d bytes from nginx on loopback; "
        "best of %d\nround(s) after a warm-up.\n\n",
        large.items, corpus.pictures.size(), options.large_size, options.large_rounds);
    std::vector<Client> measured;
    MakeClients make = [&](const std::string& work, const std::string& out) {
        return large_list_clients(options, corpus, t, work, out);
    };
    if (!measure(options.large_rounds, corpus, t, make, &measured)) return false;
    std::printf("%-6s %-16s %8s %11s %8s %8s\n", "conn", "client", "wall s", "pictures/s",
                "peak MB", "CPU s");
    for (const Client& c : measured) {
        const Figures& f = c.figures;
        std::printf("%-6s %-16s %8.3f %11.1f %8.1f %8.3f\n", t.name.c_str(), c.name, f.wall,
                    double(corpus.pictures.size()) / f.wall, double(f.peak_kb) / 1024.0, f.cpu);
    }
    const double one = measured[0].figures.wall;
    const bool sixteen = measured[2].figures.wall <= one;
    std::printf("%-6s target: --jobs 16 never slower than --jobs 1: %s (%.2fx the time)\n\n",
                t.name.c_str(), sixteen ? "met" : "MISSED", measured[2].figures.wall / one);
    return true;
}

// Many small pictures over plain http on loopback, the program at its default settings
// against curl with 50 transfers at once: what the default costs in time, CPU and threads
// where no stream is multiplexed.
bool small_pictures_table(const Options& options) {
    Options small = options;
    small.items = options.small_items;
    small.main_pictures = small.colour_pictures = small.desc_pictures = 12;
    small.smallest_size = 5000;
    small.largest_size = 20000;
    Corpus corpus;
    if (!make_corpus(small, &corpus)) return false;
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.served.path()});
    if (!plain.ok()) return false;
    const Transport t{"plain", "http://127.0.0.1:" + std::to_string(plain.port()), false};
    if (!write_pastes(small, t.base, &corpus)) return false;
    std::printf(
        "Small pictures: %d items x 36 pictures = %zu pictures of 5-20 KB, %.1f MB, from nginx "
        "on loopback;\nbest of %d rounds after a warm-up (threads: the most seen at once in the "
        "warm-up).\n\n",
        small.items, corpus.pictures.size(), double(corpus.bytes()) / 1e6, options.small_rounds);
    MakeClients make = [&](const std::string& work, const std::string& out) {
        std::vector<Client> first = clients(options, corpus, t, work, out, 0);
        Client ours = first[0], curl = first[1];
        ours.name = "zelvo (default)";
        ours.args.erase(ours.args.begin() + 1, ours.args.begin() + 3);  // {"--jobs", "1"}
        curl.name = "curl -Z 50";
        curl.args.insert(curl.args.end(), {"--parallel", "--parallel-max", "50"});
        return std::vector<Client>{ours, curl};
    };
    std::vector<Client> measured;
    if (!measure(options.small_rounds, corpus, t, make, &measured)) return false;
    std::printf("%-6s %-16s %8s %11s %8s %8s %7s  %s\n", "conn", "client", "wall s", "pictures/s",
                "peak MB", "CPU s", "threads", "curl/this (time)");
    const Figures& ours = measured[0].figures;
    for (const Client& c : measured) {
        const Figures& f = c.figures;
        std::printf("%-6s %-16s %8.3f %11.1f %8.1f %8.3f %7d  %.2f\n", t.name.c_str(), c.name,
                    f.wall, double(corpus.pictures.size()) / f.wall, double(f.peak_kb) / 1024.0,
                    f.cpu, f.most_threads, measured[1].figures.wall / f.wall);
    }
    const Figures& curl = measured[1].figures;
    // The front end's main thread, the worker, the transfers of the default 6 connections,
    // and a few more (the trust store's reader, a sanitizer's).
    const int threads_allowed = 6 + 4;
    std::printf(
        "%-6s targets: default at least curl -Z 50: %s (%.2fx); CPU per picture at most 1.5x "
        "curl's: %s (%.2fx);\n       threads at most connections + a few (%d): %s (%d); peak "
        "memory under 64 MB: %s\n\n",
        t.name.c_str(), ours.wall <= curl.wall ? "met" : "MISSED", curl.wall / ours.wall,
        ours.cpu <= 1.5 * curl.cpu ? "met" : "MISSED", ours.cpu / curl.cpu, threads_allowed,
        ours.most_threads <= threads_allowed ? "met" : "MISSED", ours.most_threads,
        ours.peak_kb < 64 * 1024 ? "met" : "MISSED");
    return true;
}

// The window doing the run that the headless front end does, both at their default
// settings (parallel transfers included), plain loopback, taking turns: what the window
// itself costs. The window's process also starts Qt and builds the window (a fixed cost
// of its own), so its run alone is timed too: from the start button to the run's end,
// as zelvo_bench_window_run measures it inside (ZELVO_BENCH_TIMES). With latency_ms, the
// transfers go through a relay delaying each direction that much.
bool window_table(const Options& options, int latency_ms) {
    Options job = options;
    job.items = options.window_items;
    job.colour_pictures = options.window_colour_pictures;
    Corpus corpus;
    if (!make_corpus(job, &corpus)) return false;
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.served.path()});
    if (!plain.ok()) return false;
    std::optional<DelayRelay> relay;
    if (latency_ms > 0 && !relay.emplace(plain.port(), latency_ms).ok()) return false;
    const int port = relay ? relay->port() : plain.port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    if (!write_pastes(job, base, &corpus)) return false;

    TempDir work("zelvo-bench-window");
    const std::string out = work.path() + "/out", config = work.file("zelvo.conf"),
                      times = work.file("times.txt"), errors = work.file("errors.txt");
    std::filesystem::create_directories(out);
    std::ofstream(config) << "# the built-in settings\n";
    struct Row {
        const char* name;
        std::vector<std::string> args, env;
        std::vector<double> wall, cpu, run_wall, run_cpu;
        long peak_kb = 0;
    };
    auto args = [&](const std::string& program) {
        std::vector<std::string> args = {program, "--config", config, "--to", out};
        args.insert(args.end(), corpus.paste_files.begin(), corpus.paste_files.end());
        return args;
    };
    Row rows[] = {{"zelvo-cli", args(options.cli), {}, {}, {}, {}, {}},
                  {"window (offscreen)",
                   args(options.window),
                   {"QT_QPA_PLATFORM=offscreen", "ZELVO_BENCH_TIMES=" + times},
                   {},
                   {},
                   {},
                   {}}};
    auto saved = [&](std::size_t i) { return out + "/" + corpus.pictures[i].saved_as; };
    for (int round = 0; round <= options.window_rounds; ++round) {
        for (Row& row : rows) {
            empty_folder(out);
            std::filesystem::remove(times);
            ChildRun run = run_child(row.args, {row.env, errors});
            if (!run.ok || !check_output(corpus, saved, round == 0, row.name)) {
                std::string text;
                read_file(errors, &text);
                std::fprintf(stderr, "%s failed:\n%.2000s\n", row.name, text.c_str());
                return false;
            }
            if (round == 0) continue;
            double run_wall = run.wall, run_cpu = run.cpu;
            std::ifstream measured(times);
            if (&row != &rows[0] && !(measured >> run_wall >> run_cpu)) {
                std::fprintf(stderr, "%s wrote no times into %s\n", row.name, times.c_str());
                return false;
            }
            row.wall.push_back(run.wall);
            row.cpu.push_back(run.cpu);
            row.run_wall.push_back(run_wall);
            row.run_cpu.push_back(run_cpu);
            row.peak_kb = std::max(row.peak_kb, run.peak_kb);
        }
    }
    std::printf(
        "Window: %d items x (%d main, %d colour, %d description) = %zu pictures, %.1f MB, from "
        "nginx\non loopback%s, default settings;\nthe main window offscreen beside zelvo-cli, "
        "taking turns; best of %d rounds after a warm-up.\n\"run\": the window's run alone, "
        "from the start button to its end (zelvo-cli: the whole process).\n\n",
        job.items, job.main_pictures, job.colour_pictures, job.desc_pictures,
        corpus.pictures.size(), double(corpus.bytes()) / 1e6,
        latency_ms > 0
            ? (" through a relay adding " + std::to_string(latency_ms) + " ms each way").c_str()
            : "",
        options.window_rounds);
    std::printf("%-20s %8s %8s %10s %10s %8s\n", "client", "wall s", "CPU s", "run wall s",
                "run CPU s", "peak MB");
    for (const Row& row : rows) {
        std::printf("%-20s %8.3f %8.3f %10.3f %10.3f %8.1f\n", row.name, best(row.wall),
                    best(row.cpu), best(row.run_wall), best(row.run_cpu),
                    double(row.peak_kb) / 1024.0);
    }
    const double wall = best(rows[1].run_wall) / best(rows[0].wall);
    const double cpu = best(rows[1].run_cpu) / best(rows[0].cpu);
    std::printf(
        "targets (the run): window wall time within 5%% of zelvo-cli's: %s (%+.1f%%); window "
        "CPU within 1.5x: %s (%.2fx)\n       whole process: wall %+.1f%%, CPU %.2fx\n\n",
        wall <= 1.05 ? "met" : "MISSED", (wall - 1.0) * 100.0, cpu <= 1.5 ? "met" : "MISSED", cpu,
        (best(rows[1].wall) / best(rows[0].wall) - 1.0) * 100.0,
        best(rows[1].cpu) / best(rows[0].cpu));
    return true;
}

bool parse_options(int argc, char** argv, Options* options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--items")
            options->items = std::atoi(value.c_str());
        else if (flag == "--rounds")
            options->rounds = std::atoi(value.c_str());
        else if (flag == "--cli")
            options->cli = value;
        else if (flag == "--preload")
            options->preload = value;
        else if (flag == "--curl")
            options->curl = value;
        else if (flag == "--wget")
            options->wget = value;
        else if (flag == "--aria2c")
            options->aria2c = value;
        else if (flag == "--latency-items")
            options->latency_items = std::atoi(value.c_str());
        else if (flag == "--latency-ms")
            options->latency_ms = std::atoi(value.c_str());
        else if (flag == "--latency-rounds")
            options->latency_rounds = std::atoi(value.c_str());
        else if (flag == "--stall-every")
            options->stall_every = std::atoi(value.c_str());
        else if (flag == "--stall-ms")
            options->stall_ms = std::atoi(value.c_str());
        else if (flag == "--large-items")
            options->large_items = std::atoi(value.c_str());
        else if (flag == "--large-rounds")
            options->large_rounds = std::atoi(value.c_str());
        else if (flag == "--small-items")
            options->small_items = std::atoi(value.c_str());
        else if (flag == "--small-rounds")
            options->small_rounds = std::atoi(value.c_str());
        else if (flag == "--window")
            options->window = value;
        else if (flag == "--window-items")
            options->window_items = std::atoi(value.c_str());
        else if (flag == "--window-latency-ms")
            options->window_latency_ms = std::atoi(value.c_str());
        else if (flag == "--window-rounds")
            options->window_rounds = std::atoi(value.c_str());
        else if (flag == "--h2-items")
            options->h2_items = std::atoi(value.c_str());
        else if (flag == "--h2-rounds")
            options->h2_rounds = std::atoi(value.c_str());
        else if (flag == "--serve-h2")
            options->serve_h2 = value;
        else if (flag == "--slow-write")
            options->slow_write = value;
        else if (flag == "--slow-items")
            options->slow_items = std::atoi(value.c_str());
        else if (flag == "--slow-write-ms")
            options->slow_write_ms = {std::atoi(value.c_str())};
        else
            return false;
    }
    return argc % 2 == 1 && options->items > 0 && options->rounds > 0 && !options->cli.empty() &&
           !options->preload.empty() && options->latency_items >= 0 && options->latency_ms >= 0 &&
           options->latency_rounds > 0 && options->stall_every >= 0 && options->stall_ms >= 0 &&
           options->large_items >= 0 && options->large_rounds > 0 && options->small_items >= 0 &&
           options->small_rounds > 0 && options->window_items >= 0 && options->window_rounds > 0 &&
           options->h2_items >= 0 && options->h2_rounds > 0 && options->slow_items >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s --cli PATH --preload PATH [--items N] [--rounds N] [--curl PATH] "
                     "[--wget PATH]\n  [--aria2c PATH] [--latency-items N] [--latency-ms N] "
                     "[--latency-rounds N] [--stall-every N]\n  [--stall-ms N] [--large-items N] "
                     "[--large-rounds N]\n  [--small-items N] [--small-rounds N] [--window PATH] "
                     "[--window-items N] [--window-rounds N]\n"
                     "  [--window-latency-ms N]\n"
                     "  [--h2-items N] [--h2-rounds N] [--serve-h2 FOLDER]\n"
                     "  [--slow-write PATH] [--slow-items N] [--slow-write-ms N]\n",
                     argv[0]);
        return 2;
    }
    if (!options.serve_h2.empty()) return serve_h2(options) ? 0 : 1;
    Corpus corpus;
    const TestCerts& certs = test_certs();
    if (!certs.ok || !make_corpus(options, &corpus)) {
        std::fprintf(stderr, "cannot prepare the corpus: %s\n", certs.error.c_str());
        return 1;
    }
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.served.path()});
    NginxServer tls(NginxOptions{certs.localhost, "", corpus.served.path()});
    if (!plain.ok() || !tls.ok()) {
        std::fprintf(stderr, "nginx did not start:\n%s%s\n", plain.error().c_str(),
                     tls.error().c_str());
        return 1;
    }
    const std::vector<Transport> transports = {
        {"plain", "http://127.0.0.1:" + std::to_string(plain.port()), false},
        {"TLS", "https://localhost", true},
    };

    std::printf(
        "Whole run: %d items x (%d main, %d colour, %d description) = %zu pictures, "
        "%.1f MB,\nfrom nginx on loopback; each client is one process fetching every "
        "picture in turn into a file;\nbest of %d rounds after a warm-up round; peak memory is the "
        "largest seen.\n\n",
        options.items, options.main_pictures, options.colour_pictures, options.desc_pictures,
        corpus.pictures.size(), double(corpus.bytes()) / 1e6, options.rounds);
    std::printf("%-6s %-6s %8s %11s %8s %8s %8s  %s\n", "conn", "client", "wall s", "pictures/s",
                "MB/s", "CPU s", "peak MB", "zelvo/this (pictures/s)");
    bool all_ok = true, targets_met = true;
    for (const Transport& t : transports) {
        if (!write_pastes(options, t.base, &corpus)) return 1;
        std::vector<Client> measured;
        MakeClients make = [&](const std::string& work, const std::string& out) {
            return clients(options, corpus, t, work, out, tls.port());
        };
        if (!measure(options.rounds, corpus, t, make, &measured)) {
            all_ok = false;
            continue;
        }
        const Figures& ours = measured[0].figures;
        for (const Client& c : measured) {
            const Figures& f = c.figures;
            double pictures_per_second = double(corpus.pictures.size()) / f.wall;
            char ratio[64] = "";
            if (&c != &measured[0]) std::snprintf(ratio, sizeof ratio, "%.2f", f.wall / ours.wall);
            std::printf("%-6s %-6s %8.3f %11.1f %8.1f %8.3f %8.1f  %s\n", t.name.c_str(), c.name,
                        f.wall, pictures_per_second, double(corpus.bytes()) / 1e6 / f.wall, f.cpu,
                        double(f.peak_kb) / 1024.0, ratio);
        }
        const Figures& curl = measured[1].figures;
        bool speed = ours.wall <= curl.wall;
        bool memory = ours.peak_kb < 64 * 1024;
        std::printf("%-6s targets: pictures/s at least curl's: %s; peak memory under 64 MB: %s\n\n",
                    t.name.c_str(), speed ? "met" : "MISSED", memory ? "met" : "MISSED");
        targets_met = targets_met && speed && memory;
    }
    if (!targets_met) std::printf("Some target was missed.\n");
    if (!options.window.empty() && options.window_items > 0) {
        const bool both = options.window_latency_ms > 0;
        if (!window_table(options, 0) ||
            (both && !window_table(options, options.window_latency_ms))) {
            std::fprintf(stderr, "the window table could not be made\n");
            all_ok = false;
        }
    }
    if (options.latency_items > 0 && !latency_table(options)) {
        std::fprintf(stderr, "the latency table could not be made\n");
        all_ok = false;
    }
    if (options.h2_items > 0 && !h2_loopback_table(options)) {
        std::fprintf(stderr, "the HTTP/2 loopback table could not be made\n");
        all_ok = false;
    }
    if (options.slow_items > 0 && !options.slow_write.empty() && !slow_disk_table(options)) {
        std::fprintf(stderr, "the slow-disk table could not be made\n");
        all_ok = false;
    }
    if (options.small_items > 0 && !small_pictures_table(options)) {
        std::fprintf(stderr, "the small-pictures table could not be made\n");
        all_ok = false;
    }
    if (options.large_items > 0 && !large_list_table(options)) {
        std::fprintf(stderr, "the large-list table could not be made\n");
        all_ok = false;
    }
    return all_ok ? 0 : 1;
}
