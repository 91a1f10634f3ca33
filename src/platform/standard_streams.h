// The process's standard input, output and error. Any thread, but meant for the first line of
// main().
#pragma once

namespace tessel::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that was closed when the process started
// (a script's `>&-`, a closed terminal), so that the next file the process opens cannot become
// its standard output and receive what is written there.
void open_missing_standard_streams();

}  // namespace tessel::platform
