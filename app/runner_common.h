#pragma once
// What the runner's commands share: the values of the options they have in common, their
// outputs, ending with a usage error or a failure, and the progress line on a terminal (the
// command line itself: app/command_line.h).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "engine/equating/candidates.h"
#include "engine/outcome.h"
#include "engine/random/generator_kind.h"
#include "engine/output/output_set.h"

namespace varrow {

// A whole number that is the whole text: "12" or "-3", but not "", "1.5" or "12x".
bool parseInt(std::string_view text, int& value);
// A sample size as the runner takes it: a whole number of at least 1, digits only.
bool parseSampleSize(std::string_view text, int& size);

// The values of --generator and --threads: the empty text when value is good (kind or threads
// then set), else the message naming the option.
std::string readGeneratorValue(std::string_view value, GeneratorKind& kind);
std::string readThreadsValue(std::string_view value, int& threads);
// --sample-sizes NX NY when the line gives it: the empty text (sizes then set, or left unset
// when the option is not given), else the message naming the option.
std::string readSampleSizes(const CommandLine& line, std::optional<std::pair<int, int>>& sizes);

// The first usage problem of the outputs (OutputSet::check), the input and control files being read.
Outcome checkOutputs(const OutputSet& outputs, const std::string& inputPath, const std::string& controlPath);

// The outputs of a command that prints a summary: the summary (--output, else standard output)
// and, when given, --csv.
struct SummaryOutputs {
  SummaryOutputs(std::string command, const CommandLine& line);

  // Writes the CSV, then the summary (the CSV first, as the summary goes to standard output
  // unless it was sent elsewhere), then commits. Success, or the first failure.
  Outcome write(const PathWriter& csvWriter, const PathWriter& summaryWriter);

  OutputSet set;
  std::size_t summary;
  std::size_t csv;
};

// Prints "COMMAND: WHAT" and the usage text on standard error; returns the usage status, 2.
int usageFailure(std::string_view command, const std::string& what, const std::string& usage);

// Prints the message with exactly one line end, whether or not it carries its own, on standard
// error; returns the failure status, 1.
int runFailure(std::string message);

// A one-line count of the replications done ("12/1000 LABEL"), on standard error when that is a
// terminal (a pipe or file gets nothing). It is redrawn ten times a second and wiped when the
// last replication is done, so that output sent to the same terminal starts on a clean line.
class ProgressLine {
 public:
  explicit ProgressLine(std::string label);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  bool enabled() const { return enabled_; }
  // Always true: the line never stops a run.
  bool update(std::int32_t done, std::int32_t total);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(100);

  std::string label_;
  bool enabled_;
  int width_ = 0;  // characters on the line now, the carriage return included
  Clock::time_point lastDrawn_;
};

}  // namespace varrow
