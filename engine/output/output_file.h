#pragma once
// Writing an output file so that a failure never leaves it half-written: a regular file (new, or
// existing and writable) is written through a temporary file beside it and renamed into place;
// the file keeps the permissions it had, a new one gets 0666 less the umask, and a link keeps
// pointing at the file it names. A device or pipe is written in place. An empty path is standard
// output. Numbers print with a decimal point whatever the locale.

#include <cstdio>
#include <functional>
#include <string>

namespace varrow {

inline constexpr const char* kOpenOutputError = "Error when opening output file.";
inline constexpr const char* kWriteOutputError = "Error when writing output file.";

// Prints the whole content to the open file; false when any print failed.
using ContentWriter = std::function<bool(std::FILE* file)>;

// How a write ended: the step that failed, if any, and the system's error number for it (0 when
// the failure was the content writer's own).
struct OutputWrite {
  enum Failure { none, open, write } failure = none;
  int error = 0;
  bool ok() const { return failure == none; }
};

// Writes the file. open: the file or its temporary cannot be opened (or an existing file is not
// writable); write: writing, flushing, syncing, closing or renaming failed. On failure an existing
// file is left as it was. errno is left at result.error, so that a caller who only sees a message
// built on it (writeOutputFile and the writers that use it) can still give the system's reason.
OutputWrite writeOutput(const std::string& path, const ContentWriter& write);

// The same with the report's messages: the empty text on success, else kOpenOutputError or
// kWriteOutputError.
std::string writeOutputFile(const std::string& path, const ContentWriter& write);

// The file that writing to path writes: path with its symbolic links followed, also when the last
// one names a file that does not exist yet (writing creates it). path itself when it is no link.
std::string followLinks(const std::string& path);

}  // namespace varrow
