#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/spawn_support.h"
#include "util/os_error.h"

extern char** environ;  // NOLINT: POSIX

namespace tessel::platform {
namespace {

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child starts with default signal handling and nothing blocked, whatever the calling
// thread had set up for itself.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(short extra_flags) {
    ::posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_,
                               static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                  spawn_inherit_nothing_flags() | extra_flags));
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A started child, registered while it runs. Leaving scope without `wait` kills and reaps it;
// so does a stop requested before it is reaped.
class SpawnedChild {
 public:
  SpawnedChild(pid_t pid, ChildProcesses& children, const runtime::StopToken& stop)
      : pid_(pid), children_(children) {
    children_.add(pid_);
    kill_on_stop_.emplace(stop, [pid] { ::kill(pid, SIGKILL); });
  }
  ~SpawnedChild() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)wait_status(status);
  }
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  // The raw wait status.
  Result<int> wait() {
    int status = 0;
    if (int err = wait_status(status); err != 0) return util::errno_error(err);
    return status;
  }

 private:
  // Leaves the registry and the stop before reaping: once reaped, the pid may belong to another
  // process.
  int wait_status(int& status) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) break;
    }
    kill_on_stop_.reset();
    children_.remove(pid_);
    reaped_ = true;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  pid_t pid_;
  ChildProcesses& children_;
  bool reaped_ = false;
  std::optional<runtime::StopCallback> kill_on_stop_;
};

// With out_fd and err_fd below 0, the child's output and error go to /dev/null.
Result<pid_t> spawn(const Command& command, int out_fd, int err_fd, short extra_flags = 0) {
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (auto [fd, target] : {std::pair{out_fd, STDOUT_FILENO}, std::pair{err_fd, STDERR_FILENO}}) {
    if (fd >= 0) {
      ::posix_spawn_file_actions_adddup2(actions.get(), fd, target);
    } else {
      ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    }
  }
  if (!command.working_dir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), command.working_dir.c_str());
  }
  SpawnAttributes attributes(extra_flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (command.env) {
    for (const auto& entry : *command.env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(),
                           argv.data(), command.env ? envp.data() : environ);
  if (err != 0) return util::errno_error(err);
  return pid;
}

// Reads both pipes to their ends, whichever the child writes first, so neither can fill up
// and stall it.
Result<void> drain(int out_fd, int err_fd, ProcessOutput& output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  int open = 2;
  char buffer[16384];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return util::errno_error(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;
        --open;
      } else if (errno != EINTR && errno != EAGAIN) {
        return util::errno_error(errno);
      }
    }
  }
  return {};
}

}  // namespace

Result<ProcessOutput> run_process(const Command& command, ChildProcesses& children,
                                  const runtime::StopToken& stop) {
  auto out = cloexec_pipe();
  if (!out) return out.error();
  auto err = cloexec_pipe();
  if (!err) return err.error();
  auto pid = spawn(command, out->write_end.get(), err->write_end.get());
  if (!pid) return pid.error();
  SpawnedChild child(*pid, children, stop);
  // Only the child may hold the write ends now, or the reads below never see an end.
  out->write_end.reset();
  err->write_end.reset();

  ProcessOutput output;
  if (auto drained = drain(out->read_end.get(), err->read_end.get(), output); !drained) {
    return drained.error();
  }
  auto status = child.wait();
  if (!status) return status.error();
  if (WIFEXITED(*status)) output.exit_code = WEXITSTATUS(*status);
  if (WIFSIGNALED(*status)) output.signal = WTERMSIG(*status);
  return output;
}

Result<void> start_detached(const Command& command) {
  // A process group of its own (the attributes' group 0: its own pid), which POSIX offers
  // everywhere: a hangup or a signal to the installer's group does not reach it.
  auto started = spawn(command, -1, -1, static_cast<short>(POSIX_SPAWN_SETPGROUP));
  if (!started) return started.error();
  return {};
}

std::string format_exit_code(std::optional<int> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

}  // namespace tessel::platform
