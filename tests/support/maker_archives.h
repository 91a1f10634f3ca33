// Archives made as product makers make them, by the real tools: Info-ZIP's `zip -y` (links stored
// as links, in directory order or in a given order), 7-Zip with `-snl`, and python's zipfile
// writing to a stream it cannot seek (so every entry carries a data descriptor), which can also
// write entries no file tree holds (a file below a link) and MS-DOS attributes instead of Unix
// modes. Trees are laid out from a list of items first.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace tessel::testing {

struct TreeItem {
  enum class Kind { file, folder, link };
  std::string path;
  Kind kind = Kind::file;
  std::string data;  // a file's content, a link's text
  std::uint32_t mode = 0644;
};

inline TreeItem tree_file(std::string path, std::string data, std::uint32_t mode = 0644) {
  return {.path = std::move(path), .data = std::move(data), .mode = mode};
}
inline TreeItem tree_folder(std::string path, std::uint32_t mode = 0755) {
  return {.path = std::move(path), .kind = TreeItem::Kind::folder, .mode = mode};
}
inline TreeItem tree_link(std::string path, std::string text) {
  return {.path = std::move(path), .kind = TreeItem::Kind::link, .data = std::move(text)};
}

// Lays the items out below `root`, in order; modes are set last, so that umask does not count.
inline void lay_out(const std::filesystem::path& root, const std::vector<TreeItem>& items) {
  namespace fs = std::filesystem;
  for (const auto& item : items) {
    auto path = root / item.path;
    fs::create_directories(item.kind == TreeItem::Kind::folder ? path : path.parent_path());
    if (item.kind == TreeItem::Kind::file) write_file(path, item.data);
    if (item.kind == TreeItem::Kind::link) fs::create_symlink(item.data, path);
  }
  for (const auto& item : items) {
    if (item.kind != TreeItem::Kind::link) ::chmod((root / item.path).c_str(), item.mode);
  }
}

// What a tree holds, each entry below `root` as "folder 755", "file 644 <content>" or
// "link <text>", by its path from `root`.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    auto status = it->symlink_status();
    auto mode = [&status] {
      char octal[8];
      std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(status.permissions()));
      return std::string(octal);
    };
    auto relative = it->path().lexically_relative(root).generic_string();
    if (fs::is_symlink(status)) {
      tree[relative] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[relative] = "folder " + mode();
    } else {
      tree[relative] = "file " + mode() + " " + read_file(it->path());
    }
  }
  return tree;
}

inline Result<void> run_tool(const platform::Command& command) {
  platform::ChildProcesses children;
  auto ran = platform::run_process(command, children);
  if (!ran) return ran.error();
  if (ran->exit_code != 0) {
    return make_error(command.program + " failed: " + ran->out + ran->err);
  }
  return {};
}

// `zip -y -r` of the whole tree in directory order, or `zip -y` of exactly `names` in that order.
inline Result<void> info_zip(const std::filesystem::path& root,
                             const std::filesystem::path& archive,
                             const std::vector<std::string>& names = {}) {
  platform::Command command{
      .program = "zip", .args = {"-q", "-y", "-X"}, .working_dir = root.string()};
  if (names.empty()) command.args.push_back("-r");
  command.args.push_back(std::filesystem::absolute(archive).string());
  if (names.empty()) command.args.push_back(".");
  command.args.insert(command.args.end(), names.begin(), names.end());
  return run_tool(command);
}

// `7z a -snl` of the tree's top-level entries.
inline Result<void> seven_zip_links(const std::filesystem::path& seven_zip,
                                    const std::filesystem::path& root,
                                    const std::filesystem::path& archive) {
  platform::Command command{.program = seven_zip.string(),
                            .args = {"a", "-snl", std::filesystem::absolute(archive).string()},
                            .working_dir = root.string()};
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    command.args.push_back(entry.path().filename().string());
  }
  return run_tool(command);
}

// python's zipfile writing the items, in order, to a stream; with `unix_modes` false the entries
// carry MS-DOS attributes only, as zips made on Windows do.
inline Result<void> python_zip_stream(const std::filesystem::path& archive,
                                      const std::vector<TreeItem>& items, bool unix_modes = true) {
  static constexpr const char* kScript = R"(
import json, sys, zipfile
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
items = json.loads(sys.argv[2])
unix = sys.argv[3] == "1"
with open(sys.argv[1], "wb") as f, zipfile.ZipFile(Stream(f), "w") as z:
    for item in items:
        name = item["path"] + ("/" if item["kind"] == "folder" else "")
        info = zipfile.ZipInfo(name)
        kind = {"file": 0o100000, "folder": 0o040000, "link": 0o120000}[item["kind"]]
        if unix:
            info.create_system = 3
            info.external_attr = (kind | item["mode"]) << 16
        else:
            info.create_system = 0
            info.external_attr = 0x10 if item["kind"] == "folder" else 0x20
        z.writestr(info, item["data"])
)";
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items) {
    const char* kinds[] = {"file", "folder", "link"};
    list.push_back({{"path", item.path},
                    {"kind", kinds[static_cast<int>(item.kind)]},
                    {"data", item.data},
                    {"mode", item.kind == TreeItem::Kind::link ? 0777 : item.mode}});
  }
  return run_tool({.program = "python3",
                   .args = {"-c", kScript, archive.string(), list.dump(), unix_modes ? "1" : "0"}});
}

}  // namespace tessel::testing
