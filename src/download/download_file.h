// download_file: downloads one URL into one file of the destination folder, in up to four byte
// ranges fetched at the same time over one client, reporting every written piece as progress.
// Blocks the calling thread until every range task has ended, so no write of this call can
// land after it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "download/download_progress.h"
#include "net/http_client.h"
#include "runtime/channel.h"

namespace tessel::download {

inline constexpr std::string_view kDownloadError = "download error";
inline constexpr std::uint32_t kProbeTries = 3;

// Gives the path of the complete file. Fails with "download error" when the size probe fails or
// the file is missing, short or not of the announced size; with the channel's error when the
// progress channel has closed. A stop requested through `stop` aborts every transfer and ends
// the call without further tries.
Result<std::string> download_file(std::string_view name, std::string_view url,
                                  const std::filesystem::path& directory,
                                  std::shared_ptr<const net::HttpClient> client,
                                  const net::Headers& extra_headers, const ProgressSender& progress,
                                  std::stop_token stop = {});

// Creates the file, fetches every planned range and waits for all of them. Fails when the file
// cannot be created or a range stays incomplete.
Result<void> download_file_concurrent(const std::string& url, const net::Headers& extra_headers,
                                      const std::filesystem::path& path,
                                      std::shared_ptr<const net::HttpClient> client,
                                      std::uint64_t total_size,
                                      runtime::Sender<std::uint64_t> chunks,
                                      std::stop_token stop = {});

}  // namespace tessel::download
