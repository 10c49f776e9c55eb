#pragma once
// The 8-bit file functions take at most MAX_PATH characters, even in the "\\?\" spelling that
// lifts the limit (fs.h, LongPathFolder); only the wide-character functions take longer paths.
// The few paths that may be longer (a staged output's temporary name beside a final path near
// the limit) go through these.

#include <string>

namespace quenby {

// True when `path` is too long for the 8-bit functions; `wide` then holds it converted from the
// system's code page. False (and `wide` untouched) for every other path.
bool NeedsWidePath(const char* path, std::wstring& wide);

}  // namespace quenby
