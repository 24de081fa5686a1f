// A saved picture that another program holds open (an image viewer without
// FILE_SHARE_DELETE) when the run would replace it: that picture fails, the run goes on.
// Its POSIX counterpart is fault/disk_fault_test.cpp's file in use.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/encoding.h"
#include "download/download_worker.h"
#include "tests/support/h2_fault_server.h"
#include "tests/support/run_fixture.h"
#include "tests/support/test_certs.h"

namespace {

using namespace test_support;

std::string read_all(const std::string& gbk_path) {
    std::string bytes;
    std::FILE* in = file_open(gbk_path.c_str(), "rb");
    if (in == nullptr) return "<none>";
    char block[256];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
    std::fclose(in);
    return bytes;
}

class HeldPictureTest : public RunFixture {};

TEST_F(HeldPictureTest, HeldPictureFailsAloneAndTheRunGoesOn) {
    ASSERT_TRUE(test_certs().ok) << test_certs().error;
    H2ServerOptions options;
    options.identity = test_certs().localhost;
    options.resources["/a1.jpg"].body = "picture 1";
    options.resources["/a2.jpg"].body = "picture 2";
    H2FaultServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    client_.set_ca_file(test_certs().ca_cert);

    auto record = std::make_unique<ItemRecord>();
    record->title = "宝贝";
    record->main_images = {server.url("/a1.jpg"), server.url("/a2.jpg")};
    list_.append(std::move(record));
    const std::string folder = run_folder_ + "/宝贝";
    const std::string held = folder + "/主图-1.jpg";
    ASSERT_EQ(folder_create(folder.c_str()), 1);
    std::FILE* earlier = file_open(held.c_str(), "wb");
    ASSERT_NE(earlier, nullptr);
    std::fputs("earlier", earlier);
    std::fclose(earlier);
    // As a viewer opens a picture: others may read it, not delete or replace it.
    HANDLE viewer = CreateFileW(utf8_to_wide(gbk_to_utf8(held)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    download_worker(list_, options_, host_, client_);
    CloseHandle(viewer);

    ASSERT_TRUE(host_.report().has_value());
    const RunReport report = *host_.report();
    EXPECT_EQ(report.ending, RunEnding::Finished);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].number, 1);
    EXPECT_EQ(report.failed[0].error, "无法替换文件 " + held + "：文件正被其他程序使用");
    EXPECT_EQ(list_.at(0)->state.load(), ItemState::Done);
    EXPECT_EQ(read_all(held), "earlier");
    EXPECT_EQ(read_all(folder + "/主图-2.jpg"), "picture 2");
}

}  // namespace
