// Sequential picture downloads over one kept-alive connection, against nginx on loopback:
// the program's client (http_download) and curl, each as one process fetching the same
// list of addresses into files, plain and TLS. Both sides pay their process start, so the
// figures compare the same job. Prints wall time, pictures/s, MB/s, CPU time, peak memory
// and the ratio ours/curl; every file written is checked against the corpus.
//
//   zelvo_bench_http [--pictures N] [--rounds N] [--big-repeats N] [--curl PATH]
//   zelvo_bench_http --fetch LIST [--ca FILE] [--connect-to HOST:PORT:TARGET:TPORT]
// The second form is the measured child: it downloads every "url<TAB>path" line of LIST.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

using namespace test_support;

namespace {

constexpr std::size_t kSmallest = 20 * 1024;
constexpr std::size_t kLargest = 2 * 1024 * 1024;
constexpr std::size_t kBig = 10 * 1000 * 1000;  // below the client's 10485760-byte ceiling

struct Options {
    int pictures = 300;
    int rounds = 5;
    int big_repeats = 10;
    std::string curl = "curl";
};

std::string picture(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    static const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";  // every size here is larger
    std::memcpy(bytes.data(), header, sizeof header - 1);
    return bytes;
}

// One download job: where each file comes from (path under the server root) and its size.
struct Job {
    std::string name;
    std::vector<std::string> targets;
    std::vector<std::size_t> sizes;
    long long bytes() const {
        long long total = 0;
        for (auto s : sizes) total += static_cast<long long>(s);
        return total;
    }
};

struct Corpus {
    TempDir folder{"zelvo-bench-corpus"};
    Job small, big;
};

// Several hundred pictures of 20 KB to 2 MB (sizes spread evenly on a log scale) and one of
// 10 MB, fetched big_repeats times.
bool make_corpus(const Options& options, Corpus* corpus) {
    std::mt19937 random(20240601);
    std::uniform_real_distribution<double> scale(std::log(double(kSmallest)),
                                                 std::log(double(kLargest)));
    corpus->small.name = std::to_string(options.pictures) + " pictures";
    for (int i = 0; i < options.pictures; ++i) {
        auto size = static_cast<std::size_t>(std::exp(scale(random)));
        std::string name = "p/" + std::to_string(i) + ".jpg";
        if (!corpus->folder.write(name, picture(size, static_cast<unsigned>(i)))) return false;
        corpus->small.targets.push_back("/" + name);
        corpus->small.sizes.push_back(size);
    }
    corpus->big.name = "10 MB x" + std::to_string(options.big_repeats);
    if (!corpus->folder.write("big/10m.jpg", picture(kBig, 99))) return false;
    for (int i = 0; i < options.big_repeats; ++i) {
        corpus->big.targets.push_back("/big/10m.jpg");
        corpus->big.sizes.push_back(kBig);
    }
    return true;
}

struct Transport {
    std::string name;
    std::string base;               // "http://127.0.0.1:port" or "https://localhost"
    std::vector<std::string> ours;  // extra arguments for the --fetch child
    std::vector<std::string> curl;  // extra arguments for curl
};

// Every file of the job exists with its size; with `compare`, also its bytes.
bool check_output(const Job& job, const std::string& out, const std::string& root, bool compare) {
    for (std::size_t i = 0; i < job.targets.size(); ++i) {
        std::string path = out + "/" + std::to_string(i) + ".jpg";
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) != job.sizes[i] || ec) {
            std::fprintf(stderr, "wrong or missing file %s for %s\n", path.c_str(),
                         job.targets[i].c_str());
            return false;
        }
        if (!compare) continue;
        std::string got, want;
        if (!read_file(path, &got) || !read_file(root + job.targets[i], &want) || got != want) {
            std::fprintf(stderr, "%s differs from %s\n", path.c_str(), job.targets[i].c_str());
            return false;
        }
    }
    return true;
}

void empty_folder(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

// The machine is shared, so the fastest round (the one least disturbed) is the figure.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

struct Figures {
    double wall, cpu;
    long peak_kb;
};

// Runs the job `rounds` times for both clients (plus one warm-up each), taking turns so
// that drift affects both alike; false when a run failed or wrote a wrong file.
bool measure(const Options& options, const Job& job, const Transport& transport,
             const std::string& root, const std::string& self, Figures* ours, Figures* curl) {
    TempDir out("zelvo-bench-out");
    std::string list = out.file("list.txt"), config = out.file("curl.cfg");
    std::string files = out.path() + "/files";
    std::ofstream list_out(list), config_out(config);
    for (std::size_t i = 0; i < job.targets.size(); ++i) {
        std::string url = transport.base + job.targets[i];
        std::string path = files + "/" + std::to_string(i) + ".jpg";
        list_out << url << '\t' << path << '\n';
        config_out << "url = \"" << url << "\"\noutput = \"" << path << "\"\n";
    }
    list_out.close();
    config_out.close();
    std::filesystem::create_directories(files);

    std::vector<std::string> ours_args = {self, "--fetch", list};
    ours_args.insert(ours_args.end(), transport.ours.begin(), transport.ours.end());
    std::vector<std::string> curl_args = {options.curl, "--silent", "--show-error", "--fail",
                                          "--http1.1",  "--config", config};
    curl_args.insert(curl_args.end(), transport.curl.begin(), transport.curl.end());

    std::map<int, std::vector<ChildRun>> runs;  // 0 ours, 1 curl
    for (int round = 0; round <= options.rounds; ++round) {
        for (int who = 0; who < 2; ++who) {
            empty_folder(files);
            ChildRun run = run_child(who == 0 ? ours_args : curl_args);
            if (!run.ok || !check_output(job, files, root, round == 0)) {
                std::fprintf(stderr, "%s failed on %s over %s\n", who == 0 ? "zelvo" : "curl",
                             job.name.c_str(), transport.name.c_str());
                return false;
            }
            if (round > 0) runs[who].push_back(run);  // round 0 warms the caches
        }
    }
    for (int who = 0; who < 2; ++who) {
        std::vector<double> wall, cpu;
        long peak = 0;
        for (const ChildRun& r : runs[who]) {
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
            peak = std::max(peak, r.peak_kb);
        }
        (who == 0 ? *ours : *curl) = Figures{best(wall), best(cpu), peak};
    }
    return true;
}

void print_row(const Transport& t, const Job& job, const char* client, const Figures& f,
               const char* ratio) {
    double mb = double(job.bytes()) / 1e6;
    std::printf("%-6s %-15s %-6s %8.3f %10.1f %9.1f %8.3f %9.1f  %s\n", t.name.c_str(),
                job.name.c_str(), client, f.wall, double(job.targets.size()) / f.wall, mb / f.wall,
                f.cpu, double(f.peak_kb) / 1024.0, ratio);
}

// The measured child: downloads every line of the list, one after the other, over the
// client's keep-alive pool.
int fetch(int argc, char** argv) {
    std::string list;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--fetch") {
            list = value;
        } else if (flag == "--ca") {
            http_set_ca_file(value);
        } else if (flag == "--connect-to") {  // host:port:target:tport
            char host[256], target[256];
            int port, tport;
            if (std::sscanf(value.c_str(), "%255[^:]:%d:%255[^:]:%d", host, &port, target,
                            &tport) != 4)
                return 2;
            http_set_connect_to(host, port, target, tport);
        }
    }
    http_client_init();
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.find('\t');
        DownloadResultPtr r =
            http_download(line.substr(0, tab), ConnectionMode::KeepAlive, line.substr(tab + 1));
        if (!r->ok) {
            std::fprintf(stderr, "%s: %s\n", line.substr(0, tab).c_str(), r->errorText.c_str());
            return 1;
        }
    }
    return 0;
}

bool parse_options(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (flag == "--pictures")
            options->pictures = std::atoi(value.c_str());
        else if (flag == "--rounds")
            options->rounds = std::atoi(value.c_str());
        else if (flag == "--big-repeats")
            options->big_repeats = std::atoi(value.c_str());
        else if (flag == "--curl")
            options->curl = value;
        else
            return false;
    }
    return options->pictures > 0 && options->rounds > 0 && options->big_repeats > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--fetch") == 0) return fetch(argc, argv);
    Options options;
    if (!parse_options(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s [--pictures N] [--rounds N] [--big-repeats N] [--curl PATH]\n",
                     argv[0]);
        return 2;
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    Corpus corpus;
    const TestCerts& certs = test_certs();
    if (!certs.ok || !make_corpus(options, &corpus)) {
        std::fprintf(stderr, "cannot prepare the corpus: %s\n", certs.error.c_str());
        return 1;
    }
    NginxServer plain(NginxOptions{std::nullopt, "", corpus.folder.path()});
    NginxServer tls(NginxOptions{certs.localhost, "", corpus.folder.path()});
    if (!plain.ok() || !tls.ok()) {
        std::fprintf(stderr, "nginx did not start:\n%s%s\n", plain.error().c_str(),
                     tls.error().c_str());
        return 1;
    }
    std::string connect_to = "localhost:443:127.0.0.1:" + std::to_string(tls.port());
    std::vector<Transport> transports = {
        {"plain", "http://127.0.0.1:" + std::to_string(plain.port()), {}, {}},
        {"TLS",
         "https://localhost",
         {"--ca", certs.ca_cert, "--connect-to", connect_to},
         {"--cacert", certs.ca_cert, "--connect-to", connect_to}},
    };

    std::printf(
        "Sequential downloads over keep-alive from nginx on loopback; best of %d "
        "rounds after a warm-up;\neach client is one process writing every picture to "
        "a file. Small: %.1f MB in %d pictures.\n\n",
        options.rounds, double(corpus.small.bytes()) / 1e6, options.pictures);
    std::printf("%-6s %-15s %-6s %8s %10s %9s %8s %9s  %s\n", "conn", "job", "client", "wall s",
                "pictures/s", "MB/s", "CPU s", "peak MB", "ratio ours/curl");
    bool all_ok = true;
    for (const Transport& t : transports) {
        for (const Job* job : {&corpus.small, &corpus.big}) {
            Figures ours{}, curl{};
            if (!measure(options, *job, t, corpus.folder.path(), self, &ours, &curl)) {
                all_ok = false;
                continue;
            }
            double target = job == &corpus.small ? 1.0 : 0.9;
            double ratio = curl.wall / ours.wall;  // same bytes, so throughput ratio
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (target >= %.1f%s)", ratio, target,
                          ratio >= target ? "" : ", MISSED");
            print_row(t, *job, "zelvo", ours, text);
            print_row(t, *job, "curl", curl, "");
        }
    }
    return all_ok ? 0 : 1;
}
