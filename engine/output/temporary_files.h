#pragma once
// The temporary files this process has created and not yet renamed or removed, kept where a
// signal handler can reach them: on SIGINT, SIGTERM or SIGHUP the handler removes every one and
// ends the process with status 128 + the signal, so that a stopped command leaves no half-written
// file behind. The handler only calls unlink and _exit on names stored before it ran.

#include <string>

namespace varrow {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (once; later calls do nothing).
void removeTemporaryFilesOnSignals();

// A temporary file's name, registered for the lifetime of the object. The name is stored before
// the file is created and forgotten only after it was renamed or removed. Too many at once (more
// than kCapacity) are still created, only not seen by the handler.
class TemporaryName {
 public:
  static constexpr int kCapacity = 64;

  explicit TemporaryName(std::string path);
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;
};

// While one exists, a signal is held back rather than acted on; it is acted on when the last one
// ends. Renaming a set of files into place happens under one, so it is never cut short halfway.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
  ~SignalsHeldBack();
};

// A name for a temporary file beside target (same folder, so it can be renamed over target):
// target's name cut short where needed so that the whole name stays within the file system's
// limit for one name, then "." and tag.
std::string temporaryNameBeside(const std::string& target, const std::string& tag);

}  // namespace varrow
