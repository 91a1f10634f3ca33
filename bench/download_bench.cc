// Downloads one URL with download_file, or hashes one file with the digest functions, and
// prints wall seconds, bytes per second, CPU seconds and peak memory as one line of key=value.
// Usage: download_bench download <url> <folder>
//        download_bench md5|sha512 <file>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "download/download_file.h"
#include "log/log.h"
#include "net/http_client.h"
#include "util/digest.h"

namespace {

using namespace tessel;

double cpu_seconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int report(const char* what, std::chrono::steady_clock::time_point start, std::uint64_t bytes) {
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s wall_s=%.3f bytes=%llu bytes_per_s=%.0f cpu_s=%.3f peak_rss_kib=%ld\n", what,
              wall, static_cast<unsigned long long>(bytes), bytes / wall, cpu_seconds(usage),
              usage.ru_maxrss);
  return 0;
}

int run_download(const std::string& url, const std::string& folder) {
  auto client = net::create_http_client(platform::Env::from_process());
  if (!client) {
    std::fprintf(stderr, "%s\n", client.message().c_str());
    return 1;
  }
  auto [sender, receiver] = runtime::make_channel<download::DownloadProgress>(100);
  std::uint64_t last = 0;
  std::thread drain([&last, rx = std::move(receiver)]() mutable {
    while (auto item = rx.receive()) last = item->downloaded;
  });
  auto start = std::chrono::steady_clock::now();
  auto file = download::download_file("bench", url, 0, folder, *client, {}, sender, {}, {});
  sender = download::ProgressSender();
  drain.join();
  if (!file) {
    std::fprintf(stderr, "%s\n", file.message().c_str());
    return 1;
  }
  return report("download", start, last);
}

int hash(const std::string& kind, const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  // The feed's own kinds; how the digest is written costs nothing beside computing it.
  auto digest = util::calc_digest(
      file, kind == "md5" ? util::DigestKind::md5_hex : util::DigestKind::sha512_base64);
  if (!digest) {
    std::fprintf(stderr, "%s\n", digest.message().c_str());
    return 1;
  }
  return report(kind.c_str(), start, std::filesystem::file_size(file));
}

}  // namespace

int main(int argc, char** argv) {
  // Log lines go to standard error, so a failed run says why.
  if (const char* log_file = std::getenv("BENCH_LOG")) {
    (void)log::start({.file = log_file, .min_level = log::Level::debug, .to_stdout = false});
  }
  if (argc == 4 && std::string(argv[1]) == "download") return run_download(argv[2], argv[3]);
  if (argc == 3) return hash(argv[1], argv[2]);
  std::fprintf(stderr, "usage: download_bench download <url> <folder> | md5|sha512 <file>\n");
  return 2;
}
