#pragma once
// The command line of the headless front end:
//   zelvo-cli [options] --to DIR FILE...
// Options mirror the window's choices and their defaults. Texts are as given on the
// command line (UTF-8).
#include <string>
#include <vector>

struct CliOptions {
    bool main_pictures = true;    // "宝贝主图"
    bool colour_pictures = true;  // "颜色分类图"
    bool desc_pictures = true;    // "宝贝描述图"
    bool save_address = false;    // "保存宝贝地址"
    bool size_filter = false;     // "过滤宝贝描述图片尺寸小于："
    int filter_width = 0;         // 0: no limit on that side
    int filter_height = 0;
    bool require_desc = true;        // "验证宝贝详情细节图数量"
    int jobs = 0;                    // --jobs; 0: download.parallel of the configuration
    int retries = -1;                // --retries; -1: download.retries of the configuration
    bool http11 = false;             // --http1.1: HTTP/1.1 only, whatever http.version says
    std::string failed_list;         // --failed-list FILE; empty: none
    std::string config_file;         // empty: the default configuration path
    std::string target_folder;       // --to
    std::vector<std::string> files;  // "-" is standard input
    bool help = false;
    bool version = false;  // --version
};

// Parses argv[1..]. False with a one-line error (UTF-8) on a bad command line; --help
// or --version alone is a good one.
bool parse_cli_options(int argc, const char* const* argv, CliOptions* options, std::string* error);

// "WxH" with each side at most 4 decimal digits, an empty side meaning 0 (as an empty
// field of the window does). False when it is not of that form.
bool parse_filter_size(const std::string& text, int* width, int* height);

// The checks before a run, as the window makes them: true with the target folder as
// the run takes it (GBK); false with a message (GBK) for standard error. A folder name
// that is not UTF-8 or has a character without a GBK form is refused, never shortened.
bool check_cli_start(const CliOptions& options, std::string* gbk_folder, std::string* gbk_message);

// The --help text (UTF-8).
const char* cli_usage();

// One option as the README and the manual page show it (UTF-8, `code` between
// backquotes); those tables are generated from this list. `sample` is a value the
// parser takes, empty for an option without one.
struct CliOptionDoc {
    const char* name;
    const char* value_name;  // "DIR", "WxH", ... or empty
    const char* sample;
    const char8_t* meaning;
    const char8_t* default_text;
};
const std::vector<CliOptionDoc>& cli_option_docs();
