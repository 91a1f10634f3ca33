/*
 * Judges, under one mutex, whether a server's answer still belongs to the bytes on disk. Once a
 * continued download meets a mismatch, the verdict is final: later answers are refused too.
 */
#include "download/validator_watch.h"

namespace tessel::download {

std::optional<std::string> validator_of(const net::ResponseHead& head) {
  if (auto etag = head.header("etag"); etag && !etag->empty() && !etag->starts_with("W/")) {
    return etag;
  }
  if (auto modified = head.header("last-modified"); modified && !modified->empty()) {
    return modified;
  }
  return std::nullopt;
}

bool ValidatorWatch::same_file(const net::ResponseHead& head) {
  util::MutexLock lock(mutex_);
  if (changed_) return false;
  // Other statuses, such as 503, tell nothing about the file, so they neither record a validator
  // nor mark a change.
  if (head.status != 206 && head.status != 200 && head.status != 416) return true;
  auto given = validator_of(head);
  if (!continued_) {
    if (!validator_ && head.status != 416) validator_ = given;
    return true;
  }
  if (head.status != 206 || (given && given != validator_)) changed_ = true;
  return !changed_;
}

bool ValidatorWatch::changed() const {
  util::MutexLock lock(mutex_);
  return changed_;
}

std::optional<std::string> ValidatorWatch::validator() const {
  util::MutexLock lock(mutex_);
  return validator_;
}

}  // namespace tessel::download
