#include "support/test_server.h"

#include <stdexcept>

namespace tessel::testing {

TestServer::TestServer() {
  server_.set_logger([this](const httplib::Request& request, const httplib::Response&) {
    RecordedRequest recorded{.method = request.method,
                             .target = request.target,
                             .path = request.path,
                             .headers = {request.headers.begin(), request.headers.end()}};
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(recorded));
    arrived_.notify_all();
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind to 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::serve(const std::string& path, std::string body, std::string content_type) {
  server_.Get(path, [body = std::move(body), content_type = std::move(content_type)](
                        const httplib::Request&, httplib::Response& response) {
    response.set_content(body, content_type.c_str());
  });
}

void TestServer::on_get(const std::string& path, Handler handler) {
  server_.Get(path, std::move(handler));
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestServer::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] {
    for (const auto& request : requests_) {
      if (request.path == path) return true;
    }
    return false;
  });
}

}  // namespace tessel::testing
