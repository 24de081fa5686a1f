#pragma once
// The web addresses the window opens: the maker's website (menu "官方网站" and the about
// box), its help page (menu "使用帮助") and the page that makes item data (the entry
// dialog's link). The first two have built-in defaults, kept in the binary only in
// scrambled form (each byte raised by a small amount per address), and may be set by
// the configuration keys "web.website_url" and "web.help_url". The item-data page lies on
// the maker's service host ("service.host"); without a host there is none.
#include <string>

class Config;
struct AppSettings;

struct WebAddresses {
    std::string website;
    std::string help;
    std::string item_data_page;  // empty when no service host is set
};

// The built-in addresses, without an item-data page.
WebAddresses default_web_addresses();

// The addresses after the configuration. A value that is no address (empty, or holding
// a space or control byte) keeps the default and gives a GBK error naming the key.
bool load_web_addresses(const Config& config, const AppSettings& app, WebAddresses* addresses,
                        std::string* error);
