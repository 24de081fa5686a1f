// The picture size probe on any file contents. The input is written to a file of this
// process and probed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "download/image_probe.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"

namespace {

// The file of this process that holds the input, removed when the fuzzer ends.
struct ProbedFile {
    std::string path = scratch_folder() + "/zelvo-fuzz-probe-" + std::to_string(getpid()) + ".img";
    ~ProbedFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ProbedFile probed;
    const std::string& path = probed.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ImageInfo info;
    std::memset(&info, 0x5A, sizeof info);
    ImageInfo untouched = info;
    if (probe_image_size(path.c_str(), &info) == 0) {
        FUZZ_CHECK(std::memcmp(&info, &untouched, sizeof info) == 0);
        return 0;
    }
    FUZZ_CHECK(size >= 2);
    FUZZ_CHECK(info.width > 0 && info.width <= 100000);
    FUZZ_CHECK(info.height > 0 && info.height <= 100000);
    const char* expected = data[0] == 'B' && data[1] == 'M'     ? "BMP"
                           : data[0] == 0xFF && data[1] == 0xD8 ? "JPEG"
                           : data[0] == 'G' && data[1] == 'I'   ? "GIF"
                           : data[0] == 0x89 && data[1] == 0x50 ? "PNG"
                                                                : "";
    FUZZ_CHECK(std::strcmp(info.type, expected) == 0);
    return 0;
}
