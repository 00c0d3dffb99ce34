#pragma once
// A server of the test's own on loopback for the remote cable: its listener,
// port and serving thread. A fixture opens it in SetUp and closes it in
// TearDown, which also gives back the default cable and clocks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

#include "cable/port.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "server/bitbang_server.h"
#include "tests/test_support.h"

class LoopbackServer {
  protected:
    void open_loopback_server() {
        bool loopback = false;
        std::string error;
        listener = listen_tcp("127.0.0.1", 0, &port_number, &loopback, &error);
        ASSERT_GE(listener, 0) << error;
        catch_program_end();
    }
    void close_loopback_server() {
        run_program_end_hooks();
        if (server.joinable()) server.join();
        close(listener);
        install_null_port();
        install_host_clocks();
    }
    int listener = -1;
    unsigned port_number = 0;
    std::thread server;
};
