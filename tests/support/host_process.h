// HostProcess: runs a program with a given environment for a test, in a process group of its
// own, and kills the whole group if the test ends first.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessel::testing {

class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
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

  // Whether the program, or anything it started, still runs.
  bool group_alive() const { return pid_ > 0 && ::kill(-pid_, 0) == 0; }

  // The exit status once it has ended normally, or nothing after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

}  // namespace tessel::testing
