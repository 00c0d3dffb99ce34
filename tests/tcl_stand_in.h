#pragma once
// The plumbing of a stand-in for OpenOCD's Tcl server: a listener on a
// loopback port (or on every address) whose one client is served in a
// thread, requests and replies each ended by 0x1a, and the answers OpenOCD
// 0.12 gives to the openocd: cable's opening questions. The stand-ins
// themselves say what they answer after that.
#include <functional>
#include <string>
#include <thread>
#include <vector>

class TclListener {
  public:
    // bind_any: every address instead of 127.0.0.1 only.
    explicit TclListener(bool bind_any = false);
    // Stops listening and waits for the client's thread: declared last in
    // a stand-in, it goes first, while what the thread uses still stands.
    ~TclListener();
    TclListener(const TclListener &) = delete;
    TclListener &operator=(const TclListener &) = delete;

    // Takes the first client in a thread and hands it to serve, closing its
    // socket when serve returns. No client (the listener stopped): serve
    // never runs.
    void serve_one(std::function<void(int fd)> serve);

    unsigned port() const { return port_; }
    // ":HOST:PORT", as it follows "openocd" in a cable's text.
    std::string address(const std::string &host = "127.0.0.1") const { return ":" + host + ":" + std::to_string(port_); }

  private:
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

// The next request from the client, without its 0x1a; pending keeps what
// came after it. False when the client closed first.
bool next_tcl_request(int fd, std::string *pending, std::string *request);

// A reply and its 0x1a.
void send_tcl_reply(int fd, const std::string &reply);

// OpenOCD 0.12's replies to the cable's opening questions, in order: jtag
// names, scan_chain, reset_config, the scan procedure's definition.
extern const std::vector<std::string> TCL_OPENING_REPLIES;

// Answers the opening questions with TCL_OPENING_REPLIES and a question for
// OpenOCD's svf command with "none" (a stand-in has none), then takes the
// first other request into *request. False when the client closed first.
bool answer_tcl_opening(int fd, std::string *pending, std::string *request);
