// The scripted loopback HTTP server of the web view tests (Winsock, one connection at a
// time, every answer closes its connection).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "page_server.h"

namespace {
// Folds ASCII letters only, so header names compare without regard to case.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Gives the phrase for the status line; any other code gets "Status", and clients read the number.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}
}  // namespace

PageServer::~PageServer() { Stop(); }

// Each successful Start is paired with the WSACleanup in Stop, and port 0 lets the system choose
// the port that getsockname then puts into port_ for Url.
bool PageServer::Start() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return false;
  }
  port_ = ntohs(a.sin_port);
  listen_ = static_cast<uintptr_t>(s);
  // stop_ is reset before the thread starts so that a Start after a Stop serves again.
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void PageServer::Stop() {
  // Returns at once when no thread runs, as after a failed Start or a second Stop; joining before
  // closesocket keeps Serve from selecting on a closed socket.
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  closesocket(static_cast<SOCKET>(listen_));
  WSACleanup();
}

std::string PageServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void PageServer::Route(const std::string& target, const PageRoute& route) {
  std::lock_guard<std::mutex> g(lock_);
  // A later route for the same target replaces the earlier one.
  routes_[target] = route;
}

void PageServer::Page(const std::string& target, const std::string& html, const std::string& contentType) {
  PageRoute r;
  r.headers.emplace_back("Content-Type", contentType);
  r.body = html;
  Route(target, r);
}

void PageServer::Redirect(const std::string& target, int status, const std::string& location) {
  PageRoute r;
  r.status = status;
  r.headers.emplace_back("Location", location);
  Route(target, r);
}

std::vector<PageRequest> PageServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  // A copy taken under the lock, so callers can read while the server thread appends.
  return requests_;
}

std::vector<PageRequest> PageServer::RequestsFor(const std::string& path) const {
  std::vector<PageRequest> out;
  for (auto& r : Requests())
    if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
  return out;
}

void PageServer::Serve() {
  SOCKET ls = static_cast<SOCKET>(listen_);
  while (!stop_) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(ls, &set);
    // The 50 ms timeout bounds how long Stop waits for the loop to see stop_.
    timeval tv{0, 50000};
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
    SOCKET c = accept(ls, nullptr, nullptr);
    if (c == INVALID_SOCKET) continue;
    // Each connection is handled to the end before the next is accepted, so a delayed route holds
    // up every later request.
    Handle(static_cast<uintptr_t>(c));
    closesocket(c);
  }
}

void PageServer::Handle(uintptr_t sock) {
  SOCKET c = static_cast<SOCKET>(sock);
  DWORD timeout = 5000;
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos;
  // Reads until the blank line ending the head; it gives up without logging or answering at 1 MiB,
  // on the 5 s timeout, or when the peer closes.
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos && in.size() < (1u << 20)) {
    int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
  }
  if (headEnd == std::string::npos) return;
  PageRequest req;
  std::string head = in.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  req.method = first.substr(0, sp1);
  // The target lies between the first and last space: "GET /a?b HTTP/1.1" gives "/a?b"; a line
  // without two spaces gives "/".
  req.target = sp1 != std::string::npos && sp2 > sp1 ? first.substr(sp1 + 1, sp2 - sp1 - 1) : std::string("/");
  size_t contentLength = 0;
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string line = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    pos = e == std::string::npos ? head.size() : e + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (name == "cookie") req.cookie = value;
    // Without this header contentLength stays 0, and the body is only what arrived with the head.
    if (name == "content-length") contentLength = static_cast<size_t>(atoi(value.c_str()));
  }
  req.body = in.substr(headEnd + 4);
  // Bytes already read after the head count toward the length, and more are read only while the
  // length is below 16 MiB.
  while (req.body.size() < contentLength && contentLength < (16u << 20)) {
    int n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<size_t>(n));
  }
  PageRoute route;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Every parsed request is logged before answering, including those that get 404 or a cut.
    requests_.push_back(req);
    auto it = routes_.find(req.target);
    // The exact target wins, then the target without its query, so a route for "/p" also serves
    // "/p?x=1".
    if (it == routes_.end()) it = routes_.find(req.target.substr(0, req.target.find('?')));
    if (it != routes_.end()) route = it->second, found = true;
  }
  if (!found) {
    route.status = 404;
    route.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    route.body = "<html><head><title>Not Found</title></head><body>not found</body></html>";
  }
  // The delay runs outside the lock, so tests can still add routes and read the log meanwhile.
  if (route.delayMs > 0) Sleep(static_cast<DWORD>(route.delayMs));
  // A cut route sends nothing, and Serve then closes the socket.
  if (route.cut) return;
  std::string out = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) + "\r\n";
  for (auto& h : route.headers) out += h.first + ": " + h.second + "\r\n";
  // Content-Length is taken from the body, and Connection: close matches the one answer per
  // connection.
  out += "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += route.body;
  size_t sent = 0;
  while (sent < out.size()) {
    int n = send(c, out.data() + sent, static_cast<int>(out.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Shutting down the send half lets the client see the end of the answer before Serve closes the
  // socket.
  shutdown(c, SD_SEND);
}
