#pragma once
// What receiver-sim sends a client it cannot serve, the first client being
// under way (one client at a time), before it closes that connection. The
// remote_bitbang protocol has no word for "busy", and the line stands
// before any answer the client could have asked for, so the remote: cable
// tells it from a lost connection; a first client never sees it.
//   receiver-sim: ocupado con otro cliente (127.0.0.1:40000)\n
inline constexpr char REMOTE_BUSY_LINE[] = "receiver-sim: ocupado con otro cliente";
