#pragma once
// Removes files on a thread of its own, so that a conversion does not wait while the file system
// frees a large old output (on ext4 the blocks and cached pages of 100 MB take about 8 ms). Each
// file stays registered (temp_file_registry.h) until it is gone, so a run killed meanwhile
// removes it too. The batch waits for the removals at its end, so whoever looks at the folders
// afterwards finds them gone.

#include <string>

#include "platform/temp_file_registry.h"

namespace quenby {

// Queues the file at `path` for removal; the registration is released once it is removed.
// Without a thread to remove it (the page, or a thread that cannot be started), or with another
// file waiting already, it is removed at once, on the caller's thread.
void RemoveInBackground(std::string path, TempFileRegistration registration);

// Returns once every file queued so far is removed. Cheap when nothing is queued.
void FinishBackgroundRemovals();

}  // namespace quenby
