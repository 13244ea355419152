// Loopback sockets for tests.
#include "loopback.h"

namespace {
// The static initializer runs WSAStartup once per process, and later calls do nothing.
void Need_Winsock()
{
    static bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    (void)started;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((u_short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
}  // namespace

// Binding to port 0 lets the system choose a port, and getsockname reads which one; after
// closesocket nothing listens there, so a connect to it is refused.
int Loopback_FreePort()
{
    Need_Winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(0);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

SOCKET Loopback_Connect(int port)
{
    Need_Winsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(port);
    // On failure the socket is closed here, so the caller holds nothing to release.
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return s;
    closesocket(s);
    return INVALID_SOCKET;
}
