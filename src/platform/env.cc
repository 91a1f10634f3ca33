/*
 * Copies the process environment into a map once, so lookups do not see later changes to environ.
 */
#include "platform/env.h"

extern char** environ;  // NOLINT: POSIX

namespace tessel::platform {

Env Env::from_process() {
  std::map<std::string, std::string, std::less<>> values;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Splitting at the first '=' leaves later ones in the value: A=b=c gives A and b=c. Of
    // duplicate names, emplace keeps the first.
    values.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return Env(std::move(values));
}

std::optional<std::string> Env::get(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Env::get_non_empty(std::string_view name) const {
  auto value = get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Changes a copy, so this Env stays as it was; a value already set under the name is replaced.
Env Env::with(std::string name, std::string value) const {
  Env copy = *this;
  copy.values_.insert_or_assign(std::move(name), std::move(value));
  return copy;
}

}  // namespace tessel::platform
