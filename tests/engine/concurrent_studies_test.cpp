// Studies share nothing: two different ones at the same time in one process each write the bytes
// they write alone. Run under ThreadSanitizer by test.sh as well.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/study/comparison.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

constexpr const char* kForms = VARROW_EXAMPLES "/forms40.txt";

// Builds a run of 60 replications over columns 2, 3 and 4 with the scale triple {1, 36, 1}; only
// method, smoothing parameter and seed vary, so each study writes its own distinct output.
RunParameters study(std::int16_t method, double parameter, std::int32_t seed) {
  RunParameters p;
  p.replications = 60;
  p.seed = seed;
  p.method = method;
  p.smoothingParameter = parameter;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

TEST(ConcurrentStudies, TwoStudiesAtOnceWriteWhatEachWritesAlone) {
  testutil::TempDir dir;
  // Each pair exercises the methods that keep storage between calls.
  const std::vector<RunParameters> studies = {study(kPostSmooth, 0.2, 11), study(kPreSmooth, 6.0, 22),
                                              study(kPostSmooth, 0.05, 33), study(kUnsmoothed, 0.0, 44)};
  // Reference texts: each study is first run alone, one after another, and the bytes of its file
  // are kept.
  std::vector<std::string> alone;
  for (std::size_t k = 0; k < studies.size(); ++k) {
    const std::string path = dir.file("alone" + std::to_string(k) + ".txt");
    ASSERT_TRUE(runStudy(studies[k], kForms, path).ok());
    alone.push_back(testutil::readText(path));
  }
  // Studies are paired as (0, 1) and (2, 3): one runs on a second thread while the other runs
  // here, each to its own file. The next pair reuses and overwrites both files.
  for (std::size_t k = 0; k < studies.size(); k += 2) {
    Outcome outcomes[2];
    // The lambda captures k and outcomes by reference, so join must come before outcomes[1] is
    // read and before the loop advances k.
    std::thread other([&] { outcomes[1] = runStudy(studies[k + 1], kForms, dir.file("together1.txt")); });
    outcomes[0] = runStudy(studies[k], kForms, dir.file("together0.txt"));
    other.join();
    // Both runs must succeed before the texts are compared, and each text must then equal its solo
    // run byte for byte.
    ASSERT_TRUE(outcomes[0].ok() && outcomes[1].ok());
    EXPECT_EQ(testutil::readText(dir.file("together0.txt")), alone[k]);
    EXPECT_EQ(testutil::readText(dir.file("together1.txt")), alone[k + 1]);
  }
}

// The same comparison runs with 1 and with 4 threads. The doubles must be exactly equal, not
// merely close, so spreading replications over threads must not change any bit of the statistics.
TEST(ConcurrentStudies, ComparisonGivesTheSameNumbersOnOneThreadAndOnMany) {
  PopulationInput input;
  ASSERT_GT(readPopulationFile(kForms, {2, 3, 4}, input), 0);
  Population population;
  ASSERT_TRUE(preparePopulation(input, true, population).ok());
  const std::vector<Candidate> candidates = {{kPostSmooth, 0.1}, {kPreSmooth, 4.0}, {kLinear, 0.0}, {kIdentityMethod, 0.0}};
  ComparisonResult results[2];
  for (const int threads : {1, 4}) {
    ComparisonSettings settings;
    settings.replications = 150;
    settings.seed = 5;
    settings.scale = {1.0, 36.0, 1.0};
    settings.threads = threads;
    // With 1 thread the result goes to results[0], with 4 threads to results[1].
    ASSERT_TRUE(runComparison(population, candidates, settings, results[threads == 1 ? 0 : 1]).ok());
  }
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    EXPECT_EQ(results[0].candidates[k].statistics.sdEquated, results[1].candidates[k].statistics.sdEquated);
    EXPECT_EQ(results[0].candidates[k].statistics.sdErrorEquated, results[1].candidates[k].statistics.sdErrorEquated);
    EXPECT_EQ(results[0].candidates[k].equated.rmse, results[1].candidates[k].equated.rmse);
  }
}

}  // namespace
}  // namespace varrow
