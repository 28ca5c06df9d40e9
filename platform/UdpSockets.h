#pragma once
// For the UdpClient implementations: the system's socket headers and what
// both systems do alike with them.
#if defined(_WIN32)
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

namespace platform {

// Makes the system's sockets usable before their first use (Winsock is
// started once per process on Windows; nothing to do on Linux). Throws
// UdpError when it cannot.
void StartSockets();

// An IPv4 address as dotted text or a host name; empty gives any address.
// Throws UdpError for a port outside 0..65535 or a name that does not
// resolve.
sockaddr_in Resolve(const std::string& host, int port);

}  // namespace platform
