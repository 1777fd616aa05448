#pragma once
// varrow-run compare: every candidate asked for on the same draws, summarised in one table.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "engine/equating/candidates.h"
#include "engine/random/generator_kind.h"

namespace varrow {

struct CompareArguments {
  std::vector<Candidate> candidates;  // defaultCandidates() when none was asked for
  Candidate criterion{kUnsmoothed, 0.0};
  std::optional<GeneratorKind> generator;  // unset: the control file's
  int threads = 0;
  std::optional<std::pair<int, int>> sampleSizes;  // unset: the frequency totals
  bool defaults = false;  // no --method: the default candidates, less those the forms cannot take
  CommandLine line;  // the outputs (--output, --csv), the control file, --help
};

// Reads the arguments after the word "compare" (argc of them). Returns the empty text, or the
// usage problem; arguments.line.help set means the help text was asked for.
std::string parseCompareArguments(int argc, char** argv, CompareArguments& arguments);

// Runs the command on the same arguments. Returns the exit status: 0 written, 1 the control
// file, the comparison or a file failed (message on standard error), 2 a usage error (message
// naming what was wrong).
int runCompareCommand(int argc, char** argv);

}  // namespace varrow
