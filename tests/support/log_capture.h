// LogCapture: starts the log facility on a file in a temporary folder for one test and gives its
// lines back without their date and time. Stops the facility when done.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/temp_dir.h"

namespace tessel::testing {

class LogCapture {
 public:
  LogCapture() {
    auto started =
        log::start({.file = dir_ / "test.log", .min_level = log::Level::debug, .to_stdout = false});
    if (!started) throw std::runtime_error(started.message());
  }
  ~LogCapture() { log::stop(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line from the level on, e.g. "[INFO][tessel::parser] try to use https://…".
  std::vector<std::string> lines() const {
    log::flush();
    std::vector<std::string> result;
    std::istringstream in(read_file(dir_ / "test.log"));
    for (std::string line; std::getline(in, line);) {
      auto level = line.find("][", line.find("][") + 2);
      result.push_back(level == std::string::npos ? line : line.substr(level + 1));
    }
    return result;
  }

 private:
  TempDir dir_;
};

}  // namespace tessel::testing
