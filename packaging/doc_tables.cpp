// Prints the options of zelvo-cli and the keys of the configuration file, one a line
// with tab-separated fields, for packaging/update-docs, which writes the README's and
// the manual pages' tables from them:
//   option <TAB> name <TAB> value name <TAB> meaning <TAB> default
//   setting <TAB> key <TAB> default <TAB> meaning
#include <cstdio>

#include "cli/cli_options.h"
#include "remote/app_settings.h"

namespace {

const char* utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

int main() {
    for (const CliOptionDoc& doc : cli_option_docs()) {
        std::printf("option\t%s\t%s\t%s\t%s\n", doc.name, doc.value_name, utf8(doc.meaning),
                    utf8(doc.default_text));
    }
    for (const SettingDoc& doc : setting_docs()) {
        std::printf("setting\t%s\t%s\t%s\n", doc.key, utf8(doc.default_text), utf8(doc.meaning));
    }
    return 0;
}
