#pragma once
// A test of the HTTP client: the client ready with a short I/O time-out, so that a fault
// shows in seconds, and after the test no pooled connection and every client setting as
// a fresh process has it, whatever the test changed. Header only: the tests that use it
// link the client already.
#include <gtest/gtest.h>

#include "http/connection_pool.h"
#include "http/h2_exchange.h"
#include "http/http_client.h"
#include "http/http_default.h"
#include "http/http_settings.h"

namespace test_support {

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        http_client_init();
        http_set_io_timeout_ms(5000);
    }
    void TearDown() override {
        connection_pools_close_idle();
        http_h2_sessions_close();
        http_set_h2(true);
        http_set_streams(kStreamsDefault);
        http_settings_restore_defaults();
    }
};

}  // namespace test_support
