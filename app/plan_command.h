#pragma once
// The runner's "plan" subcommand: the sample size each candidate needs to meet a target.

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {

struct PlanArguments {
  PlanSettings settings;              // its sizes read at the ratio, wherever --ratio came
  std::vector<Candidate> candidates;  // empty: the control file's method
  std::string sizesText;              // --sizes as given
  std::optional<GeneratorKind> generator;  // unset: the control file's, else philox
  bool analytic = false;  // --analytic: from the analytic standard errors, no replications drawn
  CommandLine line;  // the outputs (--output, --csv), the control file, --help
};

// Reads the arguments after the word "plan" (argc of them). Returns the empty text, or the usage
// problem naming the option; arguments.line.help set means the help text was asked for.
std::string parsePlanArguments(int argc, char** argv, PlanArguments& arguments);

// Runs the command on the same arguments. Returns the exit status: 0 summary written, 1 the
// control file, the plan or a file failed, 2 usage error.
int runPlanCommand(int argc, char** argv);

}  // namespace varrow
