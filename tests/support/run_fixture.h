#pragma once
// A test of whole runs: a fresh run state, an empty target folder "下载" in a temporary
// folder, an item list with a recording host, run options aimed at that folder and a
// client of the test's own.
// Header only, for the tests that link the recording host.
#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "download/run_control.h"
#include "download/run_options.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "intake/item.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace test_support {

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        http_client_init();
        run_control().reset();
        ASSERT_FALSE(temp_.path().empty());
        run_folder_ = temp_.path() + "/下载";
        ASSERT_EQ(folder_create(run_folder_.c_str()), 1);
        options_.folder = run_folder_;
    }
    void TearDown() override { run_control().reset(); }

    TempDir temp_{"zelvo-run"};
    std::string run_folder_;
    ItemList list_;
    FakeHost host_{list_};
    RunOptions options_;
    HttpClient client_;
};

}  // namespace test_support
