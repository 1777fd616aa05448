#pragma once
// The headless runner's help: one table of its options and the subcommands' help texts, from which
// both the --help texts and the manual page are printed, so the two cannot drift apart.

#include <span>
#include <string>
#include <string_view>

namespace varrow {

struct RunnerOption {
  std::string_view flag;      // "--output"
  std::string_view argument;  // "PATH", or empty for a switch
  std::string_view text;      // the description; '\n' breaks the line in the help text only
};

std::span<const RunnerOption> runnerOptions();

// The text --help prints and usage errors repeat.
std::string runnerUsage();

// The help texts of "varrow-run compare" and "varrow-run plan".
std::string compareUsage();
std::string planUsage();

// The manual page in roff (man macros), for the given version ("2.0").
std::string runnerManPage(std::string_view version);

}  // namespace varrow
