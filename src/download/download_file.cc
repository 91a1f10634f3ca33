#include "download/download_file.h"

#include <charconv>
#include <vector>

#include "download/download_part.h"
#include "download/file_name.h"
#include "download/range_plan.h"
#include "log/log.h"
#include "runtime/task.h"
#include "util/quoted.h"

namespace tessel::download {
namespace {

constexpr std::size_t kChunkCapacity = 100;

Error download_error() {
  return make_error(std::string(kDownloadError));
}

// The announced size, 0 when absent or not a decimal number; nothing when it is negative.
std::optional<std::uint64_t> content_length(const net::ResponseHead& head) {
  auto value = head.header("content-length");
  if (!value) return 0;
  std::int64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return 0;
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// Asks for the file and reads only the response head.
Result<std::uint64_t> probe_size(const net::HttpClient& client, std::string_view url,
                                 const net::Headers& extra_headers, std::stop_token stop) {
  for (std::uint32_t failures = 0; failures < kProbeTries && !stop.stop_requested();) {
    std::optional<net::ResponseHead> head;
    net::StreamHandlers handlers{.on_head =
                                     [&head](const net::ResponseHead& h) {
                                       head = h;
                                       return false;
                                     },
                                 .on_body = [](std::string_view) { return false; }};
    (void)client.stream({.url = std::string(url), .headers = extra_headers, .stop = stop},
                        handlers);
    if (!head) {
      ++failures;
      log::debug(log::kDownload, "get total size error {}, retries: {}", url, failures);
      continue;
    }
    if (head->status < 200 || head->status > 299) return download_error();
    auto size = content_length(*head);
    if (!size) return download_error();
    return *size;
  }
  return download_error();
}

// Checks what the range tasks left on disk.
Result<void> check_file(const std::filesystem::path& path, std::uint64_t total_size) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return download_error();
  if (total_size > 0 && size != total_size) {
    log::info(log::kDownload, "{} has {} bytes, expected {}", path.string(), size, total_size);
    return download_error();
  }
  return {};
}

}  // namespace

Result<void> download_file_concurrent(const std::string& url, const net::Headers& extra_headers,
                                      const std::filesystem::path& path,
                                      std::shared_ptr<const net::HttpClient> client,
                                      std::uint64_t total_size,
                                      runtime::Sender<std::uint64_t> chunks, std::stop_token stop) {
  auto plan = plan_ranges(total_size);
  log::debug(log::kDownload, "{} total_size is: {}, parts is: {}, part_size is: {}", url,
             total_size, plan.parts, plan.part_size);
  auto file = SharedFile::create(path);
  if (!file) return file.error();

  std::vector<runtime::Task<Result<void>>> parts;
  for (const auto& range : plan.ranges) {
    PartJob job{.client = client,
                .url = url,
                .extra_headers = extra_headers,
                .file = *file,
                .chunks = chunks,
                .range = range,
                .size_known = total_size > 0,
                .whole_file = plan.parts == 1,
                .stop = stop};
    parts.push_back(runtime::Task<Result<void>>::spawn(
        [job = std::move(job)]() mutable { return download_part(std::move(job)); }));
  }
  chunks = runtime::Sender<std::uint64_t>();  // the parts hold the channel open now

  Result<void> outcome;
  for (auto& part : parts) {
    auto joined = part.join();
    if (!joined) return joined.error();
    if (!joined.value() && outcome.ok()) outcome = joined.value().error();
  }
  return outcome;
}

Result<std::string> download_file(std::string_view name, std::string_view url,
                                  const std::filesystem::path& directory,
                                  std::shared_ptr<const net::HttpClient> client,
                                  const net::Headers& extra_headers, const ProgressSender& progress,
                                  std::stop_token stop) {
  auto file_name = get_file_name(url);
  if (!file_name)
    return make_error("cannot download " + std::string(url) + ": " + file_name.message());
  if (file_name->empty()) return make_error("the url " + std::string(url) + " names no file");
  auto path = directory / *file_name;
  log::info(log::kDownload, "start download {} to {}", name, util::quoted(path.string()));

  auto total_size = probe_size(*client, url, extra_headers, stop);
  if (!total_size) return total_size.error();

  auto [chunk_sender, chunk_receiver] = runtime::make_channel<std::uint64_t>(kChunkCapacity);
  auto file_task = runtime::Task<Result<void>>::spawn(
      [url = std::string(url), extra_headers, path, client, size = *total_size,
       chunks = std::move(chunk_sender), stop]() mutable {
        return download_file_concurrent(url, extra_headers, path, client, size, std::move(chunks),
                                        stop);
      });

  std::uint64_t received = 0;
  while (auto count = chunk_receiver.receive()) {
    received += *count;
    if (auto sent = progress.send({std::string(name), received}); !sent) {
      chunk_receiver.close();  // the range tasks stop at their next piece
      (void)file_task.join();
      return sent.error();
    }
  }
  auto joined = file_task.join();
  if (!joined) return joined.error();
  if (!joined.value()) {
    log::info(log::kDownload, "download {} failed: {}", name, joined.value().message());
    return download_error();
  }
  if (auto checked = check_file(path, *total_size); !checked) return checked.error();
  return path.string();
}

}  // namespace tessel::download
