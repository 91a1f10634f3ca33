#include "download/received_pieces.h"

namespace tessel::download {

Result<void> ReceivedPieces::written(const WrittenPiece& piece) {
  {
    util::MutexLock lock(mutex_);
    received_ += piece.length;
    if (auto sent = progress_.send({name_, received_}, stop_); !sent) return sent;
  }
  // After the progress, so a long stretch of bytes to hash never holds the count back.
  if (digest_) digest_->written(piece);
  return {};
}

void ReceivedPieces::keep_reason(Error reason) {
  util::MutexLock lock(mutex_);
  if (!reason_) reason_ = std::move(reason);
}

std::optional<Error> ReceivedPieces::reason() const {
  util::MutexLock lock(mutex_);
  return reason_;
}

}  // namespace tessel::download
