/*
 * Tests sumsToMeanSd and writeRunReport. sumsToMeanSd turns per-score sums and sums of squares, in
 * place, into means and standard deviations divided by the replication count. Two fixed runs,
 * ReplicatedRun and PopulationRun, build RunParameters and a RunSummary whose expected report is
 * spelled out byte for byte, so any change in layout, number format or which lines appear fails a
 * comparison. The file tests show the report replacing an existing file without leaving a second
 * entry, keeping that file's permissions, following a symlink to its target and writing pipes in
 * place. The old report is left untouched when opening or writing fails.
 */
#include "engine/output/report.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ordinary_user.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;
using testutil::readText;
using testutil::TempDir;

// ---- sumsToMeanSd ----------------------------------------------------------------------------

TEST(SumsToMeanSd, DividesByReplicationsNotOneLess) {
  // Values 1, 2, 3 and 3, 3, 3 over three replications.
  std::vector<double> sums{6, 9, 5}, squares{14, 27, 7};
  // Count 2 of replications 3 converts only the first two entries. Mean 6/3 = 2 and variance 14/3
  // - 4 = 2/3, so the SD is sqrt(2/3). For 3, 3, 3 the variance is 27/3 - 9 = 0.
  sumsToMeanSd(2, 3, sums, squares);
  EXPECT_DOUBLE_EQ(sums[0], 2.0);
  EXPECT_DOUBLE_EQ(squares[0], std::sqrt(2.0 / 3.0));
  EXPECT_EQ(sums[1], 3.0);
  EXPECT_EQ(squares[1], 0.0);
  EXPECT_EQ(sums[2], 5.0) << "entries past count are left alone";
  EXPECT_EQ(squares[2], 7.0);
}

// Seven additions of 0.7 leave square/7 just below (sum/7)^2 in floating point, as the assertion
// checks. sumsToMeanSd must then give an SD of 0 instead of the square root of a negative number,
// which would be NaN.
TEST(SumsToMeanSd, RoundingBelowZeroGivesZero) {
  double sum = 0.0, square = 0.0;
  for (int r = 0; r < 7; ++r) {
    sum += 0.7;
    square += 0.7 * 0.7;
  }
  ASSERT_LT(square / 7 - (sum / 7) * (sum / 7), 0.0) << "the case must round below zero";
  std::vector<double> sums{sum}, squares{square};
  sumsToMeanSd(1, 7, sums, squares);
  EXPECT_EQ(sums[0], sum / 7);
  EXPECT_EQ(squares[0], 0.0);
}

// With count and replications both 0, both entries keep their values.
TEST(SumsToMeanSd, CountZeroChangesNothing) {
  std::vector<double> sums{1}, squares{2};
  sumsToMeanSd(0, 0, sums, squares);
  EXPECT_EQ(sums[0], 1.0);
  EXPECT_EQ(squares[0], 2.0);
}

// ---- report text -----------------------------------------------------------------------------

// Two X raw scores on a three-point scale after three replications.
struct ReplicatedRun {
  RunParameters parameters;
  // Per X score: the mean and SD of the equated raw score, of the unrounded scale score and of the
  // rounded scale score.
  std::vector<double> meanEquated{1, 2}, sdEquated{0.1, 0.2};
  std::vector<double> meanUnrounded{1.25, 2.5}, sdUnrounded{0.3, 0.4};
  std::vector<double> meanRounded{1, 3}, sdRounded{0.5, 0};
  // Deliberately not summing to 1: the Mean row must not divide by the total weight.
  std::vector<double> weights{0.25, 0.25};
  // Three grid cells per X score, row by row. Score 0 fell three times in cell 0; score 1 fell
  // once in cell 1 and twice in cell 2.
  std::vector<std::int32_t> counts{3, 0, 0, 0, 1, 2};

  ReplicatedRun() {
    parameters.replications = 3;
    parameters.seed = 12345;
    parameters.smoothingParameter = 0.25;
    parameters.method = kPostSmooth;
    parameters.columns = {1, 2, 3};
    parameters.scale = {1, 3, 1};
  }

  // Each report row prints SD equated, SD unrounded and SD rounded, then mean equated, mean
  // unrounded and mean rounded, as the expected text shows.
  RunSummary summary() const {
    RunSummary s;
    s.xCount = 2;
    s.xTotal = 100;
    s.yTotal = 200.5;
    s.meanEquated = meanEquated;
    s.sdEquated = sdEquated;
    s.meanUnroundedScale = meanUnrounded;
    s.sdUnroundedScale = sdUnrounded;
    s.meanRoundedScale = meanRounded;
    s.sdRoundedScale = sdRounded;
    s.xWeights = weights;
    s.gridSize = 3;
    s.conversionCounts = counts;
    return s;
  }
};

// The Mean row weights each column by xWeights and does not divide by their sum of 0.5. For
// example, SD equated is 0.25*0.1 + 0.25*0.2 = 0.075, and mean unrounded is 0.25*1.25 + 0.25*2.5 =
// 0.9375. Header numbers print with six decimals, table numbers with eight.
const char* const kReplicatedReport =
    "Varrow 2.0\n"
    "\n"
    "Input file:\tin/population.txt\n"
    "Columns read:\t1\t2\t3\n"
    "Type of equating function:\tPost-Smoothing\n"
    "Smoothing parameter:\t0.250000\n"
    "Number of replications:\t3\n"
    "Seed:\t12345\n"
    "Scale min, max, inc:\t1.000000\t3.000000\t1.000000\n"
    "Sample sizes (new, old):\t100.000000\t200.500000\n"
    "\n"
    "0\t0.10000000\t0.30000000\t0.50000000\t1.00000000\t1.25000000\t1.00000000\n"
    "1\t0.20000000\t0.40000000\t0.00000000\t2.00000000\t2.50000000\t3.00000000\n"
    "Mean\t0.07500000\t0.17500000\t0.12500000\t0.75000000\t0.93750000\t1.00000000\n"
    "\n"
    "0\t3\t0\t0\n"
    "1\t0\t1\t2\n";

// Three X raw scores, one pass over the population, asked for by a negative count.
struct PopulationRun {
  RunParameters parameters;
  std::vector<double> equated{0.5, 1.25, 2.123456789};
  std::vector<double> unrounded{100.1, 102.5, 104.123456789};
  std::vector<double> rounded{100, 102, 104};

  PopulationRun() {
    // A negative replication count asks for one pass over the population. The report then shows
    // the count as given but has no Seed line.
    parameters.replications = -5;
    parameters.seed = 999;
    parameters.smoothingParameter = 0.3;
    parameters.method = kLinear;
    parameters.columns = {2, 3, 4};
    parameters.scale = {100, 130, 2};
  }

  RunSummary summary() const {
    RunSummary s;
    s.populationPass = true;
    s.xCount = 3;
    s.xTotal = 49.6;
    s.yTotal = 50.4;
    s.equated = equated;
    s.unroundedScale = unrounded;
    s.roundedScale = rounded;
    return s;
  }
};

// Values round to eight decimals, so 2.123456789 prints as 2.12345679. A population pass has no
// Mean row and no count table, and Linear prints no smoothing parameter.
const char* const kPopulationReport =
    "Varrow 2.0\n"
    "\n"
    "Input file:\tpop.txt\n"
    "Columns read:\t2\t3\t4\n"
    "Type of equating function:\tLinear\n"
    "Number of replications:\t-5\n"
    "Scale min, max, inc:\t100.000000\t130.000000\t2.000000\n"
    "Sample sizes (new, old):\t49.600000\t50.400000\n"
    "\n"
    "0\t0.50000000\t100.10000000\t100.00000000\n"
    "1\t1.25000000\t102.50000000\t102.00000000\n"
    "2\t2.12345679\t104.12345679\t104.00000000\n";

class WriteRunReport : public ::testing::Test {
 protected:
  // A path inside the test's folder; MissingFolderGivesOpenError shows that such a path alone
  // creates nothing.
  std::string report() const { return dir_.file("report.txt"); }

  TempDir dir_;
};

TEST_F(WriteRunReport, ReplicatedRunShape) {
  const ReplicatedRun run;
  ASSERT_EQ(writeRunReport(report(), "in/population.txt", run.parameters, run.summary()), "");
  EXPECT_EQ(readText(report()), kReplicatedReport);
}

TEST_F(WriteRunReport, PopulationPassShape) {
  const PopulationRun run;
  ASSERT_EQ(writeRunReport(report(), "pop.txt", run.parameters, run.summary()), "");
  EXPECT_EQ(readText(report()), kPopulationReport);
}

// 40000 is above 32767, the largest signed 16-bit value; the table must print it whole.
TEST_F(WriteRunReport, CountsBeyondSixteenBitsPrintInFull) {
  ReplicatedRun run;
  run.counts = {40000, 0, 0, 0, 0, 40000};
  ASSERT_EQ(writeRunReport(report(), "in/population.txt", run.parameters, run.summary()), "");
  const std::string text = readText(report());
  EXPECT_NE(text.find("\n0\t40000\t0\t0\n1\t0\t0\t40000\n"), std::string::npos) << text;
}

struct MethodLineCase {
  std::int16_t method;
  const char* nameLine;
  bool smoothingLine;
};

class SmoothingParameterLine : public ::testing::TestWithParam<MethodLineCase> {};

// Only post- and pre-smoothing print the smoothing parameter, right after the method line and
// before the replication count. The other methods have no such line anywhere.
TEST_P(SmoothingParameterLine, OnlyForTheSmoothingMethods) {
  const TempDir dir;
  PopulationRun run;
  run.parameters.method = GetParam().method;
  run.parameters.smoothingParameter = 2.9;
  ASSERT_EQ(writeRunReport(dir.file("r.txt"), "pop.txt", run.parameters, run.summary()), "");
  const std::string text = readText(dir.file("r.txt"));
  const std::string nameLine = std::string("Type of equating function:\t") + GetParam().nameLine + "\n";
  EXPECT_NE(text.find(nameLine), std::string::npos) << text;
  const bool present = text.find(nameLine + "Smoothing parameter:\t2.900000\nNumber of replications:") != std::string::npos;
  EXPECT_EQ(present, GetParam().smoothingLine) << text;
  EXPECT_EQ(text.find("Smoothing parameter:") != std::string::npos, GetParam().smoothingLine);
}

INSTANTIATE_TEST_SUITE_P(Methods, SmoothingParameterLine,
                         ::testing::Values(MethodLineCase{kPostSmooth, "Post-Smoothing", true},
                                           MethodLineCase{kPreSmooth, "Pre-Smoothing", true},
                                           MethodLineCase{kUnsmoothed, "Unsmoothed equipercentile", false},
                                           MethodLineCase{kLinear, "Linear", false},
                                           MethodLineCase{kMeanEqu, "Mean", false}),
                         [](const ::testing::TestParamInfo<MethodLineCase>& info) {
                           return "Method" + std::to_string(info.param.method);
                         });

// An empty path sends the same report text to standard output and still returns an empty error.
TEST_F(WriteRunReport, EmptyPathWritesToStandardOutput) {
  const PopulationRun run;
  ::testing::internal::CaptureStdout();
  const std::string result = writeRunReport("", "pop.txt", run.parameters, run.summary());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, "");
  EXPECT_EQ(printed, kPopulationReport);
}

// The numbers must keep their decimal point under a comma locale. The locale is restored before
// the assertions so later tests are unaffected.
TEST_F(WriteRunReport, DecimalPointHoldsUnderACommaLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  const PopulationRun run;
  const std::string result = writeRunReport(report(), "pop.txt", run.parameters, run.summary());
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_EQ(result, "");
  EXPECT_EQ(readText(report()), kPopulationReport);
}

// ---- the output file -------------------------------------------------------------------------

mode_t permissionsOf(const std::string& path) {
  // Zero-initialised, so a failed stat is reported and yields permission bits of 0; only the nine
  // permission bits are compared.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A new report's permissions follow the umask: under 027 it ends up 0640. entryCount 1 shows no
// other file is left. The old umask is restored before checking.
TEST_F(WriteRunReport, NewFileGetsPermissionsOfTheUmask) {
  const mode_t previous = ::umask(027);
  const PopulationRun run;
  const std::string result = writeRunReport(report(), "pop.txt", run.parameters, run.summary());
  ::umask(previous);
  ASSERT_EQ(result, "");
  EXPECT_EQ(permissionsOf(report()), 0640u);
  EXPECT_EQ(dir_.entryCount(), 1u);
}

// A longer existing report is replaced whole, not overwritten in part, and keeps its 0604 bits
// rather than taking the umask's.
TEST_F(WriteRunReport, ReplacesExistingReportKeepingItsPermissions) {
  dir_.write("report.txt", "an older, longer report that must disappear completely\n");
  ASSERT_EQ(::chmod(report().c_str(), 0604), 0);
  const PopulationRun run;
  ASSERT_EQ(writeRunReport(report(), "pop.txt", run.parameters, run.summary()), "");
  EXPECT_EQ(readText(report()), kPopulationReport);
  EXPECT_EQ(permissionsOf(report()), 0604u);
  EXPECT_EQ(dir_.entryCount(), 1u);
}

// Writing through a symlink leaves the link in place and puts the report into the file it points
// to.
TEST_F(WriteRunReport, LinkStaysALinkAndItsTargetGetsTheReport) {
  fs::create_directory(dir_.path() / "real");
  const std::string target = dir_.write("real/report.txt", "old\n");
  fs::create_symlink(target, dir_.path() / "link.txt");
  const PopulationRun run;
  ASSERT_EQ(writeRunReport(dir_.file("link.txt"), "pop.txt", run.parameters, run.summary()), "");
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link.txt"));
  EXPECT_EQ(readText(target), kPopulationReport);
}

TEST_F(WriteRunReport, PipeIsWrittenInPlace) {
  const std::string pipe = dir_.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // An open reader lets the writer's open return at once; the report fits in the pipe's buffer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const PopulationRun run;
  EXPECT_EQ(writeRunReport(pipe, "pop.txt", run.parameters, run.summary()), "");
  // One read of up to 4096 bytes takes everything the writer put into the pipe.
  std::string received(4096, '\0');
  const ssize_t length = ::read(reader, received.data(), received.size());
  ::close(reader);
  ASSERT_GT(length, 0);
  received.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(received, kPopulationReport);
  // The path is still a pipe, so the writer did not replace it with a regular file.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// /dev/full opens but fails writes for lack of space, so the result is the write error and the
// device stays as it was.
TEST_F(WriteRunReport, FullDeviceGivesWriteError) {
  ASSERT_TRUE(fs::is_character_file("/dev/full"));
  const ReplicatedRun run;
  EXPECT_EQ(writeRunReport("/dev/full", "in/population.txt", run.parameters, run.summary()),
            "Error when writing output file.");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(WriteRunReport, MissingFolderGivesOpenError) {
  const ReplicatedRun run;
  EXPECT_EQ(writeRunReport(dir_.file("no/such/folder/report.txt"), "x", run.parameters, run.summary()),
            "Error when opening output file.");
  // entryCount 0 shows the failed attempt created nothing, not even a temporary file.
  EXPECT_EQ(dir_.entryCount(), 0u);
}

TEST_F(WriteRunReport, FolderAsPathGivesOpenError) {
  const ReplicatedRun run;
  EXPECT_EQ(writeRunReport(dir_.path().string(), "x", run.parameters, run.summary()),
            "Error when opening output file.");
  EXPECT_TRUE(fs::is_directory(dir_.path()));
}

// A file-size limit makes writes fail even for the superuser.
TEST_F(WriteRunReport, FailedWriteLeavesExistingReportUntouched) {
  const std::string old = "the previous report\n";
  dir_.write("report.txt", old);
  const ReplicatedRun run;

  std::string result;
  {
    const testutil::SmallFileSizeLimit limit;
    ASSERT_TRUE(limit.ok());
    // Inside the block, a write past the limit fails. The writer must report the write error and
    // keep the old report.
    result = writeRunReport(report(), "in/population.txt", run.parameters, run.summary());
  }

  EXPECT_EQ(result, "Error when writing output file.");
  EXPECT_EQ(readText(report()), old);
  EXPECT_EQ(dir_.entryCount(), 1u) << "the temporary file must be gone";
}

TEST_F(WriteRunReport, ReadOnlyFolderKeepsExistingReport) {
  const std::string old = "the previous report\n";
  dir_.write("report.txt", old);
  ASSERT_EQ(::chmod(report().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  const ReplicatedRun run;
  // Run in a child as an ordinary user, because the superuser would pass the permission checks. In
  // a folder without write permission, even a report anyone may write is not replaced, and the
  // error is the open message.
  const std::string result = testutil::inChildAsOrdinaryUser(
      [&] { return writeRunReport(report(), "in/population.txt", run.parameters, run.summary()); });
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(result, "Error when opening output file.");
  EXPECT_EQ(readText(report()), old);
  EXPECT_EQ(dir_.entryCount(), 1u);
}

TEST_F(WriteRunReport, WriteProtectedReportIsNotReplaced) {
  const std::string old = "a protected report\n";
  dir_.write("report.txt", old);
  ASSERT_EQ(::chmod(report().c_str(), 0444), 0);
  // A folder anyone may write, so that only the file's own bits stand in the way.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const ReplicatedRun run;
  // The folder permits everything, but the report's own bits are 0444. The writer still refuses
  // with an open error rather than replacing the report.
  const std::string result = testutil::inChildAsOrdinaryUser(
      [&] { return writeRunReport(report(), "in/population.txt", run.parameters, run.summary()); });
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(result, "Error when opening output file.");
  EXPECT_EQ(readText(report()), old);
  EXPECT_EQ(dir_.entryCount(), 1u);
}

}  // namespace
}  // namespace varrow
