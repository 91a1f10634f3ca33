// The intent record of a commit: a small file in the product data folder, replaced whole at each
// change, that names every swap of the commit, where each new entry waits and where each
// replaced entry is kept, and the scratch places to remove afterwards. Entries are known by
// their file identity, so whatever moment a commit was cut short at, the record tells where each
// one is. Any thread; one writer at a time (the product's lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tessel::install {

inline constexpr std::string_view kCommitRecordName = "installer-commit.json";

// Which entry a name points at: it survives renames on one file system.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The entry that answers to `path` itself (a link is not followed); none when nothing does.
std::optional<FileId> file_id(const std::filesystem::path& path);

struct RecordedSwap {
  std::filesystem::path target;
  // Where the new entry waits; absent when the target is only to go.
  std::optional<std::filesystem::path> staged;
  // Where the replaced entry goes when it cannot be exchanged with the new one.
  std::filesystem::path aside;
  std::optional<FileId> fresh;     // the new entry
  std::optional<FileId> replaced;  // the entry at the target when the commit began, if any
  // Made with administrator rights (the application's privileged swap): finishing it at the next
  // start asks for them again.
  bool with_rights = false;
};

struct CommitRecord {
  std::vector<RecordedSwap> swaps;
  // Removed once the commit is finished or undone.
  std::vector<std::filesystem::path> scratch;
  // How many swaps, in order, are known to be done.
  std::size_t done = 0;
};

// Writes `record` to `file` in one step: a reader sees the earlier record or this one.
Result<void> write_commit_record(const std::filesystem::path& file, const CommitRecord& record);

// The record in `file`; none when there is no such file. Fails for anything but a regular file
// of the user the installer runs as that holds a record; opening it never blocks (a FIFO).
Result<std::optional<CommitRecord>> read_commit_record(const std::filesystem::path& file);

// The places a record of the product may name: the product data folder and everything below
// it, and in the applications folder the application and the names the installer gives its
// copies and staging there (".<name>.app…", "<name>.app.replaced").
struct RecordPlaces {
  std::filesystem::path product;
  std::filesystem::path applications;
  std::string name;
};

// Refuses a record that names another place, or an entry there that belongs to another user
// than the one the installer runs as (an application swapped with rights may be another's).
Result<void> check_record_places(const CommitRecord& record, const RecordPlaces& places);

}  // namespace tessel::install
