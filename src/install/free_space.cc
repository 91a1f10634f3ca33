/*
 * Adds up space needs per file system and compares each sum with the room there, using sums that
 * stop at the largest value instead of wrapping.
 */
#include "install/free_space.h"

#include <fmt/format.h>

#include <limits>
#include <map>

#include "platform/disk_space.h"

namespace tessel::install {

std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b) {
  // Tested by subtraction, since a + b could itself wrap before it was compared.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // The bound is where one digit would round up to 1000.0: 999,950 bytes become "1.0 MB", while
  // 999,949 stay "999.9 KB". TB is the last unit, so larger values just grow there.
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

Result<void> check_free_space(const std::vector<SpaceNeed>& needs) {
  struct FileSystem {
    std::filesystem::path first_folder;
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
  };
  std::map<std::uint64_t, FileSystem> file_systems;
  std::vector<std::uint64_t> order;
  for (const auto& need : needs) {
    auto space = platform::disk_space(need.folder);
    if (!space) return space.error();
    auto [it, added] = file_systems.try_emplace(space->device);
    if (added) {
      // The available room is taken once per device, since folders on it share that room. With 4
      // GB available, needs of 3 GB and 2 GB would each fit but are refused together.
      it->second = {.first_folder = need.folder, .free = space->available};
      order.push_back(space->device);
    }
    it->second.needed = add_sizes(it->second.needed, need.bytes);
    it->second.free = add_sizes(it->second.free, need.reclaimed);
  }
  // Goes by `order` because the map is sorted by device number; of several full file systems, the
  // one listed first in `needs` is reported.
  for (auto device : order) {
    const auto& file_system = file_systems[device];
    if (file_system.needed > file_system.free) {
      return make_error("not enough free space on " + file_system.first_folder.string() + ": " +
                            format_size(file_system.needed) + " needed, " +
                            format_size(file_system.free) + " free",
                        ErrorKind::machine);
    }
  }
  return {};
}

}  // namespace tessel::install
