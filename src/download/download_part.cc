#include "download/download_part.h"

#include <algorithm>

#include "download/range_answer.h"
#include "log/log.h"

namespace tessel::download {
namespace {

enum class TryEnd { complete, retry, fatal };

class PartDownload {
 public:
  explicit PartDownload(PartJob job) : job_(std::move(job)), offset_(job_.range.start) {}

  Result<void> run() {
    log::debug(log::kDownload, "start download {} part: {} {}", job_.url, job_.range.start,
               job_.range.end);
    std::uint32_t tries = 0;
    TryEnd end = TryEnd::retry;
    while (end == TryEnd::retry && tries < kPartTries && !job_.stop.stop_requested()) {
      end = run_try();
      if (end != TryEnd::retry) break;
      ++tries;
      if (!quiet_failure_) {
        log::info(log::kDownload, "part retries {}, offset {}, download error: {}", tries, offset_,
                  reason_);
      }
    }
    log::debug(log::kDownload, "end download {} part: {}-{}", job_.url, job_.range.start,
               job_.range.end);
    if (end == TryEnd::complete) return {};
    return make_error("range " + std::to_string(job_.range.start) + "-" +
                      std::to_string(job_.range.end) + " incomplete at offset " +
                      std::to_string(offset_) + ": " + reason_);
  }

 private:
  bool complete() const { return job_.size_known && offset_ > job_.range.end; }

  TryEnd run_try() {
    net::Request request{.url = job_.url, .stop = job_.stop};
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
    auto sent = job_.client->stream(request, handlers);
    if (fatal_) {
      reason_ = fatal_->message;
      return TryEnd::fatal;
    }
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
    if (!job_.size_known || complete()) return TryEnd::complete;
    reason_ = "body ended before the range did";
    return TryEnd::retry;
  }

  bool accept_head(const net::ResponseHead& head) {
    head_seen_ = true;
    auto verdict = judge_range_answer(head, {.offset = offset_,
                                             .whole_file = job_.whole_file && offset_ == 0,
                                             .size_known = job_.size_known});
    if (verdict.answer == RangeAnswer::empty) {
      empty_file_ = true;
      return false;
    }
    if (verdict.answer == RangeAnswer::refused) {
      reason_ = verdict.reason;
      // Some servers cannot read an end past 2^63 and refuse the whole request; an open range
      // asks for the same bytes in a form every server reads.
      if (head.status == 416 && !job_.size_known) open_range_ = true;
      return false;
    }
    return true;
  }

  bool write_piece(std::string_view piece) {
    bool too_long = false;
    if (job_.size_known) {
      // Nothing past the range's end reaches the file.
      std::uint64_t room = job_.range.end - offset_ + 1;
      if (piece.size() > room) {
        piece = piece.substr(0, static_cast<std::size_t>(room));
        too_long = true;
      }
    }
    if (!piece.empty()) {
      if (auto written = job_.file->write_at(offset_, piece); !written) {
        fatal_ = written.error();
        return false;
      }
      offset_ += piece.size();
      if (auto sent = job_.chunks.send(piece.size()); !sent) {
        fatal_ = sent.error();
        return false;
      }
    }
    if (too_long) {
      overflow_ = true;
      return false;
    }
    return true;
  }

  PartJob job_;
  std::uint64_t offset_;
  bool head_seen_ = false;
  bool overflow_ = false;
  bool empty_file_ = false;
  bool quiet_failure_ = false;
  bool open_range_ = false;
  std::optional<Error> fatal_;
  std::string reason_;
};

}  // namespace

Result<void> download_part(PartJob job) {
  return PartDownload(std::move(job)).run();
}

}  // namespace tessel::download
