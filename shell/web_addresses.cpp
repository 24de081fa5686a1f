#include "shell/web_addresses.h"

#include <cstddef>
#include <string_view>

#include "base/config.h"
#include "remote/app_settings.h"

namespace {

// An address raised by `Shift` while compiling; the plain text never reaches the binary.
template <int Shift, std::size_t N>
struct Hidden {
    char bytes[N];
    consteval Hidden(const char (&plain)[N]) : bytes{} {
        for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<char>(plain[i] + Shift);
    }
    std::string reveal() const {
        std::string plain;
        unscramble_text(std::string_view(bytes, N - 1), -Shift, &plain);
        return plain;
    }
};

constexpr Hidden<5, sizeof "https://www.zelvo.example/"> kWebsite{"https://www.zelvo.example/"};
constexpr Hidden<7, sizeof "https://www.zelvo.example/help.html"> kHelp{
    "https://www.zelvo.example/help.html"};

constexpr const char* kItemDataPage = "http://{host}/getBaobeiImagesURL.asp?v={version}&";

bool is_address(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char byte : text) {
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

void read_address(const Config& config, const char* key, std::string* field, std::string* error) {
    if (!config.has(key)) return;
    std::string value = config.get(key);
    if (is_address(value)) {
        *field = std::move(value);
    } else if (error != nullptr && error->empty()) {
        *error = std::string("配置项 ") + key + " 的值无效：不是有效的网址";
    }
}

}  // namespace

WebAddresses default_web_addresses() {
    return {kWebsite.reveal(), kHelp.reveal(), {}};
}

bool load_web_addresses(const Config& config, const AppSettings& app, WebAddresses* addresses,
                        std::string* error) {
    *addresses = default_web_addresses();
    std::string first_error;
    read_address(config, "web.website_url", &addresses->website, &first_error);
    read_address(config, "web.help_url", &addresses->help, &first_error);
    addresses->item_data_page = fill_service_address(kItemDataPage, app);
    if (error != nullptr) *error = first_error;
    return first_error.empty();
}
