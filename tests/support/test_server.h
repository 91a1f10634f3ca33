// TestServer: an in-process HTTP(S) server on 127.0.0.1 with an ephemeral port, recording every
// request so tests can assert what was asked, not only what came back. Replies can carry faults
// (status codes, dropped connections, stalls, ignored ranges, no Content-Length, slow sending).
// Handlers run on the server's own threads; the request log is thread-safe. Stalled replies are
// released when the server is destroyed.
#pragma once

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_form.h"
#include "util/mutex.h"

namespace tessel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query, undecoded (absolute form through a proxy)
  std::string path;    // decoded path
  std::multimap<std::string, std::string> headers;
  int remote_port = 0;  // the client's end: one connection

  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
  }
};

// How the server answers one path.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  bool ignore_range = false;               // answer a Range request with the whole body, status 200
  bool omit_content_length = false;        // the body ends when the connection closes
  std::optional<std::size_t> close_after;  // drop the connection after this many body bytes
  std::optional<std::size_t> stall_after;  // send this many body bytes, then nothing more
  bool stall_before_head = false;          // send nothing at all
  std::size_t bytes_per_second = 0;        // per connection; 0 is unlimited
  // Per connection, for a request whose range starts at byte 0 (or asks no range); 0 applies
  // bytes_per_second.
  std::size_t first_bytes_per_second = 0;
};

// Which certificate an HTTPS server presents.
enum class Tls {
  none,       // plain HTTP
  test_ca,    // signed by the test CA (see test_ca_pem)
  untrusted,  // signed by a CA that nothing trusts
};

// The test CA's certificate, for ClientSettings::test_root_certificates.
std::string test_ca_pem();

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TestServer(Tls tls = Tls::none);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Serves `body` with `content_type` at GET `path` (a regular expression, as for on_get).
  void serve(const std::string& path, std::string body, std::string content_type = "text/plain");
  void serve(const std::string& path, Reply reply);
  void redirect(const std::string& from, const std::string& to, int status = 302);
  void on_get(const std::string& path, Handler handler);
  // Answers multipart/form-data POSTs to `path`; the handler gets the parts in the order sent.
  using PostHandler = std::function<void(const httplib::Request&, const std::vector<FormPart>&,
                                         httplib::Response&)>;
  void on_post(const std::string& path, PostHandler handler);

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<RecordedRequest> requests() const;
  std::size_t count(const std::string& path) const;
  // The most answers to `path` (to any path when empty) that were sending their bodies at the
  // same time: each one holds a connection.
  std::size_t most_at_once(const std::string& path = {}) const;
  // Waits up to `timeout` for a request whose path equals `path`.
  bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const;

 private:
  void answer(std::shared_ptr<const Reply> reply, const httplib::Request& request,
              httplib::Response& response);
  bool send_body(const Reply& reply, std::size_t offset, std::size_t length, std::size_t& sent,
                 httplib::DataSink& sink);
  // Sleeps for `duration`, or until the server stops; false once it stops.
  bool pause(std::chrono::milliseconds duration);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable util::Mutex mutex_;
  mutable util::CondVar changed_{mutex_};
  std::vector<RecordedRequest> requests_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Answers sending now, and the most at once, by path; "" counts every path.
  std::map<std::string, std::size_t> sending_ GUARDED_BY(mutex_);
  std::map<std::string, std::size_t> most_sending_ GUARDED_BY(mutex_);
};

}  // namespace tessel::testing
