#include "download/download_part.h"

#include <algorithm>

#include "download/range_answer.h"
#include "log/log.h"
#include "net/failure_cause.h"
#include "util/redact.h"

namespace tessel::download {
namespace {

enum class TryEnd { complete, retry, fatal };

constexpr std::string_view kStoppedByAnotherPart = "stopped: another range of the file failed";

// A client error that asking again at once would not change.
bool final_client_error(int status) {
  return status >= 400 && status < 500 && status != 408 && status != 416 && status != 429;
}

class Connection {
 public:
  explicit Connection(PartJob job) : job_(std::move(job)) {}

  Result<void> run() {
    while (auto work = job_.scheduler->next()) {
      id_ = work->id;
      if (auto fetched = fetch_piece(); !fetched) {
        job_.scheduler->abandon(id_);
        return fetched;
      }
    }
    return {};
  }

 private:
  Result<void> fetch_piece() {
    auto start = job_.scheduler->start_of(id_);
    log::debug(log::kDownload, "start download {} part: {} {}", util::redact_url(job_.url), start,
               job_.scheduler->end_of(id_).value_or(0));
    std::uint32_t tries = 0;
    answered_ = false;
    TryEnd end = TryEnd::retry;
    while (end == TryEnd::retry && tries < kPartTries) {
      auto started = StallBudget::Clock::now();
      auto offset = job_.scheduler->offset_of(id_);
      end = job_.stop.stop_requested() ? stopped_by_another() : run_try();
      if (end != TryEnd::retry) break;
      ++tries;
      auto now_at = job_.scheduler->offset_of(id_);
      if (!quiet_failure_) {
        log::info(log::kDownload, "part retries {}, offset {}, download error: {}", tries, now_at,
                  reason_);
      }
      // A try the stop ended did not stall.
      if (job_.stall && !job_.stop.stop_requested()) {
        job_.stall->failed_try(started, StallBudget::Clock::now(), now_at - offset);
        if (job_.stall->spent()) {
          // Further tries would stall as long again: the archive is given up.
          reason_ = job_.stall->reason();
          reason_kind_ = ErrorKind::temporary;
          fail_for_good(make_error(reason_, reason_kind_));
          end = TryEnd::fatal;
        }
      }
    }
    auto last = job_.scheduler->end_of(id_);
    log::debug(log::kDownload, "end download {} part: {}-{}", util::redact_url(job_.url), start,
               last.value_or(0));
    if (end == TryEnd::complete) return {};
    // The file cannot be complete now; the caller stops the other connections. When no try got
    // an answer, the server could not be reached: that alone is the reason.
    if (!answered_ && end == TryEnd::retry) return make_error(reason_, reason_kind_);
    return make_error("range " + std::to_string(start) + "-" +
                          (last ? std::to_string(*last) : std::string()) +
                          " incomplete at offset " +
                          std::to_string(job_.scheduler->offset_of(id_)) + ": " + reason_,
                      reason_kind_);
  }

  TryEnd stopped_by_another() {
    reason_ = std::string(kStoppedByAnotherPart);
    return TryEnd::fatal;
  }

  // A failure no further try can mend, whose reason the caller gets to see unless the download
  // was stopped first.
  void fail_for_good(Error error) {
    fatal_ = error;
    if (!job_.stop.stop_requested()) job_.pieces->keep_reason(std::move(error));
  }

  TryEnd run_try() {
    // Another connection took the rest, or the whole file came over one.
    if (job_.scheduler->done(id_)) return TryEnd::complete;
    offset_ = job_.scheduler->offset_of(id_);
    requested_end_ = job_.scheduler->end_of(id_);
    net::Request request{.url = job_.url};
    request.headers.push_back({"range", requested_end_ ? range_header(offset_, *requested_end_)
                                                       : range_header(offset_, 0)});
    request.headers.insert(request.headers.end(), job_.extra_headers.begin(),
                           job_.extra_headers.end());
    head_seen_ = false;
    overflow_ = false;
    cut_ = false;
    empty_file_ = false;
    given_up_ = false;
    await_ranges_ = false;
    fatal_.reset();
    reason_.clear();
    reason_kind_ = ErrorKind::release;
    quiet_failure_ = false;

    net::StreamHandlers handlers{
        .on_head = [this](const net::ResponseHead& head) { return accept_head(head); },
        .on_body = [this](std::string_view piece) { return write_piece(piece); },
    };
    auto sent = job_.client->stream(request, handlers, job_.stop);
    if (fatal_) {
      reason_ = fatal_->message;
      reason_kind_ = fatal_->kind;
      return TryEnd::fatal;
    }
    if (job_.stop.stop_requested()) return stopped_by_another();
    if (given_up_) return TryEnd::complete;
    if (await_ranges_) {
      job_.scheduler->wait_for_ranges();
      if (job_.stop.stop_requested()) return stopped_by_another();
      if (job_.scheduler->done(id_)) return TryEnd::complete;
      reason_ = "status 200 ignores the range";
      return TryEnd::retry;
    }
    if (empty_file_) {
      job_.scheduler->body_ended(id_);
      return TryEnd::complete;
    }
    if (overflow_) {
      log::info(log::kDownload, "part {}-{}: body longer than the range, cut at its end", offset_,
                requested_end_.value_or(0));
      return TryEnd::complete;
    }
    if (cut_) return TryEnd::complete;
    if (!reason_.empty()) return TryEnd::retry;  // refused answer
    if (!sent) {
      reason_ = sent.message();
      reason_kind_ = sent.error().kind;
      quiet_failure_ = !head_seen_;  // no response at all
      return TryEnd::retry;
    }
    if (!job_.scheduler->end_of(id_)) {
      // An open piece: the body's end is the file's.
      job_.scheduler->body_ended(id_);
      return TryEnd::complete;
    }
    if (job_.scheduler->done(id_)) return TryEnd::complete;
    reason_ = "body ended before the range did";
    reason_kind_ = ErrorKind::temporary;  // the connection was cut
    return TryEnd::retry;
  }

  // What an answer's length means for the plan. False when the answer must not be written.
  bool learn_length(const net::ResponseHead& head) {
    auto length = announced_length(head);
    if (!job_.bounds.size) {
      if (!length || *length == 0) return true;  // a length of 0 is taken as none
      if (auto refused = job_.bounds_check(*length); !refused) {
        fail_for_good(refused.error());
        return false;
      }
      job_.scheduler->size_known(*length);
      return true;
    }
    // A range answer without the length ("bytes 0-9/*") does not contradict the plan.
    if (head.status == 206 && !length) length = job_.bounds.size;
    if (job_.scheduler->settle_length(length)) return true;
    job_.relength->note(length);
    job_.stop_pass();
    given_up_ = true;
    return false;
  }

  bool accept_head(const net::ResponseHead& head) {
    head_seen_ = true;
    answered_ = true;
    if (job_.validator && !job_.validator->same_file(head)) {
      // The bytes on disk are of another version: none of this answer may join them.
      fatal_ = make_error("the file changed on the server");
      job_.stop_pass();
      return false;
    }
    if (head.status == 200 && offset_ != 0 &&
        job_.scheduler->ranges() == RangeScheduler::Ranges::unknown) {
      // The answer to the first piece tells whether this one is still needed; it is awaited
      // without holding this connection, which that answer may need.
      await_ranges_ = true;
      return false;
    }
    if (head.status == 200 && offset_ != 0 && job_.scheduler->done(id_)) {
      given_up_ = true;  // the whole file came over another connection
      return false;
    }
    if ((head.status == 206 || (head.status == 200 && offset_ == 0)) && !learn_length(head)) {
      return false;
    }
    if (final_client_error(head.status)) {
      fail_for_good(make_error("the server answered " + net::status_text(head.status),
                               net::status_kind(head.status)));
      return false;
    }
    std::optional<std::uint64_t> total;
    if (job_.bounds.strict) total = job_.bounds.size;
    auto verdict = judge_range_answer(head, {.offset = offset_,
                                             .whole_file = offset_ == 0,
                                             .size_known = job_.bounds.size.has_value(),
                                             .total = total});
    switch (verdict.answer) {
      case RangeAnswer::data:
        if (head.status == 206) {
          job_.scheduler->ranges_supported();
        } else {
          // Ranges are not served: this body is the whole file, and this piece all of it.
          job_.scheduler->whole_file(id_);
          requested_end_ = job_.scheduler->end_of(id_);
        }
        return true;
      case RangeAnswer::empty:
        empty_file_ = true;
        return false;
      case RangeAnswer::wrong_length:
        fail_for_good(make_error(verdict.reason));
        return false;
      case RangeAnswer::refused:
        reason_ = verdict.reason;
        reason_kind_ = net::status_kind(head.status);
        // The open range of a file of unknown size is the only form asked; a 416 to it is final.
        if (head.status == 416 && !job_.bounds.size) fatal_ = make_error(verdict.reason);
        return false;
    }
    return false;
  }

  bool write_piece(std::string_view piece) {
    if (job_.stop.stop_requested()) return false;
    if (!job_.bounds.size &&
        piece.size() > job_.bounds.ceiling - std::min(offset_, job_.bounds.ceiling)) {
      auto why = job_.bounds.feed_size > 0
                     ? "the server gives no size, and the body goes past what a file of " +
                           std::to_string(job_.bounds.feed_size) + " bytes in the feed may have"
                     : std::string(
                           "neither the feed nor the server gives the size, and the body "
                           "goes on");
      fail_for_good(
          make_error("stopped at " + std::to_string(job_.bounds.ceiling) + " bytes: " + why));
      return false;
    }
    auto claimed = job_.scheduler->claim(id_, piece.size());
    if (claimed.length > 0) {
      auto data = piece.substr(0, static_cast<std::size_t>(claimed.length));
      if (auto written = job_.file->write_at(claimed.offset, data); !written) {
        fail_for_good(written.error());
        return false;
      }
      if (auto sent = job_.pieces->written({.offset = claimed.offset, .length = claimed.length});
          !sent) {
        fail_for_good(sent.error());
        return false;
      }
    }
    offset_ = claimed.offset + claimed.length;
    if (claimed.length == piece.size()) return true;
    // The piece ends here: cut by another connection, or the body runs past what was asked.
    bool past_request = requested_end_ && claimed.offset + piece.size() - 1 > *requested_end_;
    if (past_request && job_.bounds.strict) {
      fail_for_good(make_error("the body goes past the " + std::to_string(*job_.bounds.size) +
                               " bytes announced"));
      return false;
    }
    (past_request ? overflow_ : cut_) = true;
    return false;
  }

  PartJob job_;
  RangeScheduler::PieceId id_ = 0;
  std::uint64_t offset_ = 0;  // of the running try
  std::optional<std::uint64_t> requested_end_;
  bool head_seen_ = false;
  bool answered_ = false;  // some try of the piece got an answer
  bool overflow_ = false;
  bool cut_ = false;
  bool empty_file_ = false;
  bool given_up_ = false;      // the piece is another connection's now, or the plan is void
  bool await_ranges_ = false;  // a whole body came before the first piece's answer
  bool quiet_failure_ = false;
  std::optional<Error> fatal_;
  std::string reason_;
  ErrorKind reason_kind_ = ErrorKind::release;
};

}  // namespace

Result<void> download_part(PartJob job) {
  return Connection(std::move(job)).run();
}

}  // namespace tessel::download
