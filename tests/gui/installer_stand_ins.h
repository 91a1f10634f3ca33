// What the installer's own host process meets in a test instead of the world: a report service
// over TLS, a home folder whose `xdg-open` only notes what it was asked to open and which holds
// the test CA, and archive content that does not compress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait_until.h"
#include "util/mutex.h"

namespace tessel::testing {

// Answers the report configuration request with its own upload address and keeps every upload.
class ReportService {
 public:
  ReportService() {
    server_.on_get(
        "/bugreport/BugReport.php", [this](const httplib::Request&, httplib::Response& response) {
          std::this_thread::sleep_for(settings_delay_.load());
          response.set_content(R"({"version":2,"server_url":")" + server_.url("/upload") + "\"}",
                               "application/json");
        });
    server_.on_post("/upload", [this](const httplib::Request&, const std::vector<FormPart>& parts,
                                      httplib::Response& response) {
      if (refuse_uploads_.load()) {
        response.status = 500;
        return;
      }
      util::MutexLock lock(mutex_);
      uploads_.push_back(parts);
      response.set_content("ok", "text/plain");
    });
  }

  // The settings come only after `delay`, as from a far or slow service.
  void delay_settings(std::chrono::milliseconds delay) { settings_delay_.store(delay); }
  // Every upload is answered 500 from now on.
  void refuse_uploads() { refuse_uploads_.store(true); }

  int port() const { return server_.port(); }
  // Requests for the report's settings.
  std::size_t settings_requests() const { return server_.count("/bugreport/BugReport.php"); }
  std::vector<std::vector<FormPart>> uploads() const {
    util::MutexLock lock(mutex_);
    return uploads_;
  }

 private:
  TestServer server_{Tls::test_ca};
  mutable util::Mutex mutex_;
  std::vector<std::vector<FormPart>> uploads_ GUARDED_BY(mutex_);
  std::atomic<std::chrono::milliseconds> settings_delay_{std::chrono::milliseconds(0)};
  std::atomic<bool> refuse_uploads_{false};
};

// Puts the stand-in `xdg-open` (it appends its arguments to `opened.txt`, after `opener_delay`,
// such as "2.5" seconds) and the test CA into `home`.
inline void prepare_installer_home(const std::filesystem::path& home,
                                   const std::string& opener_delay = "0") {
  write_file(home / "bin/xdg-open",
             "#!/bin/sh\nsleep " + opener_delay + "\necho \"$@\" >> \"$HOME/opened.txt\"\n");
  std::filesystem::permissions(home / "bin/xdg-open", std::filesystem::perms::owner_all);
  write_file(home / "test-ca.pem", test_ca_pem());
}

// What the stand-in `xdg-open` noted, once it has: the opener outlives the installer.
inline std::string opened_in(const std::filesystem::path& home) {
  using namespace std::chrono_literals;
  wait_until([&] { return std::filesystem::exists(home / "opened.txt"); }, 20s);
  std::error_code ec;
  return std::filesystem::exists(home / "opened.txt", ec) ? read_file(home / "opened.txt") : "";
}

// The environment of an installer host on `home` that reports to `reports`.
inline std::map<std::string, std::string> installer_env(const std::filesystem::path& home,
                                                        const ReportService& reports) {
  return {{"HOME", home.string()},
          {"PATH", (home / "bin").string() + ":/usr/bin:/bin"},
          {"TESSEL_TEST_CA_FILE", (home / "test-ca.pem").string()},
          {"TESSEL_TEST_REPORT_HOST", "127.0.0.1:" + std::to_string(reports.port())}};
}

// Bytes that do not compress, so a rate limit can make their download last.
inline std::string incompressible_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>((seed = seed * 1664525 + 1013904223) >> 24);
  return bytes;
}

}  // namespace tessel::testing
