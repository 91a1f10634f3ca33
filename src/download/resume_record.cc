/*
 * Keeps the resume record as a JSON object in a file next to the download. Reading checks the
 * partial file, then the JSON, then the address digest, size and validator, and gives no record at
 * the first mismatch. Writing and reading derive the digest through the same function, so a change
 * to it makes existing records unusable.
 */
#include "download/resume_record.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/atomic_file.h"
#include "util/digest.h"

namespace tessel::download {
namespace {

std::filesystem::path record_path(const std::filesystem::path& file) {
  auto path = file;
  path += ".resume";
  return path;
}

// The address is kept only as its digest: it may carry a token that has no place on the disk.
std::string address_key(const std::string& url) {
  // A digest that fails gives an empty key, which the reader refuses before it compares.
  auto hasher = util::Hasher::start(util::DigestKind::sha512_base64);
  if (!hasher || !hasher->update(url)) return {};
  auto key = hasher->finish();
  return key ? *key : std::string();
}

}  // namespace

std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& file,
                                               const std::string& url, std::uint64_t size) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link at the path is not taken for the partial
  // file.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
    return std::nullopt;
  }
  auto on_disk = std::filesystem::file_size(file, ec);
  if (ec || on_disk > size) return std::nullopt;
  std::ifstream in(record_path(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // `at` and `get` throw on a missing key or a wrong type, which the handler turns into no record.
  try {
    ResumeRecord record{.url = url,
                        .size = json.at("size").get<std::uint64_t>(),
                        .validator = json.at("validator").get<std::string>()};
    auto key = json.at("address").get<std::string>();
    if (key.empty() || key != address_key(url) || record.size != size || record.validator.empty())
      return std::nullopt;
    for (const auto& range : json.at("written")) {
      auto start = range.at(0).get<std::uint64_t>();
      auto end = range.at(1).get<std::uint64_t>();
      // Ranges are half-open. One that passes the end of the file is dropped whole: with 100 bytes
      // on disk, 80 to 120 does not count, not even its first 20 bytes.
      if (start < end && end <= on_disk) record.written.add(start, end);
    }
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<void> write_resume_record(const std::filesystem::path& file, const ResumeRecord& record) {
  nlohmann::json written = nlohmann::json::array();
  for (const auto& [start, end] : record.written.ranges()) {
    written.push_back(nlohmann::json::array({start, end}));
  }
  nlohmann::json json{{"address", address_key(record.url)},
                      {"size", record.size},
                      {"validator", record.validator},
                      {"written", written}};
  return util::replace_file_content(record_path(file), json.dump());
}

void remove_resume_record(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(record_path(file), ec);
}

}  // namespace tessel::download
