#pragma once
// The runner's "plan" subcommand: the sample size each candidate needs to meet a target.

#include <string_view>

namespace varrow {

// argv[0] is "plan"; the rest are the subcommand's options and the control file. Returns the
// exit status: 0 summary written, 1 the control file or the plan failed, 2 usage error.
int runPlanCommand(int argc, char** argv);

// A sample size as the runner takes it: a whole number of at least 1, digits only.
bool parseSampleSize(std::string_view text, int& size);

}  // namespace varrow
