// A TCP relay that makes a local server look far away: every piece of data is held for half the
// round trip in each direction, and each new connection waits one round trip before its first
// byte moves, as a TCP handshake over that path would. Bandwidth is the server's to limit.
// Usage: far_relay <listen port> <upstream port> <round trip ms>
// Listens on 127.0.0.1 and connects to 127.0.0.1; prints "ready" once it accepts. Runs until
// killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Data read from one side, to be written to the other once its time has come. An empty piece
// marks the end of the stream.
struct Piece {
  Clock::time_point due;
  std::string data;
};

class DelayLine {
 public:
  void push(Piece piece) {
    std::lock_guard lock(mutex_);
    pieces_.push_back(std::move(piece));
    ready_.notify_one();
  }
  Piece pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !pieces_.empty(); });
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    return piece;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Piece> pieces_;
};

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // SIGPIPE is ignored process-wide (main), which works where MSG_NOSIGNAL does not exist.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves one direction: a reader stamps each piece, a writer releases it half a round trip later.
// A side that can no longer take data has gone: the other side is cut too, as a reset would,
// so a server stops sending what nobody reads.
void pump(int from, int to, std::chrono::microseconds delay) {
  DelayLine line;
  std::thread writer([&line, from, to] {
    bool open = true;
    for (;;) {
      Piece piece = line.pop();
      if (piece.data.empty()) break;
      std::this_thread::sleep_until(piece.due);
      if (open && !write_all(to, piece.data)) {
        open = false;
        ::shutdown(from, SHUT_RDWR);
      }
    }
    ::shutdown(to, SHUT_WR);
  });
  std::string buffer(256 * 1024, '\0');
  for (;;) {
    ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.push({Clock::now() + delay, buffer.substr(0, static_cast<std::size_t>(n))});
  }
  line.push({Clock::now() + delay, {}});
  writer.join();
  ::shutdown(from, SHUT_RD);
}

// Marks `fd` close-on-exec: with fcntl, since SOCK_CLOEXEC and accept4() are Linux's only.
int close_on_exec(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int connect_upstream(int port) {
  int fd = close_on_exec(::socket(AF_INET, SOCK_STREAM, 0));
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void serve(int client, int upstream_port, std::chrono::microseconds round_trip) {
  // The handshake's round trip: nothing the client sent moves before it is over.
  std::this_thread::sleep_for(round_trip);
  int upstream = connect_upstream(upstream_port);
  if (upstream < 0) {
    ::close(client);
    return;
  }
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto half = round_trip / 2;
  std::thread up([=] { pump(client, upstream, half); });
  pump(upstream, client, half);
  up.join();
  ::close(upstream);
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <listen port> <upstream port> <round trip ms>\n", argv[0]);
    return 2;
  }
  int listen_port = std::atoi(argv[1]);
  int upstream_port = std::atoi(argv[2]);
  std::chrono::microseconds round_trip(std::atol(argv[3]) * 1000);
  std::signal(SIGPIPE, SIG_IGN);

  int listener = close_on_exec(::socket(AF_INET, SOCK_STREAM, 0));
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(listen_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("far_relay: listen");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    int client = close_on_exec(::accept(listener, nullptr, nullptr));
    if (client < 0) {
      if (errno == EINTR) continue;
      std::perror("far_relay: accept");
      return 1;
    }
    std::thread(serve, client, upstream_port, round_trip).detach();
  }
}
