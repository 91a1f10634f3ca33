// Unpacking downloaded archives (7z or zip) with the 7-Zip program shipped beside the
// installer, by the archive rules (archive_unpack.h). Every run is synchronous: the calling
// thread waits until 7-Zip has ended, without a time limit. The installation runs at most one
// 7-Zip a core (see unpack_queue.h).
#pragma once

#include <filesystem>
#include <vector>

#include "install/archive_listing.h"
#include "install/seven_zip.h"
#include "util/result.h"

namespace tessel::install {

// Checks that the archive starts with a 7z or zip signature, then unpacks it into `destination`
// by the archive rules. Nothing reports progress while 7-Zip runs. Gives the archive's entries.
Result<std::vector<ArchiveEntry>> extract_with_progress(const SevenZip& seven_zip,
                                                        const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination);

// Runs 7-Zip once to unpack everything the archive holds, as 7-Zip itself sees fit: full paths,
// existing files overwritten, the archive's name taken literally. Anything but exit code 0 (a
// non-zero code, or an end by a signal) is an error, logged with the last lines of 7-Zip's error
// output.
Result<void> extract_7z_with_progress(const SevenZip& seven_zip,
                                      const std::filesystem::path& archive,
                                      const std::filesystem::path& destination);

// Extracts the installer archive, which holds the application bundle, into `destination` as
// extract_with_progress does. Logs "Failed to run installer" on every failure.
Result<std::vector<ArchiveEntry>> extract_installer_archive(
    const SevenZip& seven_zip, const std::filesystem::path& archive,
    const std::filesystem::path& destination);

}  // namespace tessel::install
