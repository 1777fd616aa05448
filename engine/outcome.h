#pragma once
// The one result type of the engine's entry points and of the method table: what happened, and
// the message to show for it. Callers decide by the status, never by the message's text.

#include <string>
#include <utility>

namespace varrow {

enum class Status {
  ok,
  badInput,      // the population file, the settings or the control file cannot be used
  methodFailed,  // a method could not equate (or gave scores that are not finite numbers)
  outOfMemory,
  writeFailed,   // the report or another output could not be opened or written
  cancelled,     // the caller asked the run to stop
};

struct Outcome {
  Status status = Status::ok;
  std::string message;  // empty for ok

  bool ok() const { return status == Status::ok; }
  static Outcome success() { return {}; }
  static Outcome failure(Status status, std::string message) { return {status, std::move(message)}; }
};

}  // namespace varrow
