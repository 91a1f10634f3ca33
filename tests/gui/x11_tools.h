// What GUI tests do to windows from outside: the x11_window tool and screenshots.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace tessel::testing {

// Runs `x11_window <args>` and gives what it printed, or "failed" when it failed.
inline std::string x11_window(const std::string& args) {
  std::string out;
  FILE* pipe = popen((std::string(TESSEL_X11_WINDOW) + " " + args).c_str(), "r");
  if (pipe == nullptr) return "failed";
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  return pclose(pipe) == 0 ? out : "failed";
}

// The whole screen into the screenshot folder, to be looked at.
inline void screenshot(const std::string& name) {
  std::filesystem::create_directories(TESSEL_SCREENSHOT_DIR);
  std::string command =
      "import -window root '" + std::string(TESSEL_SCREENSHOT_DIR) + "/" + name + "' 2>/dev/null";
  (void)std::system(command.c_str());
}

// Drags a link to `url` from a small source window onto the window titled `title`, as a user
// would from a browser, and drops it there. Gives the title of the window the drop landed on
// and what the source saw of its drag ("ready", "begin", "failed <n>", "end" lines).
inline std::pair<std::string, std::string> drop_link_on(const std::string& title,
                                                        const std::string& url) {
  TempDir tool_home;  // the source's own toolkit settings stay out of the tested home
  auto report = tool_home.path() / "drag.txt";
  std::map<std::string, std::string> env = {{"HOME", tool_home.path().string()}};
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  HostProcess source({TESSEL_DRAG_SOURCE, url, report.string()}, env);
  wait_until([&] { return read_file(report).find("ready") != std::string::npos; },
             std::chrono::seconds(5), std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto dropped_on = x11_window("drag 'drag source' '" + title + "'");
  (void)source.wait_exit(std::chrono::seconds(5));
  return {dropped_on, read_file(report)};
}

}  // namespace tessel::testing
