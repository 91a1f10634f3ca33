// HostProcess: runs a program with a given environment for a test, in a process group of its
// own, and kills the whole group if the test ends first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace tessel::testing {

class HostProcess {
 public:
  // With `err_file`, the program's standard error goes to that file; with `out_fd`, its standard
  // output is that descriptor (a file, or a pipe whose reader may be gone), and with kClosed it
  // starts with its standard output and error closed.
  static constexpr int kClosed = -2;
  HostProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::optional<std::filesystem::path>& err_file = std::nullopt,
              int out_fd = -1) {
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (err_file) {
        int fd = ::open(err_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        ::close(fd);
      }
      if (out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0) _exit(126);
      if (out_fd == kClosed) {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
      }
      setpgid(0, 0);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // either side may run first
  }
  ~HostProcess() {
    if (pid_ <= 0) return;
    if (!status_) {
      kill_group();
    } else if (group_alive()) {
      ::kill(-pid_, SIGKILL);  // what it started and left running
    }
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool running() {
    poll();
    return !status_;
  }

  // Kills every descendant process whose name starts with `name` (as /proc shows names: at most
  // 15 characters); gives how many.
  int kill_descendants(const std::string& name) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
      if (pid <= 0) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      auto open = text.find('(');
      auto close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      names[pid] = text.substr(open + 1, close - open - 1);
      parents[pid] = static_cast<pid_t>(std::atoi(text.c_str() + close + 4));  // ") S <ppid>"
    }
    int killed = 0;
    for (const auto& [pid, process_name] : names) {
      if (!process_name.starts_with(name)) continue;
      for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
        if (up == pid_) {
          ::kill(pid, SIGKILL);
          ++killed;
          break;
        }
      }
    }
    return killed;
  }

  // Ends the program and everything it started with SIGKILL, as a crash would, and reaps it.
  void kill_group() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
  }

  // Ends the program alone with SIGKILL, as a crash would, and reaps it; what it started runs on.
  void kill_alone() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = status;
  }

  // Sends `signal` to the program alone, as a terminal or a service manager would.
  void signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
  }

  // The signal that ended the program, once it has; 0 when it exited.
  int end_signal() {
    poll();
    return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0;
  }

  // Whether the program, or anything it started, still runs.
  bool group_alive() const { return pid_ > 0 && ::kill(-pid_, 0) == 0; }

  // The exit status once it has ended normally, or nothing after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    wait_until([this] { return !running(); }, timeout, std::chrono::milliseconds(5));
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  void poll() {
    if (status_ || pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Whether the log at `log` holds `text`, once it does, `host` has ended or `timeout` is up.
inline bool wait_for_log(HostProcess& host, const std::filesystem::path& log,
                         const std::string& text, std::chrono::steady_clock::duration timeout) {
  auto holds = [&] { return read_file(log).find(text) != std::string::npos; };
  wait_until([&] { return holds() || !host.running(); }, timeout);
  return holds();
}

}  // namespace tessel::testing
