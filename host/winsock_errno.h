#pragma once

// Windows: a winsock error (WSAGetLastError) as the POSIX errno the tool's
// messages know; a bound that ran out (WSAETIMEDOUT on a receive) is EAGAIN.
int errno_of_winsock(int wsa_error);

// Starts winsock once for the whole program; false when it cannot start.
bool winsock_started();
