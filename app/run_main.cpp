// varrow-run: runs one study from a control file without any window.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/plan_command.h"
#include "engine/run_driver.h"
#include "setup/control_file.h"

namespace {

constexpr const char* kUsage =
    "Usage: varrow-run [--output PATH] CONTROL_FILE\n"
    "       varrow-run plan [OPTIONS] CONTROL_FILE   (see varrow-run plan --help)\n"
    "Runs the equating study that CONTROL_FILE describes and writes its report.\n"
    "\n"
    "  --output PATH  write the report to PATH instead of the control file's output file;\n"
    "                 '-' writes it to standard output\n"
    "  --sample-sizes NX NY  draw NX and NY examinees instead of the population file's totals\n"
    "  --help         show this text\n"
    "  --version      show the program's version\n"
    "\n"
    "Exit status: 0 report written, 1 the control file or the run failed, 2 usage error.\n";

int usageError(const char* what) {
  std::fprintf(stderr, "varrow-run: %s\n%s", what, kUsage);
  return 2;
}

// Messages go out with exactly one line end, whether or not they carry their own.
int fail(std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// A one-line count of the replications done, on standard error when that is a terminal (a pipe
// or file gets nothing). It is redrawn ten times a second and wiped when the last replication is
// done, so a report sent to the same terminal starts on a clean line.
class ProgressLine {
 public:
  ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  bool enabled() const { return enabled_; }

  bool update(std::int32_t done, std::int32_t total) {
    if (done >= total) {
      clear();
      return true;
    }
    const auto now = Clock::now();
    if (width_ > 0 && now - lastDrawn_ < kInterval) return true;
    lastDrawn_ = now;
    const int printed = std::fprintf(stderr, "\r%ld/%ld replications", static_cast<long>(done),
                                     static_cast<long>(total));
    std::fflush(stderr);
    if (printed > width_) width_ = printed;
    return true;
  }

  void clear() {
    if (width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", width_ - 1, "");
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(100);

  bool enabled_;
  int width_ = 0;  // characters on the line now, the carriage return included
  Clock::time_point lastDrawn_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "plan") return varrow::runPlanCommand(argc - 1, argv + 1);
  varrow::RunOptions options;
  std::string controlPath;
  std::string outputOverride;
  bool haveOutputOverride = false;
  bool haveControl = false;
  bool optionsDone = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!optionsDone && arg == "--version") {
      std::puts("Varrow 2.0");
      return 0;
    }
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    if (!optionsDone && (arg == "--output" || arg == "-o")) {
      if (i + 1 >= argc) return usageError("--output needs a path");
      outputOverride = argv[++i];
      haveOutputOverride = true;
      continue;
    }
    if (!optionsDone && arg.starts_with("--output=")) {
      outputOverride = std::string(arg.substr(std::strlen("--output=")));
      haveOutputOverride = true;
      continue;
    }
    if (!optionsDone && arg == "--sample-sizes") {
      int nx = 0, ny = 0;
      if (i + 2 >= argc || !varrow::parseSampleSize(argv[i + 1], nx) || !varrow::parseSampleSize(argv[i + 2], ny))
        return usageError("--sample-sizes needs two whole numbers of at least 1");
      options.sampleSizes = {nx, ny};
      i += 2;
      continue;
    }
    if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
      return usageError(("unknown option " + std::string(arg)).c_str());
    }
    if (haveControl) return usageError("only one control file may be given");
    controlPath = std::string(arg);
    haveControl = true;
  }
  if (!haveControl) return usageError("no control file given");

  varrow::RunParameters parameters = varrow::controlFileDefaults();
  std::string inputPath;
  std::string outputPath;
  std::string message = varrow::readControlFile(controlPath, parameters, inputPath, outputPath);
  if (!message.empty()) return fail(message);

  if (haveOutputOverride) outputPath = outputOverride;
  if (inputPath.empty() || outputPath.empty()) return fail("Please choose input and output files.");
  const std::string reportPath = outputPath == "-" ? std::string() : outputPath;

  ProgressLine progress;
  varrow::RunObserver observer;
  if (progress.enabled()) {
    observer.progress = [&progress](std::int32_t done, std::int32_t total) { return progress.update(done, total); };
  }
  message = varrow::runEquatingStudy(parameters, inputPath, reportPath, observer, options);
  progress.clear();
  if (!message.empty()) return fail(message);
  return 0;
}
