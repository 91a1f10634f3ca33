// Env: the environment variables a caller reads, injectable so tests never touch the process's
// own environment. Immutable after construction; safe to share between threads.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::platform {

class Env {
 public:
  Env() = default;
  explicit Env(std::map<std::string, std::string, std::less<>> values)
      : values_(std::move(values)) {}
  Env(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}

  // A snapshot of the running process's environment.
  static Env from_process();

  // The value, or nothing when unset. An empty value counts as set.
  std::optional<std::string> get(std::string_view name) const;
  // The value when it is set and not empty.
  std::optional<std::string> get_non_empty(std::string_view name) const;

  Env with(std::string name, std::string value) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tessel::platform
