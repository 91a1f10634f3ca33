// Archives built by tests: zip files written byte by byte (so entries may hold any name, mode
// or link, hostile ones included) and 7z files made by the 7-Zip program itself.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_processes.h"
#include "platform/process.h"

namespace tessel::testing {

struct ZipEntry {
  std::string name;
  std::string data;              // a link's target for a symbolic link
  std::uint32_t mode = 0100644;  // Unix mode; 0120777 makes a symbolic link
};

namespace zip_detail {

inline void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

}  // namespace zip_detail

// A zip archive whose entries are stored uncompressed, made on Unix.
inline std::string zip_archive(const std::vector<ZipEntry>& entries) {
  using zip_detail::put16;
  using zip_detail::put32;
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    auto crc =
        static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                           static_cast<uInt>(entry.data.size())));
    auto size = static_cast<std::uint32_t>(entry.data.size());
    auto offset = static_cast<std::uint32_t>(body.size());
    auto name_size = static_cast<std::uint32_t>(entry.name.size());

    put32(body, 0x04034b50);
    put16(body, 10);    // version needed
    put16(body, 0);     // flags
    put16(body, 0);     // stored
    put16(body, 0);     // time
    put16(body, 0x21);  // 1980-01-01
    put32(body, crc);
    put32(body, size);
    put32(body, size);
    put16(body, name_size);
    put16(body, 0);
    body += entry.name;
    body += entry.data;

    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | 20);  // made on Unix
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, name_size);
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.mode << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  std::string out = body + directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  return out;
}

// Runs `7z a <switches> <archive> <names...>` inside `from`, so the names are stored as given.
// Adding to an existing archive appends. Gives 7-Zip's outcome.
inline Result<platform::ProcessOutput> add_to_7z(const std::filesystem::path& seven_zip,
                                                 const std::filesystem::path& archive,
                                                 const std::filesystem::path& from,
                                                 const std::vector<std::string>& names,
                                                 const std::vector<std::string>& switches = {}) {
  platform::Command command{.program = "/bin/sh",
                            .args = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", from.string(),
                                     seven_zip.string(), "a"}};
  command.args.insert(command.args.end(), switches.begin(), switches.end());
  command.args.push_back(archive.string());
  command.args.insert(command.args.end(), names.begin(), names.end());
  platform::ChildProcesses children;
  return platform::run_process(command, children);
}

}  // namespace tessel::testing
