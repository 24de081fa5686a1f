#pragma once
// The web addresses the window opens: the maker's website (menu "官方网站" and the about
// box), its help page (menu "使用帮助") and the page that makes item data (the entry
// dialog's link). The first two are set by the configuration keys "web.website_url" and
// "web.help_url"; there is no built-in one: without a website its menu entry is hidden,
// without a help page the guide shipped with the program is shown. The item-data page
// lies on the maker's service host ("service.host"); without a host there is none.
#include <string>

class Config;
struct AppSettings;

struct WebAddresses {
    std::string website;
    std::string help;
    std::string item_data_page;  // empty when no service host is set
};

// No addresses: what the program has before the configuration.
WebAddresses default_web_addresses();

// The addresses after the configuration. A value that is no address (empty, or holding
// a space or control byte) keeps the default and gives a GBK error naming the key.
bool load_web_addresses(const Config& config, const AppSettings& app, WebAddresses* addresses,
                        std::string* error);
