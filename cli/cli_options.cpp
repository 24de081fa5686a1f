/*
 * Turns the UTF-8 command line into CliOptions and checks it before a run. It also holds the help
 * text and the option table that the documentation tables are generated from. parse_cli_options
 * walks the arguments once through ArgReader, which owns the read position so that an option can
 * take its value from the next argument; small digit parsers turn texts into bounded numbers.
 * check_cli_start then converts the target folder to GBK and maps the result of check_run_start
 * onto a GBK message, so it expects options that parse_cli_options accepted. cli_usage and
 * cli_option_docs only hand out static texts.
 */
#include "cli/cli_options.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/encoding.h"
#include "base/files.h"
#include "download/run_checks.h"
#include "remote/app_settings.h"

namespace {

// Four digits keep a side at most 9999, so number * 10 in parse_side cannot overflow an int.
constexpr std::size_t kMaxFilterDigits = 4;

// Reads one side of WxH as plain decimal digits. An empty side passes with 0, which is what lets
// "x300" or "0x300" set a height only. A sign, a space or a fifth digit makes it false, and *value
// is written only on success.
bool parse_side(std::string_view text, int* value) {
    if (text.size() > kMaxFilterDigits) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

// Options that take a value accept "--name VALUE" and "--name=VALUE".
class ArgReader {
public:
    // Reading starts at argv[1], since index_ begins at 1 and skips the program name.
    ArgReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    bool done() const { return index_ >= argc_; }
    std::string_view next() { return argv_[index_++]; }

    // Takes the value of an option already matched as name. It comes from after the '=' when arg
    // is "--name=VALUE", else from the next argument whatever that is, so "--to --no-main" makes
    // "--no-main" the folder. False with *error when nothing follows or the value is empty, as in
    // "--to=".
    bool value_of(std::string_view arg, std::string_view name, std::string* value,
                  std::string* error) {
        if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
            arg[name.size()] == '=') {
            *value = std::string(arg.substr(name.size() + 1));
            return not_empty(name, *value, error);
        }
        if (index_ >= argc_) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *value = argv_[index_++];
        return not_empty(name, *value, error);
    }

private:
    // An empty value would mean the option's default, silently.
    static bool not_empty(std::string_view name, const std::string& value, std::string* error) {
        if (!value.empty()) return true;
        *error = std::string(name) + " needs a value, not an empty text";
        return false;
    }

    int argc_;
    const char* const* argv_;
    int index_ = 1;
};

// Reads one or two decimal digits and accepts them only within [low, high]; "016" fails on its
// length and "-1" on its sign. With low 0 and high 10, "7" sets *value to 7, while "11" returns
// false and leaves *value untouched.
bool parse_count(const std::string& text, int low, int high, int* value) {
    if (text.empty() || text.size() > 2) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    *value = number;
    return true;
}

// Matches the option exactly or with an '=' right after it, so "--tox" is not taken for "--to" and
// ends as an unknown option.
bool is_option(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

}  // namespace

// Splits at the first x or X: "200x200" gives 200 and 200, "x300" gives 0 and 300, and "2x3x4"
// fails because "3x4" is not digits. The width can already be written when the height then fails.
bool parse_filter_size(const std::string& text, int* width, int* height) {
    std::size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    std::string_view all = text;
    return parse_side(all.substr(0, cross), width) && parse_side(all.substr(cross + 1), height);
}

bool parse_cli_options(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    ArgReader args(argc, argv);
    bool only_files = false;
    while (!args.done()) {
        std::string_view arg = args.next();
        std::string value;
        // After "--" every argument is a file. Before it, "-" (standard input), an empty argument
        // and anything not starting with '-' are files too, kept in the order given.
        if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
            options->files.emplace_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--no-main") {
            options->main_pictures = false;
        } else if (arg == "--no-colour") {
            options->colour_pictures = false;
        } else if (arg == "--no-desc") {
            options->desc_pictures = false;
        } else if (arg == "--save-url") {
            options->save_address = true;
        } else if (arg == "--http1.1") {
            options->http11 = true;
        } else if (arg == "--no-require-desc") {
            options->require_desc = false;
        } else if (is_option(arg, "--filter")) {
            if (!args.value_of(arg, "--filter", &value, error)) return false;
            if (!parse_filter_size(value, &options->filter_width, &options->filter_height)) {
                *error =
                    "--filter wants WxH, each side at most 4 digits (for example 200x200 "
                    "or 0x300), not \"" +
                    value + "\"";
                return false;
            }
            options->size_filter = true;
        } else if (is_option(arg, "--jobs")) {
            if (!args.value_of(arg, "--jobs", &value, error)) return false;
            // On a value out of range options->jobs keeps its 0, the configuration's setting, but
            // the parse still ends false.
            if (!parse_count(value, kParallelMin, kParallelMax, &options->jobs)) {
                *error = "--jobs wants a number from 1 to 16, not \"" + value + "\"";
                return false;
            }
        } else if (is_option(arg, "--retries")) {
            if (!args.value_of(arg, "--retries", &value, error)) return false;
            if (!parse_count(value, 0, kRetriesMax, &options->retries)) {
                *error = "--retries wants a number from 0 to 10, not \"" + value + "\"";
                return false;
            }
        } else if (is_option(arg, "--failed-list")) {
            if (!args.value_of(arg, "--failed-list", &options->failed_list, error)) return false;
        } else if (is_option(arg, "--to")) {
            if (!args.value_of(arg, "--to", &options->target_folder, error)) return false;
        } else if (is_option(arg, "--config")) {
            if (!args.value_of(arg, "--config", &options->config_file, error)) return false;
        } else {
            *error = "unknown option " + std::string(arg);
            return false;
        }
    }
    // --help or --version is a good command line on its own: the folder and file checks below are
    // skipped, so both work without --to or FILE.
    if (options->help || options->version) return true;
    if (options->target_folder.empty()) {
        *error = "no target folder: give --to DIR";
        return false;
    }
    if (options->files.empty()) {
        *error = "no item data file: give at least one FILE (or - for standard input)";
        return false;
    }
    return true;
}

// Runs the window's start checks on the chosen contents and on the folder as the run will see it.
// A folder without an exact GBK form is passed to check_run_start as an empty text. On success
// *gbk_folder receives the converted folder and *gbk_message is left as it was.
bool check_cli_start(const CliOptions& options, std::string* gbk_folder, std::string* gbk_message) {
    RunContents contents;
    contents.main_pictures = options.main_pictures;
    contents.colour_pictures = options.colour_pictures;
    contents.desc_pictures = options.desc_pictures;
    contents.address_file = options.save_address;
    std::optional<std::string> folder = utf8_to_gbk_exact(options.target_folder);
    switch (check_run_start(contents, folder.value_or(std::string()))) {
        case RunStartProblem::NothingChosen:
            *gbk_message = "请至少选择一项下载内容";
            return false;
        case RunStartProblem::NoFolder:
            // The command line has a folder, so only a name that cannot be used is empty.
            *gbk_message = "目标文件夹的名称含有无法处理的字符（不是 UTF-8 文本，或没有 GBK 形式）";
            return false;
        case RunStartProblem::FolderTooLong:
            *gbk_message = "目标文件夹的路径过长（最多 " +
                           std::to_string(max_run_folder_bytes(contents)) + " 字节）";
            return false;
        case RunStartProblem::FolderMissing: {
            std::error_code error;
            // exists tells a path that names something else, such as a file, from one that is
            // absent. When the check itself fails it yields false, and the message then says the
            // folder does not exist.
            const bool something_else = std::filesystem::exists(file_system_path(*folder), error);
            *gbk_message = (something_else ? "[图片下载到]的路径不是文件夹：\n\n"
                                           : "[图片下载到]的文件夹路径不存在：\n\n") +
                           *folder + "\n\n请重新选择。";
            return false;
        }
        case RunStartProblem::None:
            break;
    }
    *gbk_folder = std::move(*folder);
    return true;
}

const char* cli_usage() {
    // UTF-8 for the terminal: a u8 literal is not turned into GBK like the program's texts.
    static constexpr char8_t kUsage[] =
        u8R"(Usage: zelvo-cli [options] --to DIR FILE...

Saves the pictures of the items described by the item data files into DIR, one
folder per item, as the desktop program does. Each FILE holds one item's data as
it would be pasted into the "添加宝贝" dialog (UTF-8 text); "-" reads standard
input. Items are added in the order of the files.

Options (defaults as in the window):
  --to DIR           target folder (must exist)
  --no-main          do not save the main pictures (宝贝主图)
  --no-colour        do not save the colour-category pictures (颜色分类图)
  --no-desc          do not save the description pictures (宝贝描述图)
  --save-url         save the item's address in 宝贝地址.txt (保存宝贝地址)
  --filter WxH       delete description pictures smaller than W x H; an empty or
                     0 side sets no limit (--filter 0x300: height only)
  --no-require-desc  accept items without description pictures
                     (验证宝贝详情细节图数量 unticked)
  --jobs N           pictures in transfer at once, 1 to 16 (default: the
                     setting download.parallel, 6)
  --retries N        further tries of a picture whose failure may pass, 0 to 10
                     (default: the setting download.retries, 2)
  --http1.1          speak HTTP/1.1 only, also to servers that offer HTTP/2
                     (default: the setting http.version, auto)
  --failed-list FILE write the failed pictures to FILE, one a line: title, kind,
                     number, address, error text, separated by tabs (UTF-8)
  --config FILE      settings of the implementation (default: $ZELVO_CONFIG,
                     else ~/.config/ZelvoPictrove/zelvo.conf)
  --help             this text
  --version          the version and the licence

Exit status: 0 every item done and no picture failed; 1 the run was stopped
(Ctrl+C, an error, the settings service) or some picture failed; 2 bad input
(bad option, no readable item, missing target folder).
)";
    // char8_t and char have the same size, so the UTF-8 bytes are handed out unchanged; the static
    // array lives for the whole program.
    return reinterpret_cast<const char*>(kUsage);
}

const std::vector<CliOptionDoc>& cli_option_docs() {
    // Built once on the first call and then returned by reference. Each entry gives the name, the
    // value name, a sample the parser accepts, the meaning and the default text.
    static const std::vector<CliOptionDoc> docs = {
        {"--to", "DIR", "/tmp", u8"the target folder; it must exist", u8"none: required"},
        {"--no-main", "", "", u8"do not save the main pictures (\"宝贝主图\")", u8"saved"},
        {"--no-colour", "", "", u8"do not save the colour-category pictures (\"颜色分类图\")",
         u8"saved"},
        {"--no-desc", "", "", u8"do not save the description pictures (\"宝贝描述图\")", u8"saved"},
        {"--save-url", "", "", u8"save the item's address in `宝贝地址.txt` (\"保存宝贝地址\")",
         u8"off"},
        {"--filter", "WxH", "200x200",
         u8"the size filter: a description picture smaller than every threshold that is set "
         u8"is deleted (under `200x200` a 750x180 picture stays; an empty or 0 side sets no "
         u8"threshold: `0x300` is height only)",
         u8"off"},
        {"--no-require-desc", "", "",
         u8"accept items without description pictures (\"验证宝贝详情细节图数量\" unticked)",
         u8"required"},
        {"--jobs", "N", "4", u8"pictures in transfer at once, 1 to 16",
         u8"the setting `download.parallel` (6)"},
        {"--retries", "N", "0", u8"further tries of a picture whose failure may pass, 0 to 10",
         u8"the setting `download.retries` (2)"},
        {"--http1.1", "", "", u8"speak HTTP/1.1 only, also to servers that offer HTTP/2",
         u8"the setting `http.version` (auto)"},
        {"--failed-list", "FILE", "/tmp/failed.txt",
         u8"write the failed pictures to FILE, one a line: title, kind, number, address, "
         u8"error text, separated by tabs (UTF-8)",
         u8"none"},
        {"--config", "FILE", "/tmp/zelvo.conf",
         u8"the configuration file (settings of the implementation); it must exist",
         u8"`$ZELVO_CONFIG`, else `~/.config/ZelvoPictrove/zelvo.conf`"},
        {"--help", "", "", u8"the usage text", u8""},
        {"--version", "", "", u8"the version and the licence", u8""},
    };
    return docs;
}
