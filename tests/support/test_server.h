// TestServer: an in-process HTTP server on 127.0.0.1 with an ephemeral port, recording every
// request so tests can assert what was asked, not only what came back. Handlers run on the
// server's own threads; the request log is thread-safe.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query, undecoded
  std::string path;    // decoded path
  std::multimap<std::string, std::string> headers;

  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
  }
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Serves `body` with `content_type` at GET `path`.
  void serve(const std::string& path, std::string body, std::string content_type = "text/plain");
  void on_get(const std::string& path, Handler handler);

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<RecordedRequest> requests() const;
  // Waits up to `timeout` for a request whose path equals `path`.
  bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;  // guarded by mutex_
};

}  // namespace tessel::testing
