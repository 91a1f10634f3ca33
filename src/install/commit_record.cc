#include "install/commit_record.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/atomic_file.h"
#include "util/os_error.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json id_json(const std::optional<FileId>& id) {
  if (!id) return nullptr;
  return json::array({id->device, id->inode});
}

std::optional<FileId> id_from(const json& value) {
  if (!value.is_array()) return std::nullopt;
  return FileId{.device = value.at(0).get<std::uint64_t>(),
                .inode = value.at(1).get<std::uint64_t>()};
}

}  // namespace

std::optional<FileId> file_id(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{.device = static_cast<std::uint64_t>(info.st_dev),
                .inode = static_cast<std::uint64_t>(info.st_ino)};
}

Result<void> write_commit_record(const fs::path& file, const CommitRecord& record) {
  auto swaps = json::array();
  for (const auto& swap : record.swaps) {
    swaps.push_back({{"target", swap.target.string()},
                     {"staged", swap.staged ? json(swap.staged->string()) : json(nullptr)},
                     {"aside", swap.aside.string()},
                     {"fresh", id_json(swap.fresh)},
                     {"replaced", id_json(swap.replaced)}});
  }
  auto scratch = json::array();
  for (const auto& path : record.scratch) scratch.push_back(path.string());
  std::string text;
  try {
    text = json{{"swaps", swaps}, {"scratch", scratch}, {"done", record.done}}.dump();
  } catch (const json::exception& e) {
    return make_error(e.what());  // a path that is not UTF-8
  }
  if (auto written = util::replace_file_content(file, text); !written) {
    return make_error("cannot write " + file.string() + ": " + written.message());
  }
  return {};
}

Result<std::optional<CommitRecord>> read_commit_record(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<CommitRecord>();
    return util::os_error("cannot read " + file.string(), errno);
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    auto value = json::parse(text.str());
    CommitRecord record;
    for (const auto& swap : value.at("swaps")) {
      RecordedSwap read{.target = swap.at("target").get<std::string>(),
                        .aside = swap.at("aside").get<std::string>(),
                        .fresh = id_from(swap.at("fresh")),
                        .replaced = id_from(swap.at("replaced"))};
      if (swap.at("staged").is_string()) read.staged = swap.at("staged").get<std::string>();
      record.swaps.push_back(std::move(read));
    }
    for (const auto& path : value.at("scratch"))
      record.scratch.emplace_back(path.get<std::string>());
    record.done = value.at("done").get<std::size_t>();
    return std::optional<CommitRecord>(std::move(record));
  } catch (const json::exception& e) {
    return make_error("the interrupted installation's record " + file.string() +
                      " cannot be read: " + e.what());
  }
}

}  // namespace tessel::install
