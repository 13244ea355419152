// A tiny scripted HTTP server on 127.0.0.1 that runs on a thread of the test process:
// each route answers a status, headers (Set-Cookie, Location, ...) and body bytes, and
// every request it got is recorded with its Cookie header.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct PageRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  bool cut = false;  // close the connection without an answer
  int delayMs = 0;   // wait before answering
};

struct PageRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string cookie;  // the Cookie header, empty when none
  std::string body;
};

class PageServer {
 public:
  PageServer() = default;
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool Start();  // binds port 0 on loopback and starts serving
  void Stop();
  int Port() const { return port_; }
  std::string Url(const std::string& target) const;  // "http://127.0.0.1:PORT" + target

  // Answers for a target (the path with its query; a route without a query also
  // matches any query). Unknown targets get 404.
  void Route(const std::string& target, const PageRoute& route);
  void Page(const std::string& target, const std::string& html, const std::string& contentType = "text/html; charset=utf-8");
  void Redirect(const std::string& target, int status, const std::string& location);

  std::vector<PageRequest> Requests() const;
  std::vector<PageRequest> RequestsFor(const std::string& path) const;  // path without query

 private:
  void Serve();
  void Handle(uintptr_t sock);

  uintptr_t listen_ = ~static_cast<uintptr_t>(0);
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex lock_;  // guards routes_ and requests_
  std::map<std::string, PageRoute> routes_;
  std::vector<PageRequest> requests_;
};
