#pragma once
// How every command of the runner reads its command line, so that the rules are the same in all
// of them: "--name VALUE" or "--name=VALUE" (an option of two values takes them as the next two
// arguments), a short alias where one is listed, "--help" to ask for the help text, "--" before a
// control file that starts with '-', exactly one control file. An option given twice is refused
// unless it is repeatable (--method), whose values then add up in order. A path may not be empty.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

struct OptionSpec {
  std::string_view name;   // "--output"
  std::string_view alias;  // "-o", or empty
  std::string_view what;   // the value, as "--output needs a path" says it
  int values = 1;          // 1, or 2 for an option such as --sample-sizes NX NY
  bool repeatable = false;
};

inline constexpr std::string_view kPath = "a path";

// The outputs every command writes, with one meaning everywhere ("-" is standard output).
inline constexpr OptionSpec kOutputOption{"--output", "-o", kPath};
inline constexpr OptionSpec kCsvOption{"--csv", "", kPath};
// The random numbers and the cores, the same in every command.
inline constexpr OptionSpec kGeneratorOption{"--generator", "", "legacy or philox"};
inline constexpr OptionSpec kThreadsOption{"--threads", "", "a number"};
// Examinees drawn from each form in place of the frequency totals (a run and a comparison).
inline constexpr OptionSpec kSampleSizesOption{"--sample-sizes", "", "two whole numbers of at least 1", 2};

struct CommandLine {
  struct Given {
    std::string_view name;  // the option's long name, whichever spelling was used
    std::vector<std::string> values;
  };
  std::vector<Given> given;  // in command-line order
  std::string controlPath;
  bool help = false;

  // The value of a single-valued option, or null when it was not given.
  const std::string* value(std::string_view name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> values(std::string_view name) const;
};

// Reads argv[0..argc) (the arguments after the command's name) against specs. Returns the empty
// text, or what was wrong; line.help set means "--help" came before any problem and the rest was
// not read.
std::string readCommandLine(int argc, char** argv, std::span<const OptionSpec> specs, CommandLine& line);

}  // namespace varrow
