#pragma once
// OpenOCD's Tcl RPC server: a request is Tcl text ended by the byte 0x1a,
// the reply is the command's result ended by 0x1a. A reply carries no
// status, so every command is sent wrapped as `list [catch {CMD} m] $m` and
// the catch code is read first.
#include <string>

enum class RpcOutcome {
    OK,        // the command ran; *result holds its result
    TCL_ERROR, // the command failed; *result holds OpenOCD's message
    LOST,      // no usable reply: *result says why (the connection is unusable)
};

// Connects to HOST:PORT within connect_ms, with TCP_NODELAY (a small request
// must not wait for Nagle). Returns the socket, or -1 with errno's Spanish
// text in *why. Every later send is bounded by reply_ms.
int rpc_connect(const std::string &host, const std::string &port, int connect_ms, int reply_ms, std::string *why);

// Sends command (balanced braces) wrapped in catch and waits for the reply,
// whole within reply_ms of the request (else LOST: OpenOCD does not answer).
RpcOutcome rpc_call(int fd, const std::string &command, int reply_ms, std::string *result);

// Splits a reply of the wrapper, "CODE MESSAGE", into the catch code and
// the message taken as one Tcl list element (braces and backslashes
// undone). False when the reply is not of that form.
bool parse_catch_reply(const std::string &reply, int *code, std::string *message);

// text as one Tcl word with no substitution, for a command sent by rpc_call
// (a file name: a Windows path has backslashes, any path may hold blanks):
// in braces when that keeps it as it is, else every character that Tcl
// would take for something else escaped with a backslash. Either form
// keeps the braces of the wrapper balanced.
std::string tcl_word(const std::string &text);
