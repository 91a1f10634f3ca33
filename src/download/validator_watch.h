// The validator of one download, shared by its connections: the server's strong ETag, else its
// Last-Modified, as If-Range needs it. A fresh download notes the first answer's; a continued
// one starts with the recorded one, and an answer that shows another (or ignores the condition)
// means the file changed on the server, so its bytes must not join those on disk. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "net/http_types.h"
#include "util/mutex.h"

namespace tessel::download {

// The validator an answer gives for If-Range; none when it has neither (a weak ETag cannot be
// used).
std::optional<std::string> validator_of(const net::ResponseHead& head);

class ValidatorWatch {
 public:
  explicit ValidatorWatch(std::optional<std::string> expected = std::nullopt)
      : validator_(std::move(expected)), continued_(validator_.has_value()) {}

  // For a continued download, whether the answer is of the file whose bytes are on disk: a 206
  // with the same validator (or none); a 200 or 416 means the condition did not hold. A fresh
  // download takes the first answer's validator and judges nothing.
  bool same_file(const net::ResponseHead& head) EXCLUDES(mutex_);
  bool changed() const EXCLUDES(mutex_);
  std::optional<std::string> validator() const EXCLUDES(mutex_);

 private:
  mutable util::Mutex mutex_;
  std::optional<std::string> validator_ GUARDED_BY(mutex_);
  bool changed_ GUARDED_BY(mutex_) = false;
  const bool continued_;
};

}  // namespace tessel::download
