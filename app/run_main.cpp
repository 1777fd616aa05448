// varrow-run: runs one study from a control file without any window.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/run_driver.h"
#include "setup/control_file.h"

namespace {

constexpr const char* kUsage =
    "Usage: varrow-run [--output PATH] CONTROL_FILE\n"
    "Runs the equating study that CONTROL_FILE describes and writes its report.\n"
    "\n"
    "  --output PATH  write the report to PATH instead of the control file's output file;\n"
    "                 '-' writes it to standard output\n"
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

}  // namespace

int main(int argc, char** argv) {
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

  message = varrow::runEquatingStudy(parameters, inputPath, reportPath);
  if (!message.empty()) return fail(message);
  return 0;
}
