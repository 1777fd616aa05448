/*
 * Tests writing a run's results as CSV. The score file has one CRLF-ended row per score: the
 * weight, then population value, mean, se, bias and rmse for the equated, unrounded and rounded
 * scores. Population-derived cells are left blank when the population vectors are empty, and a
 * population pass writes only the population columns. The conversions file lists counts in long
 * form over a scale grid. Other tests check that numbers read back as the same doubles and that
 * output is the same under a comma-decimal locale. They also check the file handling: an error
 * names the path, an old file survives a failure, no temporary file remains, links and modes are
 * kept, the umask applies to new files, and an empty path goes to standard output.
 */
#include "engine/output/csv_export.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/ordinary_user.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;
using testutil::readText;
using testutil::TempDir;

// Two scores whose numbers print short: se and bias are legs of 3-4-5 triangles, so the rmse
// is exact too.
RunResults replicated() {
  // Equated score 0: bias = 1.5 − 1 = 0.5 and rmse = √(0.375² + 0.5²) = 0.625. Unrounded score 0:
  // bias 3 with se 4 gives 5. Rounded score 1: bias −1 with se 0.75 gives 1.25.
  RunResults r;
  r.xWeights = {0.25, 0.75};
  r.populationEquated = {1.0, 2.5};
  r.meanEquated = {1.5, 2.0};
  r.sdEquated = {0.375, 0.75};
  r.populationUnrounded = {10.0, 20.0};
  r.meanUnrounded = {13.0, 20.0};
  r.sdUnrounded = {4.0, 0.0};
  r.populationRounded = {10.0, 20.0};
  r.meanRounded = {10.0, 19.0};
  r.sdRounded = {0.0, 0.75};
  // Six counts for two scores by three grid points, stored score by score.
  r.gridSize = 3;
  r.conversionCounts = {4, 0, 0, 1, 2, 1};
  return r;
}

// Only population vectors and weights are filled; there are no conversion counts.
RunResults populationPass() {
  RunResults r;
  r.populationPass = true;
  r.xWeights = {0.5, 0.5};
  r.populationEquated = {0.25, 1.75};
  r.populationUnrounded = {1.5, 3.0};
  r.populationRounded = {2.0, 3.0};
  return r;
}

// The replicated results with the population vectors emptied, so every cell derived from them must
// come out blank.
RunResults withoutPopulation() {
  RunResults r = replicated();
  r.populationEquated.clear();
  r.populationUnrounded.clear();
  r.populationRounded.clear();
  return r;
}

struct ScoreCase {
  const char* name;
  RunResults (*results)();
  const char* expected;
};

// The se column prints the sd vectors, bias is mean minus population, and rmse is √(se² + bias²).
// Without population values, population, bias and rmse are all empty.
const ScoreCase kScoreCases[] = {
    {"Replicated", replicated,
     "score,weight,population_equated,mean_equated,se_equated,bias_equated,rmse_equated,"
     "population_unrounded,mean_unrounded,se_unrounded,bias_unrounded,rmse_unrounded,"
     "population_rounded,mean_rounded,se_rounded,bias_rounded,rmse_rounded\r\n"
     "0,0.25,1,1.5,0.375,0.5,0.625,10,13,4,3,5,10,10,0,0,0\r\n"
     "1,0.75,2.5,2,0.75,-0.5,0.90138781886599728,20,20,0,0,0,20,19,0.75,-1,1.25\r\n"},
    {"WithoutPopulationEquating", withoutPopulation,
     "score,weight,population_equated,mean_equated,se_equated,bias_equated,rmse_equated,"
     "population_unrounded,mean_unrounded,se_unrounded,bias_unrounded,rmse_unrounded,"
     "population_rounded,mean_rounded,se_rounded,bias_rounded,rmse_rounded\r\n"
     "0,0.25,,1.5,0.375,,,,13,4,,,,10,0,,\r\n"
     "1,0.75,,2,0.75,,,,20,0,,,,19,0.75,,\r\n"},
    {"PopulationPass", populationPass,
     "score,weight,population_equated,population_unrounded,population_rounded\r\n"
     "0,0.5,0.25,1.5,2\r\n"
     "1,0.5,1.75,3,3\r\n"},
};

// Each test gets a fresh directory, so entryCount sees only what that test's write left there.
class ScoreCsv : public ::testing::TestWithParam<ScoreCase> {
 protected:
  TempDir dir_;
};

TEST_P(ScoreCsv, WritesOneRowPerScoreUnderTheHeader) {
  const std::string path = dir_.file("scores.csv");
  ASSERT_EQ(writeScoreCsv(path, GetParam().results()), "");
  EXPECT_EQ(readText(path), GetParam().expected);
  // Only scores.csv may remain in the directory after the write.
  EXPECT_EQ(dir_.entryCount(), 1u) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Runs, ScoreCsv, ::testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionsCsv, ListsEveryScoreAndGridPointInLongForm) {
  const TempDir dir;
  const std::string path = dir.file("conversions.csv");
  // Scale 1 to 2 in steps of 0.5 gives the three grid points 1, 1.5 and 2, matching gridSize 3.
  ASSERT_EQ(writeConversionsCsv(path, replicated(), ScaleSpec{1.0, 2.0, 0.5}), "");
  EXPECT_EQ(readText(path),
            "score,scale_score,count\r\n"
            "0,1,4\r\n0,1.5,0\r\n0,2,0\r\n"
            "1,1,1\r\n1,1.5,2\r\n1,2,1\r\n");
}

// A population pass has no counts, so only the header is written.
TEST(ConversionsCsv, PopulationPassGivesTheHeaderAlone) {
  const TempDir dir;
  const std::string path = dir.file("conversions.csv");
  ASSERT_EQ(writeConversionsCsv(path, populationPass(), ScaleSpec{1.0, 2.0, 0.5}), "");
  EXPECT_EQ(readText(path), "score,scale_score,count\r\n");
}

// Values span magnitudes from about 1e-7 to 1e12, plus thirds that have no short decimal form.
// Each cell parsed back with strtod must give the identical double, so the writer must print
// enough digits to round-trip.
TEST(ScoreCsvDigits, ReadBackAsTheSameDoubles) {
  std::mt19937_64 engine(17);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  RunResults r;
  r.populationPass = true;
  for (int i = 0; i < 200; ++i) {
    r.xWeights.push_back(value(engine) * 1e-7);
    r.populationEquated.push_back(value(engine));
    r.populationUnrounded.push_back(value(engine) * 1e12);
    r.populationRounded.push_back(value(engine) / 3.0);
  }
  const TempDir dir;
  const std::string path = dir.file("scores.csv");
  ASSERT_EQ(writeScoreCsv(path, r), "");
  const std::string text = readText(path);
  // Skips the header line.
  const char* at = text.c_str() + text.find('\n') + 1;
  for (std::size_t i = 0; i < r.xWeights.size(); ++i) {
    char* end = nullptr;
    // The first cell of each row is the score index.
    EXPECT_EQ(std::strtol(at, &end, 10), static_cast<long>(i));
    for (const std::vector<double>* column :
         {&r.xWeights, &r.populationEquated, &r.populationUnrounded, &r.populationRounded}) {
      // strtod leaves end on the separator, which must be a comma before every further cell.
      ASSERT_EQ(*end, ',');
      EXPECT_EQ(std::strtod(end + 1, &end), (*column)[i]) << "row " << i;
    }
    // Every row, including the last, ends with CRLF.
    ASSERT_EQ(std::string(end, 2), "\r\n");
    at = end + 2;
  }
}

// A locale that prints "1,5": the system's de_DE.UTF-8 when it is installed, otherwise one
// compiled from the system's locale sources into a folder of the test's own.
class CommaLocale {
 public:
  // The current LC_NUMERIC name is saved before any change. If de_DE.UTF-8 is not installed,
  // localedef builds it into folder_ and LOCPATH is pointed there before retrying. If either step
  // fails the locale is left as it was, and active() reports that.
  CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return;
    const std::string target = folder_.file("de_DE.UTF-8");
    const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    const char* path = std::getenv("LOCPATH");
    if (path != nullptr) oldLocPath_ = path;
    hadLocPath_ = path != nullptr;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  // Restores the saved locale and restores LOCPATH, or unsets it if it was not set before; both
  // happen whether or not the constructor changed anything.
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (hadLocPath_) {
      ::setenv("LOCPATH", oldLocPath_.c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }
  // A copy would restore the locale and LOCPATH a second time.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Checks what printf actually does rather than what setlocale returned: the result is true only
  // when 1.5 prints with a decimal comma.
  static bool active() {
    char printed[8];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    return std::string(printed) == "1,5";
  }

 private:
  // Members are destroyed after the destructor body runs, so the compiled locale folder still
  // exists while LOCPATH and the locale are being reset.
  TempDir folder_;
  std::string previous_;
  std::string oldLocPath_;
  bool hadLocPath_ = false;
};

TEST(CsvUnderACommaLocale, WritesTheSameBytes) {
  const TempDir dir;
  const RunResults r = replicated();
  // The reference files are written in the C locale, before any change.
  ASSERT_EQ(writeScoreCsv(dir.file("c.csv"), r), "");
  ASSERT_EQ(writeConversionsCsv(dir.file("c-conversions.csv"), r, ScaleSpec{1.0, 2.0, 0.5}), "");
  {
    const CommaLocale comma;
    // GTEST_SKIP returns from inside the scope, and the CommaLocale destructor still runs.
    if (!CommaLocale::active()) GTEST_SKIP() << "no comma-decimal locale could be made";
    ASSERT_EQ(writeScoreCsv(dir.file("de.csv"), r), "");
    ASSERT_EQ(writeConversionsCsv(dir.file("de-conversions.csv"), r, ScaleSpec{1.0, 2.0, 0.5}), "");
  }
  // Read after the scope has closed, so the comparison runs under the restored locale.
  EXPECT_EQ(readText(dir.file("de.csv")), readText(dir.file("c.csv")));
  EXPECT_EQ(readText(dir.file("de-conversions.csv")), readText(dir.file("c-conversions.csv")));
}

// ---- the file --------------------------------------------------------------------------------

TEST(CsvFile, FailureNamesTheFileAndLeavesNothingBehind) {
  const TempDir dir;
  // The parent folder does not exist, so opening fails. The message must contain the path, and the
  // directory must stay empty.
  const std::string path = dir.file("missing/scores.csv");
  const std::string message = writeScoreCsv(path, replicated());
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(dir.entryCount(), 0u);
}

TEST(CsvFile, AFailedWriteKeepsTheOldFile) {
  const TempDir dir;
  const std::string path = dir.write("scores.csv", "old");
  std::string message;
  {
    // The limit is in force only inside this scope. The write must fail, keep the old contents and
    // leave no second file.
    const testutil::SmallFileSizeLimit limit;
    ASSERT_TRUE(limit.ok());
    message = writeScoreCsv(path, replicated());
  }

  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(readText(path), "old");
  EXPECT_EQ(dir.entryCount(), 1u) << "the temporary file must be gone";
}

TEST(CsvFile, AWriteProtectedFileIsNotReplaced) {
  const TempDir dir;
  const std::string path = dir.write("scores.csv", "old");
  // The file is read-only while its folder is writable by everyone. The write runs through
  // inChildAsOrdinaryUser, and the file must keep "old". The message must begin with the opening
  // error and the path.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const RunResults results = replicated();
  const std::string message = testutil::inChildAsOrdinaryUser([&] { return writeScoreCsv(path, results); });
  EXPECT_EQ(message.rfind("Error when opening CSV file " + path, 0), 0u) << message;
  EXPECT_EQ(readText(path), "old");
}

TEST(CsvFile, ReplacingKeepsPermissionsAndLinks) {
  const TempDir dir;
  const std::string real = dir.write("real.csv", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = dir.file("link.csv");
  // The write goes through the link. It must fill the target, keep the link a link and keep the
  // target's mode 0640.
  fs::create_symlink(real, link);
  ASSERT_EQ(writeScoreCsv(link, populationPass()), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readText(real).substr(0, 6), "score,");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(CsvFile, ANewFileGetsTheUmasksMode) {
  const TempDir dir;
  // The expected mode 0640 is 0666 with 027 masked off. The old umask is restored before any
  // assertion can end the test.
  const mode_t mask = ::umask(027);
  const std::string path = dir.file("scores.csv");
  const std::string message = writeScoreCsv(path, populationPass());
  ::umask(mask);
  ASSERT_EQ(message, "");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(CsvFile, EmptyPathWritesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const std::string message = writeScoreCsv("", populationPass());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "");
  // An empty path prints exactly the bytes of the PopulationPass case to standard output.
  EXPECT_EQ(printed, kScoreCases[2].expected);
}

}  // namespace
}  // namespace varrow
