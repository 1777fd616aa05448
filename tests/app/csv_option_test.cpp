// The runner's CSV tables read back and held against the report's columns, the options' usage
// errors, and the help text against the manual page printed from the same table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/runner_fixture.h"
#include "engine/equating/analytic_errors.h"
#include "engine/design/population_input.h"

namespace {

namespace fs = std::filesystem;
using varrow::testutil::Outcome;
using varrow::testutil::RunnerFolder;

// Collects the fields between separators; getline gives no empty field after a trailing separator,
// so one is added back. For example, "a,b," gives "a", "b", "" and "a,,b" gives "a", "", "b",
// while an empty text gives no fields at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The lines of a file without their ends (CR LF or LF).
std::vector<std::string> lines(const std::string& text) {
  // A text ending in a newline leaves an empty last field, which is dropped, so "x\n" gives one
  // line and "x\n\n" gives "x" and "". The CR is then cut from each line, so CSV files written
  // with CR LF compare like the report.
  std::vector<std::string> out = split(text, '\n');
  if (!out.empty() && out.back().empty()) out.pop_back();
  for (std::string& line : out) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return out;
}

// The blocks of a report below its header, each a list of rows of tab-separated cells: the
// per-score rows, then (replicated runs) the "Mean" row and the distribution of conversions.
std::vector<std::vector<std::vector<std::string>>> reportBlocks(const std::string& report) {
  // Starts with one open block, so a report with no "Sample sizes" line still yields one empty
  // block.
  std::vector<std::vector<std::vector<std::string>>> blocks;
  const std::vector<std::string> all = lines(report);
  // The "Sample sizes" line and the line after it are skipped by the += 2 below; data rows start
  // after them.
  std::size_t at = 0;
  while (at < all.size() && all[at].rfind("Sample sizes", 0) != 0) ++at;
  blocks.emplace_back();
  for (at += 2; at < all.size(); ++at) {
    // Each blank line and each "Mean" row opens a new block, and later rows join it until the next
    // blank line. A blank line directly before a "Mean" row would therefore leave an empty block,
    // and the replicated test counts exactly three.
    if (all[at].empty()) {
      blocks.emplace_back();
    } else if (all[at].rfind("Mean\t", 0) == 0) {
      blocks.emplace_back();
      blocks.back().push_back(split(all[at], '\t'));
    } else {
      blocks.back().push_back(split(all[at], '\t'));
    }
  }
  return blocks;
}

// A CSV cell as the report prints its numbers.
std::string asReported(const std::string& cell) {
  // The CSV cell is parsed and printed again with eight decimals, so "0.5" becomes "0.50000000".
  // This lets a CSV cell with more digits match the report's printed cell.
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.8f", std::stod(cell));
  return printed;
}

class CsvOption : public ::testing::Test {
 protected:
  // Each test gets a fresh folder holding only the population file before it writes its control
  // file.
  void SetUp() override {
    folder_.write("pop.txt", varrow::testutil::kPopulation);
  }

  // Writes a control file for the given Smooth method, with a fixed parameter, seed and 1..16
  // scale. Replications 0 gives the population pass only, as PopulationPassWritesTheColumnsItHas
  // uses.
  std::string study(const std::string& method, int replications) const {
    return folder_.write("run.ctl", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth " + method +
                                        "\nParameter 0.3\nReplications " + std::to_string(replications) +
                                        "\nSeed 1234\nScale 1 16 1\n");
  }

  RunnerFolder folder_;
};

struct ReplicatedCase {
  const char* name;
  const char* method;
  bool analytic;  // the method has analytic standard errors, which hold at every score
};

class CsvOfReplicatedRun : public CsvOption, public ::testing::WithParamInterface<ReplicatedCase> {};

TEST_P(CsvOfReplicatedRun, HoldsTheReportsNumbersAndLeavesTheReportAlone) {
  const std::string control = study(GetParam().method, 200);
  // A run without tables gives the reference report, so the run below can be checked against it
  // byte for byte.
  ASSERT_EQ(folder_.run("run.ctl").status, 0);
  const std::string plainReport = folder_.read("report.txt");
  const Outcome o = folder_.run("--csv scores.csv --conversions-csv conversions.csv run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  const std::string report = folder_.read("report.txt");
  EXPECT_EQ(report, plainReport) << "the tables must not change a byte of the report";

  // The three blocks are the per-score rows, the block that starts with "Mean", and the counts of
  // conversions.
  const auto blocks = reportBlocks(report);
  ASSERT_EQ(blocks.size(), 3u);
  const auto& rows = blocks[0];
  const std::vector<std::string> csv = lines(folder_.read("scores.csv"));
  // One header line, then one line per score row of the report.
  ASSERT_EQ(csv.size(), rows.size() + 1);
  const std::vector<std::string> header = split(csv[0], ',');
  ASSERT_EQ(header.size(), 19u);
  EXPECT_EQ(csv[0],
            "score,weight,population_equated,mean_equated,se_equated,bias_equated,rmse_equated,"
            "population_unrounded,mean_unrounded,se_unrounded,bias_unrounded,rmse_unrounded,"
            "population_rounded,mean_rounded,se_rounded,bias_rounded,rmse_rounded,"
            "se_analytic_equated,se_analytic_unrounded");
  // Report columns after the score: se of equated, unrounded, rounded; then their means.
  const std::pair<const char*, std::size_t> reported[] = {{"se_equated", 1},   {"se_unrounded", 2},
                                                          {"se_rounded", 3},   {"mean_equated", 4},
                                                          {"mean_unrounded", 5}, {"mean_rounded", 6}};
  // The weights of all scores must sum to 1 within 1e-12.
  double weightSum = 0.0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> cells = split(csv[i + 1], ',');
    ASSERT_EQ(cells.size(), header.size()) << csv[i + 1];
    EXPECT_EQ(cells[0], rows[i][0]);
    weightSum += std::stod(cells[1]);
    for (const auto& [name, column] : reported) {
      // Columns are found by header name, so this loop depends only on the names in the header,
      // not on their positions.
      const std::size_t at = static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
      EXPECT_EQ(asReported(cells[at]), rows[i][column]) << name << " of score " << i;
    }
    // The first 17 columns are filled for every score; the two analytic columns are filled for
    // every score or for none, as the case says.
    for (std::size_t c = 0; c < 17; ++c) EXPECT_FALSE(cells[c].empty()) << header[c] << " of score " << i;
    for (std::size_t c = 17; c < 19; ++c)
      EXPECT_EQ(cells[c].empty(), !GetParam().analytic) << header[c] << " of score " << i;
  }
  EXPECT_NEAR(weightSum, 1.0, 1e-12);

  // The long table holds the report's block of counts cell by cell, the scale running 1..16.
  const auto& counts = blocks[2];
  const std::vector<std::string> conversions = lines(folder_.read("conversions.csv"));
  ASSERT_EQ(conversions.front(), "score,scale_score,count");
  // One row per score and per scale point; the 1..16 step 1 scale gives 16 points per score.
  ASSERT_EQ(conversions.size(), 1 + counts.size() * 16);
  for (std::size_t k = 1; k < conversions.size(); ++k) {
    const std::vector<std::string> cells = split(conversions[k], ',');
    ASSERT_EQ(cells.size(), 3u);
    // Rows run score-major. For example, k = 18 gives score 1 and point 1, so scale_score is 2 and
    // the count is counts[1][2]; column 0 of each counts row holds the score, hence point + 1.
    const std::size_t score = (k - 1) / 16;
    const std::size_t point = (k - 1) % 16;
    EXPECT_EQ(cells[0], std::to_string(score));
    EXPECT_EQ(cells[1], std::to_string(point + 1));
    EXPECT_EQ(cells[2], counts[score][point + 1]) << conversions[k];
  }
}

// One method without analytic errors and one with them, so both the empty and the filled analytic
// cells are tested.
INSTANTIATE_TEST_SUITE_P(Methods, CsvOfReplicatedRun,
                         ::testing::Values(ReplicatedCase{"Postsmoothing", "Post", false},
                                           ReplicatedCase{"Linear", "Linear", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsvOption, PopulationPassWritesTheColumnsItHas) {
  // No replications: the table has only the population's columns, and the conversions table has no
  // rows.
  study("Post", 0);
  const Outcome o = folder_.run("--csv=scores.csv --conversions-csv=conversions.csv run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = reportBlocks(folder_.read("report.txt"))[0];
  const std::vector<std::string> csv = lines(folder_.read("scores.csv"));
  ASSERT_EQ(csv.size(), rows.size() + 1);
  EXPECT_EQ(csv[0],
            "score,weight,population_equated,population_unrounded,population_rounded,se_analytic_equated,"
            "se_analytic_unrounded");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> cells = split(csv[i + 1], ',');
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[0], rows[i][0]);
    // CSV columns 2..4 match report columns 1..3, the population's equated, unrounded and rounded
    // values.
    for (std::size_t c = 2; c < 5; ++c) EXPECT_EQ(asReported(cells[c]), rows[i][c - 1]) << "score " << i;
    EXPECT_EQ(cells[5], "") << "postsmoothing has no analytic error";
    EXPECT_EQ(cells[6], "");
  }
  // The header alone, ended by CR LF, with no data rows.
  EXPECT_EQ(folder_.read("conversions.csv"), "score,scale_score,count\r\n");
}

// Unsmoothed equipercentile equating at samples of 20000, where the formula holds in the middle of
// the forms but not in their tails: the cells hold the population's analytic errors at the
// run's sizes, to the last digit, and are empty exactly where the formula does not hold.
TEST_F(CsvOption, AnalyticCellsAreEmptyExactlyWhereTheFormulaDoesNotHold) {
  study("None", 20);
  // The sample sizes given here replace the run's own in the analytic formula, so the expected
  // values below are computed at 20000 and 20000.
  const Outcome o = folder_.run("--csv scores.csv --sample-sizes 20000 20000 run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  // The expected errors come from the engine called directly on the same population file and
  // columns, not from the runner.
  varrow::PopulationInput input;
  ASSERT_GT(varrow::readPopulationFile(folder_.path("pop.txt"), {2, 3, 4}, input), 0);
  varrow::Population population;
  ASSERT_TRUE(varrow::preparePopulation(input, true, population).ok());
  varrow::AnalyticErrors expected;
  ASSERT_TRUE(
      varrow::analyticErrors(population, varrow::Candidate(varrow::kUnsmoothed), {}, 20000.0, 20000.0, expected).ok());
  const std::vector<std::string> csv = lines(folder_.read("scores.csv"));
  ASSERT_EQ(csv.size(), expected.raw.size() + 1);
  int shown = 0;
  for (std::size_t i = 0; i < expected.raw.size(); ++i) {
    const std::vector<std::string> cells = split(csv[i + 1], ',');
    ASSERT_EQ(cells.size(), 19u);
    // Both analytic cells must be empty where the formula does not hold; their joined text is
    // empty only when both are.
    if (expected.holds[i] == 0) {
      EXPECT_EQ(cells[17] + cells[18], "") << "score " << i;
      continue;
    }
    ++shown;
    // Exact equality after parsing: the CSV must print enough digits for the value to read back
    // unchanged.
    EXPECT_EQ(std::stod(cells[17]), expected.raw[i]) << "score " << i;
    EXPECT_EQ(std::stod(cells[18]), expected.unrounded[i]) << "score " << i;
  }
  // At least one score shows values and at least one is empty, so both branches above ran.
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, static_cast<int>(expected.raw.size()));
}

TEST_F(CsvOption, DashWritesTheTableToStandardOutput) {
  study("Mean", 20);
  // "-" sends the table to standard output, while the report still goes to its file.
  const Outcome o = folder_.run("--csv - run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind("score,weight,", 0), 0u);
  EXPECT_EQ(folder_.read("report.txt").rfind("Varrow 2.0\n", 0), 0u);
}

TEST_F(CsvOption, AFailedCsvWriteExitsWithOneNamesTheFileAndWritesNoReport) {
  study("Linear", 20);
  // The folder path does not exist, so opening the CSV fails before anything is renamed into
  // place.
  const Outcome o = folder_.run("--csv no/such/folder/scores.csv run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "varrow-run: --csv no/such/folder/scores.csv: Error when opening output file: No such file or directory.\n");
  EXPECT_FALSE(fs::exists(folder_.path("report.txt"))) << "the report is renamed into place only with the tables";
}

TEST_F(CsvOption, AFailedRunLeavesAnExistingCsvAlone) {
  // The missing input file fails the run, and the test then checks that the existing CSV was not
  // replaced.
  folder_.write("run.ctl", "Input missing.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\n"
                           "Replications 10\nSeed 1234\nScale 1 16 1\n");
  folder_.write("scores.csv", "old");
  const Outcome o = folder_.run("--csv scores.csv run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(folder_.read("scores.csv"), "old");
}

TEST_F(CsvOption, MissingPathsAreUsageErrors) {
  study("Linear", 20);
  // Each form leaves --csv or --conversions-csv without a usable path: at the end, after "=", or
  // empty.
  for (const char* args : {"run.ctl --csv", "--csv= run.ctl", "--conversions-csv", "--conversions-csv= run.ctl",
                           "--csv '' run.ctl"}) {
    const Outcome o = folder_.run(args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find("needs a path"), std::string::npos) << args << ": " << o.err;
    EXPECT_NE(o.err.find("Usage: varrow-run"), std::string::npos) << args;
  }
  // No report appears, because usage errors stop the run before anything is written.
  EXPECT_FALSE(fs::exists(folder_.path("report.txt")));
}

// ---- help and manual page --------------------------------------------------------------------

struct OptionLine {
  std::string head;  // "--output PATH"
  std::string text;  // the description on one line
  // The defaulted == lets EXPECT_EQ compare whole lists, and operator<< below prints a differing
  // entry.
  bool operator==(const OptionLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OptionLine& o) { return out << o.head << " | " << o.text; }

// "  --flag ARG   text" lines, and the lines indented below them that continue the text.
std::vector<OptionLine> helpOptions(const std::string& help) {
  std::vector<OptionLine> options;
  for (const std::string& line : lines(help)) {
    if (line.rfind("  --", 0) == 0) {
      const std::size_t gap = line.find("  ", 2);
      const std::size_t text = line.find_first_not_of(' ', gap);
      options.push_back({line.substr(2, gap - 2), line.substr(text)});
    } else if (!options.empty() && line.rfind("      ", 0) == 0) {
      options.back().text += ' ';
      options.back().text += line.substr(line.find_first_not_of(' '));
    } else if (!options.empty()) {
      break;
    }
  }
  return options;
}

// Turns the page's escapes into plain text: \- becomes '-', \e becomes a backslash, and \f with
// its next character is dropped. Any other escape loses both characters, and a lone final
// backslash is kept. For example, "\fB\-\-csv\fR" becomes "--csv".
std::string unroff(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == '-') out += '-';
    if (next == 'e') out += '\\';
    if (next == 'f') ++i;  // a font change
  }
  return out;
}

// ".TP", then ".B flag [\fIARG\fR]", then the text.
std::vector<OptionLine> manOptions(const std::string& page) {
  std::vector<OptionLine> options;
  const std::vector<std::string> all = lines(page);
  // i + 2 < size guarantees the text line after ".B" exists; only a ".TP" directly followed by ".B
  // " counts as an option.
  for (std::size_t i = 0; i + 2 < all.size(); ++i) {
    if (all[i] != ".TP" || all[i + 1].rfind(".B ", 0) != 0) continue;
    options.push_back({unroff(all[i + 1].substr(3)), unroff(all[i + 2])});
  }
  return options;
}

TEST(RunnerHelp, ManualPageCarriesTheHelpsOptionLines) {
  const RunnerFolder folder;
  const Outcome help = folder.run("--help");
  ASSERT_EQ(help.status, 0);
  const std::vector<OptionLine> fromHelp = helpOptions(help.out);
  // The help must list at least five options, and its second must be --csv with a PATH argument;
  // its text is not checked here.
  ASSERT_GE(fromHelp.size(), 5u) << help.out;
  EXPECT_EQ(fromHelp[1], (OptionLine{"--csv PATH", fromHelp[1].text}));

  // The page the build installs, and the one the runner prints now.
  const std::string installed = RunnerFolder::slurp((fs::path(VARROW_RUNNER).parent_path() / "varrow-run.1").string());
  const Outcome printed = folder.run("--man");
  ASSERT_EQ(printed.status, 0);
  EXPECT_EQ(installed, printed.out);
  // The options must match the help's in order, head and joined text alike.
  EXPECT_EQ(manOptions(installed), fromHelp);
  EXPECT_EQ(help.out.find("--man"), std::string::npos) << "the build's own switch stays out of the help";
}

}  // namespace
