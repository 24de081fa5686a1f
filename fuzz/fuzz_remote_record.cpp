// The settings record of the maker's service: any body gives a bounded record.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "remote/remote_settings.h"

// Whatever the body, parsing yields between one and kRemoteFieldCount fields. The notice and the
// user agent are capped, and are prefixes of fields 0 and 23.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    RemoteSettings record = parse_remote_record(body);
    FUZZ_CHECK(!record.fields.empty() && record.fields.size() <= kRemoteFieldCount);
    FUZZ_CHECK(record.notice.size() <= kNoticeMaxBytes);
    FUZZ_CHECK(record.user_agent.size() <= kUserAgentMaxBytes);
    FUZZ_CHECK(record.fields[0].starts_with(record.notice));
    if (record.fields.size() > 23) FUZZ_CHECK(record.fields[23].starts_with(record.user_agent));
    // A body with no '^' is read as a single field.
    if (body.find('^') == std::string_view::npos) FUZZ_CHECK(record.fields.size() == 1);
    return 0;
}
