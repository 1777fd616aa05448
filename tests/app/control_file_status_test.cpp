// A control file that cannot be used is a failed run whichever command reads it: the same message,
// exit status 1 (2 is for a bad command line), and nothing written. Each row is one broken control
// file, given to every command.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/runner_fixture.h"
#include "engine/design/population.h"
#include "engine/study/run_driver.h"

namespace varrow {
namespace {

using testutil::kPopulation;
using testutil::Outcome;
using testutil::RunnerFolder;

const std::string kControl =
    "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 20\nSeed 99\nScale 1 16 1\n";

struct BrokenControl {
  const char* name;
  std::string extra;  // lines after kControl; the last of a keyword wins
  const char* message;
};

void PrintTo(const BrokenControl& c, std::ostream* os) { *os << c.name; }

// Each command as a user gives it, writing its outputs to files of the folder.
const char* const kCommands[] = {
    "run.ctl",
    "compare --method linear --method mean --csv c.csv --output s.txt run.ctl",
    "plan --method linear --sizes 40,80 --csv c.csv --output s.txt run.ctl",
};

class ControlFileStatus : public ::testing::TestWithParam<BrokenControl> {};

TEST_P(ControlFileStatus, EveryCommandFailsWithOneMessageAndStatusOne) {
  const BrokenControl& c = GetParam();
  RunnerFolder folder;
  folder.write("pop.txt", kPopulation);
  folder.write("three.txt", "0 2 1 1.0\n1 6 3 2.5\n2 15 9 4.0\n");
  folder.write("run.ctl", kControl + c.extra);
  const std::set<std::string> before = folder.entries();
  for (const char* command : kCommands) {
    const Outcome o = folder.run(command);
    EXPECT_EQ(o.status, 1) << command << ": " << o.err;
    EXPECT_EQ(o.err, std::string(c.message) + "\n") << command;
    EXPECT_EQ(o.out, "") << command;
    EXPECT_EQ(folder.entries(), before) << command;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runner, ControlFileStatus,
    ::testing::Values(BrokenControl{"SeedOfTheModulus", "Seed 2147483647\n", kInvalidSeedError},
                      BrokenControl{"NegativeSeedOfTheModulus", "Seed -2147483647\n", kInvalidSeedError},
                      BrokenControl{"ScaleNotANumber", "Scale nan 16 1\n", kInvalidScaleError},
                      BrokenControl{"ScaleUpsideDown", "Scale 16 1 1\n", kInvalidScaleError},
                      BrokenControl{"ScaleWithoutStep", "Scale 1 16 0\n", kInvalidScaleError},
                      // Both wrong: the scale is checked first, by every command.
                      BrokenControl{"SeedAndScale", "Seed 2147483647\nScale 1 16 -1\n", kInvalidScaleError},
                      BrokenControl{"MissingInputFile", "Input absent.txt\n", kInputFileError},
                      BrokenControl{"FormWithThreeScores", "Columns 2 3 4\nInput three.txt\n", kPopulationError},
                      BrokenControl{"ReplicationsNotANumber", "Replications nan\n", "Error when reading replication."},
                      BrokenControl{"SeedNotANumber", "Seed x\n", "Error when reading seed."},
                      BrokenControl{"UnknownSmoothing", "Smooth Sideways\n", "Error when reading smooth."}),
    [](const ::testing::TestParamInfo<BrokenControl>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
