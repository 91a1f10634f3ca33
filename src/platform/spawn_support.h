// What starting outside programs needs that the systems provide differently. One file per OS;
// process.cc uses them. Any thread.
#pragma once

#include "util/result.h"
#include "util/unique_fd.h"

namespace tessel::platform {

struct CloexecPipe {
  util::UniqueFd read_end;
  util::UniqueFd write_end;
};

// A pipe whose ends a started program does not inherit (close-on-exec).
Result<CloexecPipe> cloexec_pipe();

// Flags for posix_spawnattr_setflags that keep a started program from inheriting descriptors
// it was not handed, where the system offers that; 0 elsewhere.
short spawn_inherit_nothing_flags();

}  // namespace tessel::platform
