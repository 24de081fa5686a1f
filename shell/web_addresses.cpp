/*
 * Reads the website and help addresses from the configuration, leaving either empty where its key
 * is absent or invalid, and builds the item-data page address from the service settings.
 */
#include "shell/web_addresses.h"

#include <string_view>

#include "base/config.h"
#include "remote/app_settings.h"

namespace {

constexpr const char* kItemDataPage = "http://{host}/getBaobeiImagesURL.asp?v={version}&";

bool is_address(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char byte : text) {
        // Bytes up to 0x20 are space and control bytes, and 0x7F and above are DEL and every
        // non-ASCII byte, so an address is printable ASCII with no blank.
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

void read_address(const Config& config, const char* key, std::string* field, std::string* error) {
    if (!config.has(key)) return;
    std::string value = config.get(key);
    // Only the first invalid key is reported; later ones are still skipped but leave the message
    // as it is.
    if (is_address(value)) {
        *field = std::move(value);
    } else if (error != nullptr && error->empty()) {
        *error = config_line_prefix(config.line_of(key)) + "配置项 " + key +
                 " 的值无效：不是有效的网址，此项使用内置设置。";
    }
}

}  // namespace

WebAddresses default_web_addresses() {
    return {};
}

bool load_web_addresses(const Config& config, const AppSettings& app, WebAddresses* addresses,
                        std::string* error) {
    *addresses = default_web_addresses();
    // Shared by both reads so that the error names the first bad key; the result is false then,
    // while the addresses are still filled.
    std::string first_error;
    read_address(config, "web.website_url", &addresses->website, &first_error);
    read_address(config, "web.help_url", &addresses->help, &first_error);
    addresses->item_data_page = fill_service_address(kItemDataPage, app);
    if (error != nullptr) *error = first_error;
    return first_error.empty();
}
