#include "download/download_part.h"

#include <algorithm>

#include "download/range_answer.h"
#include "log/log.h"
#include "util/redact.h"

namespace tessel::download {
namespace {

enum class TryEnd { complete, retry, fatal };

constexpr std::string_view kStoppedByAnotherPart = "stopped: another range of the file failed";

class PartDownload {
 public:
  explicit PartDownload(PartJob job)
      : job_(std::move(job)), offset_(job_.range.start), open_range_(!job_.bounds.size_known) {}

  Result<void> run() {
    log::debug(log::kDownload, "start download {} part: {} {}", util::redact_url(job_.url),
               job_.range.start, job_.range.end);
    std::uint32_t tries = 0;
    TryEnd end = TryEnd::retry;
    while (end == TryEnd::retry && tries < kPartTries) {
      auto started = StallBudget::Clock::now();
      auto offset = offset_;
      end = job_.stop.stop_requested() ? stopped_by_another() : run_try();
      if (end != TryEnd::retry) break;
      ++tries;
      if (!quiet_failure_) {
        log::info(log::kDownload, "part retries {}, offset {}, download error: {}", tries, offset_,
                  reason_);
      }
      // A try the stop ended did not stall.
      if (job_.stall && !job_.stop.stop_requested()) {
        job_.stall->failed_try(started, StallBudget::Clock::now(), offset_ - offset);
        if (job_.stall->spent()) {
          // Further tries would stall as long again: the archive is given up.
          reason_ = job_.stall->reason();
          fail_for_good(make_error(reason_));
          end = TryEnd::fatal;
        }
      }
    }
    log::debug(log::kDownload, "end download {} part: {}-{}", util::redact_url(job_.url),
               job_.range.start, job_.range.end);
    if (end == TryEnd::complete) return {};
    // The file cannot be complete now; the caller stops the other parts.
    return make_error("range " + std::to_string(job_.range.start) + "-" +
                      std::to_string(job_.range.end) + " incomplete at offset " +
                      std::to_string(offset_) + ": " + reason_);
  }

 private:
  bool complete() const { return job_.bounds.size_known && offset_ > job_.range.end; }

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
    net::Request request{.url = job_.url};
    request.headers.push_back(
        {"range", open_range_ ? range_header(offset_, 0) : range_header(offset_, job_.range.end)});
    request.headers.insert(request.headers.end(), job_.extra_headers.begin(),
                           job_.extra_headers.end());
    head_seen_ = false;
    overflow_ = false;
    empty_file_ = false;
    fatal_.reset();
    reason_.clear();
    quiet_failure_ = false;

    net::StreamHandlers handlers{
        .on_head = [this](const net::ResponseHead& head) { return accept_head(head); },
        .on_body = [this](std::string_view piece) { return write_piece(piece); },
    };
    auto sent = job_.client->stream(request, handlers, job_.stop);
    if (fatal_) {
      reason_ = fatal_->message;
      return TryEnd::fatal;
    }
    if (job_.stop.stop_requested()) return stopped_by_another();
    if (empty_file_) return TryEnd::complete;
    if (overflow_) {
      log::info(log::kDownload, "part {}-{}: body longer than the range, cut at its end",
                job_.range.start, job_.range.end);
      return TryEnd::complete;
    }
    if (!reason_.empty()) return TryEnd::retry;  // refused answer
    if (!sent) {
      reason_ = sent.message();
      quiet_failure_ = !head_seen_;  // no response at all
      return TryEnd::retry;
    }
    if (!job_.bounds.size_known || complete()) return TryEnd::complete;
    reason_ = "body ended before the range did";
    return TryEnd::retry;
  }

  bool accept_head(const net::ResponseHead& head) {
    head_seen_ = true;
    std::optional<std::uint64_t> total;
    if (job_.bounds.strict) total = job_.bounds.size;
    auto verdict = judge_range_answer(head, {.offset = offset_,
                                             .whole_file = job_.whole_file && offset_ == 0,
                                             .size_known = job_.bounds.size_known,
                                             .total = total});
    switch (verdict.answer) {
      case RangeAnswer::data:
        return true;
      case RangeAnswer::empty:
        empty_file_ = true;
        return false;
      case RangeAnswer::wrong_length:
        fail_for_good(make_error(verdict.reason));
        return false;
      case RangeAnswer::refused:
        reason_ = verdict.reason;
        // The open range of a file of unknown size is the only form asked; a 416 to it is final.
        if (head.status == 416 && !job_.bounds.size_known) fatal_ = make_error(verdict.reason);
        return false;
    }
    return false;
  }

  bool write_piece(std::string_view piece) {
    if (job_.stop.stop_requested()) return false;
    bool too_long = false;
    if (job_.bounds.size_known) {
      // Nothing past the range's end reaches the file.
      std::uint64_t room = job_.range.end - offset_ + 1;
      if (piece.size() > room) {
        piece = piece.substr(0, static_cast<std::size_t>(room));
        too_long = true;
      }
    } else if (piece.size() > job_.bounds.ceiling - std::min(offset_, job_.bounds.ceiling)) {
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
    if (!piece.empty()) {
      if (auto written = job_.file->write_at(offset_, piece); !written) {
        fail_for_good(written.error());
        return false;
      }
      WrittenPiece written{.offset = offset_, .length = piece.size()};
      offset_ += piece.size();
      if (auto sent = job_.pieces->written(written); !sent) {
        fail_for_good(sent.error());
        return false;
      }
    }
    if (too_long && job_.bounds.strict) {
      fail_for_good(make_error("the body goes past the " + std::to_string(job_.bounds.size) +
                               " bytes announced"));
      return false;
    }
    if (too_long) {
      overflow_ = true;
      return false;
    }
    return true;
  }

  PartJob job_;
  std::uint64_t offset_;
  bool open_range_;
  bool head_seen_ = false;
  bool overflow_ = false;
  bool empty_file_ = false;
  bool quiet_failure_ = false;
  std::optional<Error> fatal_;
  std::string reason_;
};

}  // namespace

Result<void> download_part(PartJob job) {
  return PartDownload(std::move(job)).run();
}

}  // namespace tessel::download
