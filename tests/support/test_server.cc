/*
 * Runs a cpp-httplib server on a thread of its own and shapes its replies. Each request is first
 * logged by the pre-routing handler, then goes to its route; routes made by serve() pass through
 * answer(), which hands httplib a content provider, and send_body() then writes the body in
 * slices, applying the rate limits and faults. One mutex guards the log, the sending counts and
 * the stop flag, and one condition variable wakes both tests waiting for a request and replies
 * that are pausing.
 */
#include "support/test_server.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessel::testing {
namespace {

using std::chrono::milliseconds;

std::string certs_dir() {
  return TESSEL_TEST_CERTS_DIR;
}

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("missing test certificate " + file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<httplib::Server> make_server(Tls tls) {
  if (tls == Tls::none) return std::make_unique<httplib::Server>();
  std::string name = tls == Tls::test_ca ? "server" : "rogue_server";
  std::string cert = certs_dir() + "/" + name + ".pem";
  std::string key = certs_dir() + "/" + name + ".key";
  // Called only for its exception, which names the missing file before httplib tries to load it.
  slurp(cert);
  auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server->is_valid()) throw std::runtime_error("test TLS server could not load " + cert);
  return server;
}

constexpr std::size_t kSlice = 16 * 1024;
constexpr milliseconds kTick(50);

}  // namespace

std::string test_ca_pem() {
  return slurp(certs_dir() + "/ca.pem");
}

// The port is bound before the thread starts, so port_ is known by then, and the constructor
// returns only once the server is running, so a test can connect at once.
TestServer::TestServer(Tls tls)
    : server_(make_server(tls)), scheme_(tls == Tls::none ? "http" : "https") {
  // Recorded before routing, so requests whose answer never completes are in the log too.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    RecordedRequest recorded{.method = request.method,
                             .target = request.target,
                             .path = request.path,
                             .headers = {request.headers.begin(), request.headers.end()},
                             .remote_port = request.remote_port};
    util::MutexLock lock(mutex_);
    requests_.push_back(std::move(recorded));
    changed_.notify_all();
    // Unhandled lets httplib go on to the routes.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Without it, small writes on a reused connection wait for the client's delayed ACK.
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(milliseconds(1));
}

TestServer::~TestServer() {
  {
    // Must come before the join: a stalled reply holds one of the server's workers until it sees
    // stopping_, and the listening thread ends only after its workers do.
    util::MutexLock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::serve(const std::string& path, std::string body, std::string content_type) {
  serve(path, Reply{.body = std::move(body), .content_type = std::move(content_type)});
}

void TestServer::serve(const std::string& path, Reply reply) {
  // Shared because httplib calls the content provider after the route's handler has returned.
  auto shared = std::make_shared<const Reply>(std::move(reply));
  server_->Get(path, [this, shared](const httplib::Request& request, httplib::Response& response) {
    answer(shared, request, response);
  });
}

void TestServer::redirect(const std::string& from, const std::string& to, int status) {
  serve(from, Reply{.status = status, .headers = {{"Location", to}}});
}

void TestServer::on_get(const std::string& path, Handler handler) {
  server_->Get(path, std::move(handler));
}

void TestServer::answer(std::shared_ptr<const Reply> shared, const httplib::Request& request,
                        httplib::Response& response) {
  const Reply& reply = *shared;
  if (reply.stall_before_head) {
    pause(milliseconds::max());
    return;
  }
  if (reply.ignore_range || reply.status != 200) {
    // The server applies ranges after the handler; without them the whole body goes out.
    const_cast<httplib::Request&>(request).ranges.clear();
  }
  if (reply.status != 200) response.status = reply.status;  // else 200 or 206, by the range
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // Leaves before the counting below, so redirects and other empty replies never show in
  // most_at_once().
  if (reply.body.empty()) {
    response.set_content("", reply.content_type);
    return;
  }
  // Body bytes sent in this answer, kept across provider calls. It differs from the offset: for a
  // range from byte 1000, close_after = 10 drops the connection after byte 1009.
  auto sent = std::make_shared<std::size_t>(0);
  // Counted from the head to the end of the body, whatever ends it.
  {
    util::MutexLock lock(mutex_);
    // The empty key counts all paths together: two answers to /a and one to /b at the same time
    // give 3 for "", 2 for /a and 1 for /b.
    for (const auto& key : {std::string(), request.path}) {
      auto now = ++sending_[key];
      most_sending_[key] = std::max(most_sending_[key], now);
    }
  }
  auto done = [this, path = request.path](bool) {
    util::MutexLock lock(mutex_);
    --sending_[""];
    --sending_[path];
  };
  // Ranges cleared above count as none, so a reply with ignore_range gets the first rate on every
  // request.
  if (reply.first_bytes_per_second &&
      (request.ranges.empty() || request.ranges.front().first <= 0)) {
    // Changes a copy, since the route's Reply also serves other requests. `reply` still refers to
    // the original, which the route's own pointer keeps alive.
    Reply first = reply;
    first.bytes_per_second = reply.first_bytes_per_second;
    shared = std::make_shared<const Reply>(std::move(first));
  }
  if (reply.omit_content_length) {
    // Such a body ends only when the connection closes.
    response.set_header("Connection", "close");
    response.set_content_provider(
        reply.content_type,
        [this, shared, sent](std::size_t offset, httplib::DataSink& sink) {
          // Failing the provider is the server's one way to close the connection at once.
          send_body(*shared, offset, shared->body.size() - offset, *sent, sink);
          return false;
        },
        done);
    return;
  }
  // Given the size, httplib sends Content-Length and applies the range itself: for bytes=100-199
  // the provider starts at offset 100 with length 100.
  response.set_content_provider(
      reply.body.size(), reply.content_type,
      [this, shared, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return send_body(*shared, offset, length, *sent, sink);
      },
      done);
}

std::size_t TestServer::most_at_once(const std::string& path) const {
  util::MutexLock lock(mutex_);
  auto found = most_sending_.find(path);
  return found == most_sending_.end() ? 0 : found->second;
}

// Returning false makes httplib close the connection; true means the whole length was written.
bool TestServer::send_body(const Reply& reply, std::size_t offset, std::size_t length,
                           std::size_t& sent, httplib::DataSink& sink) {
  // One slice per tick: 100000 bytes per second gives 100000 * 50 / 1000 = 5000 bytes. The minimum
  // of 1 keeps the loop moving when the division gives 0, as for a rate of 10.
  std::size_t slice = reply.bytes_per_second
                          ? std::max<std::size_t>(1, reply.bytes_per_second * kTick.count() / 1000)
                          : kSlice;
  for (std::size_t end = offset + length; offset < end;) {
    std::size_t n = std::min(slice, end - offset);
    // Cuts the slice at the limit: with stall_after = 20000 and 16384-byte slices, the second is
    // cut to 3616. A limit equal to the answer's length never triggers, and the body ends
    // normally.
    if (reply.stall_after && sent + n > *reply.stall_after) {
      n = *reply.stall_after - sent;
      if (n > 0 && !sink.write(reply.body.data() + offset, n)) return false;
      pause(milliseconds::max());
      return false;
    }
    if (reply.close_after && sent + n > *reply.close_after) {
      n = *reply.close_after - sent;
      if (n > 0) sink.write(reply.body.data() + offset, n);
      return false;
    }
    if (!sink.write(reply.body.data() + offset, n)) return false;
    offset += n;
    sent += n;
    if (reply.bytes_per_second && !pause(kTick)) return false;
  }
  return true;
}

bool TestServer::pause(milliseconds duration) {
  util::MutexLock lock(mutex_);
  // The maximum means "until the server stops"; adding it to the current time would overflow.
  if (duration == milliseconds::max()) {
    while (!stopping_) changed_.wait();
  } else {
    auto deadline = std::chrono::steady_clock::now() + duration;
    // New requests also notify changed_, so a wake-up alone ends nothing: the loop waits on for
    // the stop or the deadline.
    while (!stopping_ && changed_.wait_until(deadline)) {
    }
  }
  return !stopping_;
}

void TestServer::on_post(const std::string& path, PostHandler handler) {
  server_->Post(path, [handler = std::move(handler)](const httplib::Request& request,
                                                     httplib::Response& response,
                                                     const httplib::ContentReader& reader) {
    std::vector<FormPart> parts;
    reader(
        [&parts](const FormPart& header) {
          parts.push_back(header);
          return true;
        },
        [&parts](const char* data, std::size_t length) {
          // The header callback runs before its part's data, so back() is the current part; the
          // data may come in several pieces, hence the append.
          parts.back().content.append(data, length);
          return true;
        });
    handler(request, parts, response);
  });
}

std::string TestServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> TestServer::requests() const {
  util::MutexLock lock(mutex_);
  return requests_;
}

std::size_t TestServer::count(const std::string& path) const {
  util::MutexLock lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const auto& request) { return request.path == path; }));
}

// A request logged before the call counts too, and then it returns at once.
bool TestServer::wait_for_request(const std::string& path, milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  util::MutexLock lock(mutex_);
  for (;;) {
    bool seen = std::any_of(requests_.begin(), requests_.end(),
                            [&](const auto& request) { return request.path == path; });
    if (seen) return true;
    if (!changed_.wait_until(deadline)) break;
  }
  // Looks once more, as a request may have been logged between the timeout and getting the lock
  // back.
  return std::any_of(requests_.begin(), requests_.end(),
                     [&](const auto& request) { return request.path == path; });
}

}  // namespace tessel::testing
