// Loopback sockets for tests: a port nobody listens on at the moment, and a connection to one.
#pragma once

#include <winsock2.h>  // before windows.h

// Both start Winsock on first use.
int Loopback_FreePort();
// A connected socket to 127.0.0.1:port, INVALID_SOCKET when nobody answers.
SOCKET Loopback_Connect(int port);
