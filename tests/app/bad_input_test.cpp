// Malformed population and control files given to the headless runner. Each either ends with
// its message on standard error, exit status 1 and the previous report left as it was, or is
// accepted and then gives the report the format says it must.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner_fixture.h"
#include "engine/output/report.h"
#include "engine/study/run_driver.h"

namespace varrow {
namespace {

using testutil::Outcome;
using testutil::RunnerFolder;
using testutil::kPopulation;

// kPopulation with the last X score left out.
const std::string kShortX =
    "0 2 1 1.0\n1 6 3 2.5\n2 15 9 4.0\n3 26 20 6.0\n4 30 28 8.5\n5 24 27 11.0\n6 13 18 13.5\n7 5 9 15.0\n8 - 3 16.0\n";
// Scale scores 100 below the raw scores.
const std::string kNegativeScale =
    "0 2 1 -100\n1 6 3 -99\n2 15 9 -98\n3 26 20 -97\n4 30 28 -96\n5 24 27 -95\n6 13 18 -94\n7 5 9 -93\n8 1 3 -92\n";
// Every case starts from this control: 20 replications, seed 99, no smoothing, columns 2 3 4 and
// scale 1 to 16 by 1.
const std::string kControl =
    "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth None\nReplications 20\nSeed 99\nScale 1 16 1\n";

// Settings are appended after kControl's own, and an appended setting takes effect, as the Seed
// line checked in MostNegativeSeed shows.
std::string controlWith(const std::string& extra) { return kControl + extra; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not
  // replaced again: "a\nb" with "\n" to "\r\n" gives "a\r\nb" rather than an endless loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each line of the population prefixed by cells, so its own cells move right.
std::string shiftedRight(const std::string& population, int cells) {
  std::string prefix;
  for (int i = 0; i < cells; ++i) prefix.append("p").append(std::to_string(i)).append(" ");
  // The last line end is cut before replacing and put back after, so no prefix trails the text:
  // with 2 cells "a\nb\n" becomes "p0 p1 a\np0 p1 b\n". The population must therefore end with a
  // newline.
  return prefix + replaceAll(population.substr(0, population.size() - 1), "\n", "\n" + prefix) + "\n";
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Population-pass rows: score, equated, unrounded and rounded scale score.
std::vector<std::vector<double>> populationRows(const std::string& report) {
  std::vector<std::vector<double>> rows;
  // The table starts after the first blank line that follows "Sample sizes"; each later line
  // becomes a row of the numbers it begins with, and a blank line gives an empty row.
  std::istringstream in(report.substr(report.find("\n\n", report.find("Sample sizes")) + 2));
  for (std::string line; std::getline(in, line);) {
    std::istringstream cells(line);
    std::vector<double> row;
    for (double v; cells >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Checks an accepted case's report against the report of the reference files.
using ReportCheck = std::function<void(const std::string& report, const std::string& reference)>;

// One parameter of the suite: a rejected case names the exact message, while an accepted one names
// the reference files and, optionally, a check of its own.
struct BadInputCase {
  const char* name;
  std::string population;  // pop.txt
  std::string control;     // run.ctl
  const char* message = nullptr;  // nullptr: the input is accepted
  // Accepted only: the well-formed files whose report is compared, by default byte for byte.
  std::string referencePopulation = kPopulation;
  std::string referenceControl = kControl;
  ReportCheck check = {};
};

// gtest names each case by its name alone in its output.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {
 protected:
  RunnerFolder folder_;
};

TEST_P(BadInput, GivesItsMessageOrACorrectReport) {
  const BadInputCase& c = GetParam();
  folder_.write("pop.txt", c.population);
  folder_.write("run.ctl", c.control);

  // report.txt is written first so the test can see that a rejected run leaves it unchanged. The
  // run must put its message and a newline on standard error, nothing on standard output, and no
  // new file in the folder.
  if (c.message != nullptr) {
    folder_.write("report.txt", "the previous report\n");
    const Outcome o = folder_.run("run.ctl");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string(c.message) + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(folder_.read("report.txt"), "the previous report\n");
    EXPECT_EQ(folder_.entries(), (std::set<std::string>{"pop.txt", "run.ctl", "report.txt"}));
    return;
  }

  // An accepted run must exit with 0 and print nothing, and it writes report.txt as kControl names
  // it.
  const Outcome o = folder_.run("run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  const std::string report = folder_.read("report.txt");

  // The reference run uses the well-formed files in the same folder under other names: its control
  // reads ref-pop.txt, and its report is read back from ref.txt, so report.txt is kept.
  folder_.write("ref-pop.txt", c.referencePopulation);
  folder_.write("ref.ctl", replaceAll(c.referenceControl, "Input pop.txt", "Input ref-pop.txt"));
  const Outcome r = folder_.run("--output ref.txt ref.ctl");
  ASSERT_EQ(r.status, 0) << r.err;
  // The reference report names its own input file; swapping that name back lets the two reports
  // match byte for byte.
  const std::string reference = replaceAll(folder_.read("ref.txt"), "ref-pop.txt", "pop.txt");
  if (c.check) {
    c.check(report, reference);
  } else {
    EXPECT_EQ(report, reference);
  }
}

// The first part is built with an explicit length of 24 because it holds zero bytes that would end
// a C string; a line of bytes above 127 follows. The same bytes serve as a population file and as
// a control file.
const std::string kBinary = std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24) +
                            "\n\xff\xfe\x80 \x81\x82\x83 \xc3\xa9\n";

// Limits these cases probe. A line of exactly 10000 characters (9 of data, 9991 blanks) is
// refused. Shifting by 22 cells moves columns 2 3 4 to 24 25 26; 26 is refused, while 25 (21
// cells) is read. A frequency of 3000000000, past the largest 32-bit int, or of 1e300 gives
// kPopulationError, while 1e999, beyond doubles, gives kInputFileError. The 9 lines plus 32759
// placeholders make 32768 lines, one too many, while MostLinesARunCounts stops at 32767.
INSTANTIATE_TEST_SUITE_P(
    PopulationFiles, BadInput,
    ::testing::Values(
        BadInputCase{.name = "EmptyFile", .population = "", .control = kControl, .message = kInputFileError},
        BadInputCase{.name = "BinaryBytes", .population = kBinary, .control = kControl, .message = kInputFileError},
        BadInputCase{.name = "LineOf10000Characters",
                     .population = "0 2 1 1.0" + std::string(9991, ' ') + "\n" + kPopulation,
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "Column26",
                     .population = shiftedRight(kPopulation, 22),
                     .control = controlWith("Columns 24 25 26\n"),
                     .message = kInputFileError},
        BadInputCase{.name = "NegativeFrequencyBetweenNumbers",
                     .population = replaceAll(kPopulation, "3 26 20", "3 -26 20"),
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "TotalBeyondTheLargestSample",
                     .population = replaceAll(kPopulation, " 26 20 ", " 3000000000 20 "),
                     .control = kControl,
                     .message = kPopulationError},
        BadInputCase{.name = "HugeFrequencies",
                     .population = replaceAll(kPopulation, " 26 20 ", " 1e300 20 "),
                     .control = kControl,
                     .message = kPopulationError},
        BadInputCase{.name = "HugeFrequenciesInAPopulationPass",
                     .population = replaceAll(kPopulation, " 26 20 ", " 1e300 20 "),
                     .control = controlWith("Replications 0\n"),
                     .message = kPopulationError},
        BadInputCase{.name = "FrequencyBeyondDoubles",
                     .population = replaceAll(kPopulation, " 26 20 ", " 1e999 20 "),
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "NotANumberScaleScore",
                     .population = replaceAll(kPopulation, "8.5", "nan"),
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "InfiniteScaleScore",
                     .population = replaceAll(kPopulation, "8.5", "-inf"),
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "OnlyZeroFrequencies",
                     .population = "0 0 1 1\n1 0 3 2\n2 0 9 3\n3 0 20 4\n4 0 28 5\n",
                     .control = kControl,
                     .message = kPopulationError},
        BadInputCase{.name = "TrailingEmptyLine", .population = kPopulation + "\n", .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "MoreLinesThanARunCounts",
                     .population = kPopulation + repeated("- - - -\n", 32767 - 9 + 1),
                     .control = kControl,
                     .message = kInputFileError},
        BadInputCase{.name = "ColumnZero", .population = kPopulation, .control = controlWith("Columns 0 3 4\n"),
                     .message = kInputFileError},
        BadInputCase{.name = "Column32767", .population = kPopulation, .control = controlWith("Columns 2 3 32767\n"),
                     .message = kInputFileError},
        BadInputCase{.name = "CrlfLineEnds", .population = replaceAll(kPopulation, "\n", "\r\n"), .control = kControl},
        BadInputCase{.name = "NoLastLineEnd", .population = kPopulation.substr(0, kPopulation.size() - 1),
                     .control = kControl},
        BadInputCase{.name = "TabsAndRunsOfBlanks",
                     .population = replaceAll(replaceAll(kPopulation, " ", " \t  "), "\n", "\t \n"),
                     .control = kControl},
        BadInputCase{.name = "Column25",
                     .population = shiftedRight(kPopulation, 21),
                     .control = controlWith("Columns 23 24 25\n"),
                     .check =
                         [](const std::string& report, const std::string& reference) {
                           // The report matches the reference except for the line that echoes the
                           // columns.
                           EXPECT_EQ(report, replaceAll(reference, "Columns read:\t2\t3\t4\n",
                                                        "Columns read:\t23\t24\t25\n"));
                         }},
        // Words that are not numbers mark a missing score point, as "-" does.
        BadInputCase{.name = "NotANumberWordIsAPlaceholder",
                     .population = replaceAll(kShortX, "8 - 3", "8 nan 3"),
                     .control = kControl,
                     .referencePopulation = kShortX},
        BadInputCase{.name = "InfinityWordIsAPlaceholder",
                     .population = replaceAll(kShortX, "8 - 3", "8 Infinity 3"),
                     .control = kControl,
                     .referencePopulation = kShortX},
        BadInputCase{.name = "MostLinesARunCounts",
                     .population = kPopulation + repeated("- - - -\n", 32767 - 9),
                     .control = kControl},
        // A population pass of linear equating on a scale below zero: the unrounded scores are
        // the equated ones less 100, the rounded ones those rounded and kept within the scale.
        BadInputCase{.name = "NegativeScaleScores",
                     .population = kNegativeScale,
                     .control = controlWith("Replications 0\nSmooth Linear\nScale -100 -94 1\n"),
                     .check =
                         [](const std::string& report, const std::string&) {
                           // Replications 0 makes a population pass, whose table has one row per
                           // score point (9 here) of four numbers each.
                           const auto rows = populationRows(report);
                           ASSERT_EQ(rows.size(), 9u) << report;
                           for (const auto& row : rows) {
                             ASSERT_EQ(row.size(), 4u);
                             EXPECT_NEAR(row[2], row[1] - 100.0, 2e-8);
                             const double rounded =
                                 row[2] >= -94.0 ? -94.0 : row[2] > -100.0 ? std::floor(row[2] + 0.5) : -100.0;
                             EXPECT_EQ(row[3], rounded);
                           }
                           // The scale line echoes the control's values with six decimals.
                           EXPECT_NE(report.find("Scale min, max, inc:\t-100.000000\t-94.000000\t1.000000\n"),
                                     std::string::npos);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every count row of a replicated report adds up to the replications.
void expectCountRowsAddUpTo(const std::string& report, int replications) {
  // The count table begins after the blank line that follows the Mean line; each of its lines is a
  // score followed by its counts.
  const std::size_t table = report.find("\n\n", report.find("\nMean\t")) + 2;
  std::istringstream in(report.substr(table));
  int rows = 0;
  for (std::string line; std::getline(in, line); ++rows) {
    std::istringstream cells(line);
    int score = 0;
    int count = 0;
    int sum = 0;
    // The first number is the score, and it is left out of the sum.
    cells >> score;
    while (cells >> count) sum += count;
    EXPECT_EQ(sum, replications) << line;
  }
  // Without this, a report with no count table at all would pass.
  EXPECT_GT(rows, 0);
}

// Limits for control files. An Input line of 10000 characters (6 plus 9994) ends in the input-file
// message. Column 65540 lies past 16 bits. Seeds 2147483647 and -2147483647 are refused even
// though they fit in 32 bits, while -2147483648 is taken. Comments and repeated settings, 5000 of
// each, are read through, and a setting's last value is the one used, so the report matches
// kControl's.
INSTANTIATE_TEST_SUITE_P(
    ControlFiles, BadInput,
    ::testing::Values(
        BadInputCase{.name = "EmptyFile", .population = kPopulation, .control = "",
                     .message = "Please choose input and output files."},
        BadInputCase{.name = "BinaryBytes", .population = kPopulation, .control = kBinary,
                     .message = "Error format of control file."},
        BadInputCase{.name = "LineOf10000Characters", .population = kPopulation,
                     .control = "Input " + std::string(9994, 'x') + "\n" + kControl,
                     .message = "Error when reading input file."},
        // The part of a long line past the reader's limit is read as a line of its own.
        BadInputCase{.name = "CommentOf10000Characters", .population = kPopulation,
                     .control = "#" + std::string(9999, 'x') + "\n" + kControl,
                     .message = "Error format of control file."},
        BadInputCase{.name = "ColumnBeyondSixteenBits", .population = kPopulation,
                     .control = controlWith("Columns 2 3 65540\n"), .message = kInputFileError},
        BadInputCase{.name = "NegativeColumn", .population = kPopulation, .control = controlWith("Columns -2 3 4\n"),
                     .message = kInputFileError},
        BadInputCase{.name = "PresmoothingParameterNotANumber", .population = kPopulation,
                     .control = controlWith("Smooth Pre\nParameter nan\n"),
                     .message = "Invalid parameter for smoothing."},
        BadInputCase{.name = "PostsmoothingParameterInfinite", .population = kPopulation,
                     .control = controlWith("Smooth Post\nParameter -inf\n"),
                     .message = "Invalid parameter for smoothing."},
        BadInputCase{.name = "ScaleNotANumber", .population = kPopulation, .control = controlWith("Scale nan 16 1\n"),
                     .message = kInvalidScaleError},
        BadInputCase{.name = "ScaleBeyondDoubles", .population = kPopulation,
                     .control = controlWith("Scale 1 1e999 1\n"), .message = kInvalidScaleError},
        BadInputCase{.name = "ReplicationsNotANumber", .population = kPopulation,
                     .control = controlWith("Replications nan\n"), .message = "Error when reading replication."},
        BadInputCase{.name = "SeedOfTheModulus", .population = kPopulation, .control = controlWith("Seed 2147483647\n"),
                     .message = kInvalidSeedError},
        BadInputCase{.name = "NegativeSeedOfTheModulus", .population = kPopulation,
                     .control = controlWith("Seed -2147483647\n"), .message = kInvalidSeedError},
        BadInputCase{.name = "CrlfLineEnds", .population = kPopulation, .control = replaceAll(kControl, "\n", "\r\n")},
        BadInputCase{.name = "NoLastLineEnd", .population = kPopulation,
                     .control = kControl.substr(0, kControl.size() - 1)},
        BadInputCase{.name = "ThousandsOfComments", .population = kPopulation,
                     .control = repeated("# a comment line\n", 5000) + kControl},
        BadInputCase{.name = "ThousandsOfSettingsTheLastWins", .population = kPopulation,
                     .control = repeated("Seed 5\nReplications 7\n", 5000) + kControl},
        // The most negative seed has no absolute value in 32 bits and is taken as it is; a seed
        // below it stops at it.
        BadInputCase{.name = "MostNegativeSeed", .population = kPopulation,
                     .control = controlWith("Seed -2147483648\n"),
                     .referenceControl = controlWith("Seed -2147483649\n"),
                     .check =
                         [](const std::string& report, const std::string& reference) {
                           // Besides matching the reference, the report must show the seed
                           // actually used, and each count row must add up to kControl's 20
                           // replications.
                           EXPECT_EQ(report, reference);
                           EXPECT_NE(report.find("\nSeed:\t-2147483648\n"), std::string::npos);
                           expectCountRowsAddUpTo(report, 20);
                         }},
        BadInputCase{.name = "NegativeReplicationsArePopulationPass", .population = kPopulation,
                     .control = controlWith("Replications -5\n"),
                     .referenceControl = controlWith("Replications 0\n"),
                     .check =
                         [](const std::string& report, const std::string& reference) {
                           // A negative count runs the same population pass as 0; only the echoed
                           // count differs.
                           EXPECT_EQ(report, replaceAll(reference, "Number of replications:\t0\n",
                                                        "Number of replications:\t-5\n"));
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
