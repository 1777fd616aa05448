#pragma once
// The plan command's test folder: the nine-score population, a replicated control file (plan.ctl)
// and a population pass (pass.ctl); and a bad option's case for the plan's tables.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/runner_fixture.h"

namespace varrow::testutil {

class PlanFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("pop.txt", kPopulation);
    folder_.write("plan.ctl", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 200\nSeed 7\nScale 1 16 1\n");
    folder_.write("pass.ctl", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 0\nSeed 7\nScale 1 16 1\n");
  }

  Outcome run(const std::string& args) const { return folder_.run(args); }

  RunnerFolder folder_;
};

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace varrow::testutil
