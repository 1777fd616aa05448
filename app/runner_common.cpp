/*
 * Parses the option values that the runner's commands share, writes a summary command's outputs in
 * a fixed order, prints usage and run failures with their exit statuses, and keeps a progress
 * count on standard error. The read functions return an empty text on success and set their output
 * argument only then.
 */
#include "app/runner_common.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/study/comparison.h"

namespace varrow {

bool parseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so ptr == end is what rejects trailing
  // text such as "12x"; the empty text is rejected explicitly.
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool parseSampleSize(std::string_view text, int& size) {
  // The leading-digit test rejects a sign that parseInt would accept, so "-3" fails here, and the
  // bound below rejects "0".
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  return parseInt(text, size) && size >= 1;
}

std::string readGeneratorValue(std::string_view value, GeneratorKind& kind) {
  const std::optional<GeneratorKind> parsed = generatorFromWord(value);
  if (!parsed) return std::string("--generator takes ") + kGeneratorChoices;
  kind = *parsed;
  return {};
}

std::string readThreadsValue(std::string_view value, int& threads) {
  int parsed = 0;
  if (!parseInt(value, parsed) || parsed < 0 || parsed > kMaxThreads)
    return "--threads takes a whole number from 0 to " + std::to_string(kMaxThreads);
  threads = parsed;
  return {};
}

std::string readSampleSizes(const CommandLine& line, std::optional<std::pair<int, int>>& sizes) {
  if (line.value("--sample-sizes") == nullptr) return {};
  const std::vector<std::string> both = line.values("--sample-sizes");
  int nx = 0, ny = 0;
  if (!parseSampleSize(both[0], nx) || !parseSampleSize(both[1], ny))
    return "--sample-sizes needs two whole numbers of at least 1";
  sizes = {nx, ny};
  return {};
}

Outcome checkOutputs(const OutputSet& outputs, const std::string& inputPath, const std::string& controlPath) {
  return outputs.check({{"the input file", inputPath}, {"the control file", controlPath}});
}

SummaryOutputs::SummaryOutputs(std::string command, const CommandLine& line) : set(std::move(command)) {
  const std::string* summaryPath = line.value("--output");
  // Without --output the summary still gets an entry: "-", standard output, labelled "the summary"
  // rather than by an option.
  summary = summaryPath ? set.add("--output", *summaryPath) : set.add("the summary", "-");
  const std::string* csvPath = line.value("--csv");
  csv = csvPath ? set.add("--csv", *csvPath) : kNoOutput;
}

Outcome SummaryOutputs::write(const PathWriter& csvWriter, const PathWriter& summaryWriter) {
  Outcome outcome = set.write(csv, csvWriter);
  // Each step runs only when the one before succeeded, so nothing is committed after a failed
  // write and the first failure is the one returned.
  if (outcome.ok()) outcome = set.write(summary, summaryWriter);
  if (outcome.ok()) outcome = set.commit();
  return outcome;
}

int usageFailure(std::string_view command, const std::string& what, const std::string& usage) {
  // The command is printed with %.*s and its size because a string_view need not end with a NUL.
  std::fprintf(stderr, "%.*s: %s\n%s", static_cast<int>(command.size()), command.data(), what.c_str(), usage.c_str());
  return 2;
}

int runFailure(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

ProgressLine::ProgressLine(std::string label) : label_(std::move(label)), enabled_(::isatty(STDERR_FILENO) == 1) {}

bool ProgressLine::update(std::int32_t done, std::int32_t total) {
  if (done >= total) {
    clear();
    return true;
  }
  const auto now = Clock::now();
  // The first draw after a clear always happens, since width_ is then 0; later draws wait until
  // kInterval has passed since the last one.
  if (width_ > 0 && now - lastDrawn_ < kInterval) return true;
  lastDrawn_ = now;
  const int printed = std::fprintf(stderr, "\r%ld/%ld %s", static_cast<long>(done), static_cast<long>(total),
                                   label_.c_str());
  std::fflush(stderr);
  if (printed > width_) width_ = printed;
  return true;
}


void ProgressLine::clear() {
  if (width_ == 0) return;
  // width_ is the widest line drawn and counts the carriage return, so width_ - 1 spaces cover the
  // text: after "\r12/1000 run", 12 characters, 11 spaces, then a return to the line's start.
  std::fprintf(stderr, "\r%*s\r", width_ - 1, "");
  std::fflush(stderr);
  width_ = 0;
}

}  // namespace varrow
