/*
 * Tests probe_image_size, which reads a picture's type and pixel sides from its header bytes into
 * an ImageInfo and returns 1, or returns 0. Cases come from encoder-made files in the test data
 * folder, from headers built byte by byte with the picture_bytes helpers and the builders here,
 * and from broken or unsupported bytes. ProbeTest::write puts each built case in a file under a
 * fresh temporary folder before it is probed. A failing probe must leave the record as it was, so
 * the last test presets values and checks they survive.
 */
#include "download/image_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Encoder-made pictures sit in the probe subfolder of ZELVO_TEST_DATA.
std::string fixture(const char* name) {
    return std::string(ZELVO_TEST_DATA) + "/probe/" + name;
}

using namespace picture_bytes;

// A BMP file head and the start of its info header (the fields the probe reads).
std::string bmp_header(std::uint32_t file_size, std::uint32_t width, std::uint32_t height) {
    // Width lands at offset 18 and height at 22; the twelve zero bytes fill the gap after the file
    // size, and six more pad the header to 32 bytes.
    return "BM" + le32(file_size) + std::string(12, '\0') + le32(width) + le32(height) +
           std::string(6, '\0');
}

std::string jpeg_segment(unsigned char marker, const std::string& payload) {
    // The length counts its own two bytes but not the marker, so the payload "ab" gives length 4.
    return std::string("\xFF") + char(marker) + be16(payload.size() + 2) + payload;
}

// A frame header: precision 8, height, width, one component.
std::string jpeg_frame(unsigned char marker, int width, int height) {
    // Height is stored before width, so swapping the arguments would swap the sides the probe
    // reports.
    return jpeg_segment(marker,
                        "\x08" + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
}

const std::string kSoi("\xFF\xD8");
// The payload holds NUL bytes, so its length of 14 is given explicitly rather than taken from the
// literal.
const std::string kApp0 = jpeg_segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path means the temporary folder was not made; asserting here stops the test
        // before any file is written.
        ASSERT_FALSE(dir_.path().empty());
        root_ = dir_.path();
    }

    // Writes the bytes under a GBK name and returns its path.
    std::string write(const std::string& bytes, const std::string& name = "图片.bin") {
        std::string path = root_ + "/" + name;
        std::FILE* f = file_open(path.c_str(), "wb");
        // EXPECT rather than ASSERT, since ASSERT only works in functions returning void; the path
        // is still returned and the probe then fails on it.
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    test_support::TempDir dir_{"zelvo-probe"};
    std::string root_;
};

struct Readable {
    const char* name;
    const char* type;
    int width;
    int height;
};

TEST_F(ProbeTest, ReadsEncoderMadeFiles) {
    const Readable cases[] = {
        {"encoded_37x21.png", "PNG", 37, 21},
        {"encoded_baseline_40x30.jpg", "JPEG", 40, 30},
        {"encoded_progressive_33x17.jpg", "JPEG", 33, 17},
        {"bottom_up_5x3.bmp", "BMP", 5, 3},
        {"handmade_19x7.gif", "GIF", 19, 7},
        {"encoded_extended_31x9.jpg", "JPEG", 31, 9},      // frame 0xC1
        {"encoded_arithmetic_26x14.jpg", "JPEG", 26, 14},  // frame 0xC9
        {"encoded_lossy_29x13.webp", "WEBP", 29, 13},      // VP8
        {"encoded_lossless_23x11.webp", "WEBP", 23, 11},   // VP8L
        {"encoded_alpha_35x6.webp", "WEBP", 35, 6},        // VP8X
    };
    for (const Readable& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info{};
        // 1 means the header was read and the record filled.
        ASSERT_EQ(probe_image_size(fixture(c.name).c_str(), &info), 1);
        EXPECT_STREQ(info.type, c.type);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
    }
}

TEST_F(ProbeTest, HeaderRulesFromBytes) {
    const Readable cases[] = {
        // Only the low 16 bits of a PNG's sides count.
        {"png 70000 wide", "PNG", 70000 & 0xFFFF, 10},
        // A top-down BMP stores a negative height.
        {"bmp top-down", "BMP", 6, 4},
        // A side above 100000 means the old core header: 16-bit width and height at 18, 20.
        {"bmp core header", "BMP", 300, 200},
        {"jpeg after segments", "JPEG", 640, 480},
        {"jpeg progressive", "JPEG", 12, 34},
        {"jpeg extended, after tables", "JPEG", 7, 8},
        {"jpeg lossless arithmetic", "JPEG", 9, 10},
        {"webp VP8 with scale bits", "WEBP", 16383, 1},
        {"webp VP8X at its largest", "WEBP", 1 << 24, 1 << 24},
    };
    // Each entry matches the case at the same index, so both arrays must keep one order. Worked
    // values: -4 as unsigned is 0xFFFFFFFC, read back as height 4; the core header's width and
    // height read together as one 32-bit width give 300 + 200 × 65536 = 13107500, above 100000, so
    // the 16-bit sides are used; VP8 keeps 14 bits per side, 0xFFFF → 16383 and 0xC001 → 1; VP8X
    // stores each side minus one in 24 bits, 0xFFFFFF + 1 = 1 << 24.
    const std::string bytes[] = {
        png_header(70000, 10),
        bmp_header(1000, 6, static_cast<std::uint32_t>(-4)),
        "BM" + le32(1000) + std::string(8, '\0') + le32(12) + le16(300) + le16(200) + le16(1) +
            le16(24),
        kSoi + kApp0 + jpeg_segment(0xDB, std::string(65, '\x01')) + jpeg_frame(0xC0, 640, 480),
        kSoi + jpeg_frame(0xC2, 12, 34),
        kSoi + jpeg_segment(0xC4, std::string(20, '\x01')) + jpeg_segment(0xCC, "ab") +
            jpeg_frame(0xC1, 7, 8),
        kSoi + jpeg_frame(0xCF, 9, 10),
        "RIFF" + le32(100) + "WEBPVP8 " + le32(30) + std::string("\x70\x02\x00\x9D\x01\x2A", 6) +
            le16(0xFFFF) + le16(0xC001),
        "RIFF" + le32(100) + "WEBPVP8X" + le32(10) + std::string(4, '\0') + "\xFF\xFF\xFF" +
            "\xFF\xFF\xFF",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ImageInfo info{};
        // Every case writes the same default name, replacing the previous file.
        ASSERT_EQ(probe_image_size(write(bytes[i]).c_str(), &info), 1);
        EXPECT_STREQ(info.type, cases[i].type);
        EXPECT_EQ(info.width, cases[i].width);
        EXPECT_EQ(info.height, cases[i].height);
    }
}

TEST_F(ProbeTest, UnreadableFilesLeaveTheRecordUntouched) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"webp VP8 without its start code",
         "RIFF" + le32(100) + "WEBPVP8 " + std::string(20, '\0')},
        {"webp VP8L without its signature",
         "RIFF" + le32(100) + "WEBPVP8L" + std::string(20, '\1')},
        {"webp of another chunk", "RIFF" + le32(100) + "WEBPALPH" + std::string(20, '\1')},
        {"webp cut after its chunk name", "RIFF" + le32(100) + "WEBPVP8X"},
        {"tiff", "II*\0" + std::string(28, '\x01')},
        {"gif cut after 6 bytes", "GIF89a"},
        {"png of width 0", png_header(0x10000, 10)},
        {"png of height 0", png_header(10, 0)},
        {"bmp with file size 0", bmp_header(0, 10, 10)},
        // The smallest 32-bit width is above 100000 too; its core-header half is 0.
        {"bmp of width -2^31", bmp_header(1000, 0x80000000u, 5)},
        {"jpeg segment not starting with 0xFF", kSoi + "\x00\xE0" + be16(16) + std::string(14, 0)},
        // Huffman tables, the reserved 0xC8 and arithmetic conditioning are no frames.
        {"jpeg with no frame but 0xC4, 0xC8, 0xCC",
         kSoi + jpeg_segment(0xC4, "abc") + jpeg_segment(0xC8, "abc") + jpeg_segment(0xCC, "ab")},
        {"jpeg ending inside the frame", kSoi + jpeg_frame(0xC0, 10, 10).substr(0, 7)},
        {"jpeg segment skip past the end", kSoi + "\xFF\xE1" + be16(5000) + "abc"},
        // A length below 2 would walk back over the same segment without end.
        {"jpeg segment length 0", kSoi + "\xFF\xE0" + be16(0) + jpeg_frame(0xC0, 10, 10)},
        {"jpeg segment length 1", kSoi + "\xFF\xE0" + be16(1) + jpeg_frame(0xC0, 10, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info{};
        // Five bytes copy "keep" with its terminator; these sentinels show that a failed probe
        // wrote nothing into the record.
        std::memcpy(info.type, "keep", 5);
        info.width = 7;
        info.height = 9;
        EXPECT_EQ(probe_image_size(write(c.bytes).c_str(), &info), 0);
        EXPECT_STREQ(info.type, "keep");
        EXPECT_EQ(info.width, 7);
        EXPECT_EQ(info.height, 9);
    }
    ImageInfo info{};
    // A missing file and a folder fail too; these only check the return value.
    EXPECT_EQ(probe_image_size((root_ + "/不存在.png").c_str(), &info), 0);
    EXPECT_EQ(probe_image_size(root_.c_str(), &info), 0);  // a folder
}

}  // namespace
