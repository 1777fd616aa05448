// varrow-run compare as a user calls it: the summary and CSV it writes, what they share with
// single runs, failing candidates, and the usage errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner_fixture.h"

namespace {

using varrow::testutil::Outcome;
using varrow::testutil::RunnerFolder;

// Splits text at every separator and keeps empty fields. std::getline drops a field that would
// follow a trailing separator, so the next step adds it back. For example, "a,,b," gives "a", "",
// "b", "". Empty text gives no cells at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(text);
  while (std::getline(in, cell, separator)) cells.push_back(cell);
  // Without this, a CSV row ending in an empty cell, such as braun-holland's ",,", would come back
  // one cell short and fail the column-count check.
  if (!text.empty() && text.back() == separator) cells.emplace_back();
  return cells;
}

// The lines of a text whose last line ends with a line feed.
std::vector<std::string> lines(const std::string& text) {
  // The final line feed leaves one empty string at the end, which is dropped here. Blank lines
  // inside the text stay as empty strings, and summaryRows relies on them to find where the table
  // ends.
  std::vector<std::string> all = split(text, '\n');
  if (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

// The CSV as rows of named cells.
std::vector<std::map<std::string, std::string>> readCsv(const std::string& text) {
  // The first line gives the column names, and each later line becomes a map from name to cell. A
  // row with the wrong number of cells fails an EXPECT but is still kept, filled only as far as
  // both lists reach.
  const std::vector<std::string> all = lines(text);
  std::vector<std::map<std::string, std::string>> rows;
  if (all.empty()) return rows;
  const std::vector<std::string> names = split(all.front(), ',');
  for (std::size_t l = 1; l < all.size(); ++l) {
    const std::vector<std::string> cells = split(all[l], ',');
    EXPECT_EQ(cells.size(), names.size()) << all[l];
    auto& row = rows.emplace_back();
    // The loop is bounded by both sizes, so a short or long row never indexes past either vector.
    for (std::size_t c = 0; c < names.size() && c < cells.size(); ++c) row[names[c]] = cells[c];
  }
  return rows;
}

// The summary's table: its rows of named cells, from the header row to the empty line after it.
std::vector<std::map<std::string, std::string>> summaryRows(const std::string& summary) {
  // Finds the header row by its "method\t" prefix. If no such row exists, the result is empty
  // rather than an error.
  const std::vector<std::string> all = lines(summary);
  std::size_t at = 0;
  while (at < all.size() && !all[at].starts_with("method\t")) ++at;
  std::vector<std::map<std::string, std::string>> rows;
  if (at == all.size()) return rows;
  const std::vector<std::string> names = split(all[at], '\t');
  // Reading stops at the first empty line. Anything after the table, such as the "Best two" line
  // or the ratio table, is never parsed as rows.
  for (++at; at < all.size() && !all[at].empty(); ++at) {
    const std::vector<std::string> cells = split(all[at], '\t');
    EXPECT_EQ(cells.size(), names.size()) << all[at];
    auto& row = rows.emplace_back();
    for (std::size_t c = 0; c < names.size() && c < cells.size(); ++c) row[names[c]] = cells[c];
  }
  return rows;
}

// The summary's candidates in order, each as "method:parameter ".
std::string summaryCandidates(const std::string& summary) {
  std::string candidates;
  // A candidate without a parameter prints with an empty one, so "none" becomes "none: ". row.at
  // throws if the summary lacks either column.
  for (const auto& row : summaryRows(summary)) candidates += row.at("method") + ":" + row.at("parameter") + " ";
  return candidates;
}

// Reprints a CSV cell with eight decimals so it can be compared text-for-text with the report's
// cells. std::stod throws on an empty cell, so this only suits candidates with numbers.
std::string printed8(const std::string& cell) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.8f", std::stod(cell));
  return buffer;
}

class CompareCommandTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts with pop.txt and tiny.txt in a fresh folder.
  void SetUp() override {
    folder_.write("pop.txt", varrow::testutil::kPopulation);
    // X draws two examinees from two scores: in about half the replications both share a score,
    // and linear equating has no spread to work with.
    folder_.write("tiny.txt", "0 1 3 1\n1 1 3 2\n2 0 3 3\n3 0 3 4\n");
  }

  // Overwrites run.ctl on each call with the given smoothing method, parameter, replication count
  // and input file, and returns whatever the folder's write returns. Columns, seed and score scale
  // are fixed, so two calls with equal arguments describe the same study.
  std::string study(const std::string& method, const std::string& parameter, int replications,
                    const std::string& input = "pop.txt") const {
    return folder_.write("run.ctl", "Input " + input + "\nOutput report.txt\nColumns 2 3 4\nSmooth " + method +
                                        "\nParameter " + parameter + "\nReplications " +
                                        std::to_string(replications) + "\nSeed 1234\nScale 1 16 1\n");
  }

  RunnerFolder folder_;
};

// One parameter set: name becomes the test-name suffix, controlWord and parameter fill the control
// file's Smooth and Parameter lines, and candidate is the same method in compare's --method form.
struct SameDrawsCase {
  const char* name;
  const char* controlWord;
  const char* parameter;
  const char* candidate;
};

class CompareSameDraws : public CompareCommandTest, public ::testing::WithParamInterface<SameDrawsCase> {};

// Every printed mean and SD of a single run, whatever else the comparison runs beside the candidate.
TEST_P(CompareSameDraws, CsvDigitsMatchTheSingleRunReport) {
  const SameDrawsCase& c = GetParam();
  // 300 replications for the single run, which the comparison must reproduce digit for digit.
  const std::string ctl = study(c.controlWord, c.parameter, 300);
  ASSERT_EQ(folder_.run("run.ctl").status, 0);
  const std::vector<std::string> report = lines(folder_.read("report.txt"));

  // The candidate is run between two other candidates. This checks that its draws do not shift
  // with whatever else runs beside it.
  const Outcome o = folder_.run(std::string("compare --method post:0.05,0.5 --method ") + c.candidate +
                                " --method pre:2 --csv cmp.csv --output summary.txt run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::map<std::string, std::string>> rows;
  const std::string candidate = c.candidate;
  // "post:0.2" gives word "post" and parameter "0.2"; "none" has no colon, so its parameter is
  // empty, matching the CSV's empty parameter cell.
  const std::string word = candidate.substr(0, candidate.find(':'));
  const std::string parameter = candidate.find(':') == std::string::npos ? "" : candidate.substr(candidate.find(':') + 1);
  for (const auto& row : readCsv(folder_.read("cmp.csv"))) {
    if (row.at("method") == word && row.at("parameter") == parameter) rows.push_back(row);
  }
  // Nine rows, one per score point of these forms.
  ASSERT_EQ(rows.size(), 9u);

  // Finds the report's "Sample sizes" line, then skips it and the line after it to land on the
  // first score row.
  std::size_t first = 0;
  while (first < report.size() && !report[first].starts_with("Sample sizes")) ++first;
  first += 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> cells = split(report[first + i], '\t');
    // Each score row has seven cells: the score, the three SEs, then the three means, compared
    // below in that order.
    ASSERT_EQ(cells.size(), 7u);
    const auto& row = rows[i];
    EXPECT_EQ(row.at("score"), cells[0]);
    EXPECT_EQ(printed8(row.at("se")), cells[1]) << "score " << i;
    EXPECT_EQ(printed8(row.at("se_unrounded")), cells[2]) << "score " << i;
    EXPECT_EQ(printed8(row.at("se_rounded")), cells[3]) << "score " << i;
    EXPECT_EQ(printed8(row.at("mean")), cells[4]) << "score " << i;
    EXPECT_EQ(printed8(row.at("mean_unrounded")), cells[5]) << "score " << i;
    EXPECT_EQ(printed8(row.at("mean_rounded")), cells[6]) << "score " << i;
  }
}

// The name lambda turns each case's name into the test's suffix, such as
// CompareSameDraws/Unsmoothed.
INSTANTIATE_TEST_SUITE_P(EveryMethod, CompareSameDraws,
                         ::testing::Values(SameDrawsCase{"Post", "Post", "0.2", "post:0.2"},
                                           SameDrawsCase{"Pre", "Pre", "3", "pre:3"},
                                           SameDrawsCase{"Unsmoothed", "None", "0", "none"},
                                           SameDrawsCase{"Linear", "Linear", "0", "linear"},
                                           SameDrawsCase{"Mean", "Mean", "0", "mean"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header repeats a report's settings lines; the table has one row per candidate in the order
// asked for, and exactly the row of the smallest weighted RMSE is marked.
TEST_F(CompareCommandTest, SummaryHasTheReportHeaderAndMarksTheBestCandidate) {
  study("Post", "0.2", 200);
  ASSERT_EQ(folder_.run("run.ctl").status, 0);
  const Outcome o = folder_.run("compare --method post:0.2,1 --method mean --method identity run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;

  const std::vector<std::string> summary = lines(o.out);
  std::map<std::string, std::string> reportLines;
  // Keys each report line by its text up to the first tab, so a summary line can be matched to the
  // report line with the same label. A later line with the same key replaces an earlier one.
  for (const std::string& line : lines(folder_.read("report.txt"))) reportLines[line.substr(0, line.find('\t'))] = line;
  ASSERT_GE(summary.size(), 10u);
  EXPECT_EQ(summary[0], lines(folder_.read("report.txt"))[0]);
  EXPECT_EQ(summary[1], "");
  for (std::size_t l = 2; l <= 7; ++l) EXPECT_EQ(summary[l], reportLines[summary[l].substr(0, summary[l].find('\t'))]);
  // With no --criterion given, the criterion line reads none.
  EXPECT_EQ(summary[8], "Criterion:\tnone");
  EXPECT_EQ(summary[9], "");
  EXPECT_EQ(summary[10],
            "method\tparameter\trms_se_equated\tbias_equated\tbias_noise_equated\trmse_equated\trms_se_unrounded\t"
            "bias_unrounded\tbias_noise_unrounded\trmse_unrounded\tmax_se_equated\tmax_se_unrounded\tbest\t"
            "beats_identity\tfailed_replications\tmessage");

  const auto rows = summaryRows(o.out);
  ASSERT_EQ(rows.size(), 4u);
  // "post:0.2,1" expands into two rows in list order, ahead of mean and identity.
  const char* expected[4][2] = {{"post", "0.2"}, {"post", "1"}, {"mean", ""}, {"identity", ""}};
  std::size_t best = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].at("method"), expected[k][0]);
    EXPECT_EQ(rows[k].at("parameter"), expected[k][1]);
    EXPECT_EQ(rows[k].at("failed_replications"), "0");
    // A strict less-than means that on a tie the earlier row stays best.
    if (std::stod(rows[k].at("rmse_equated")) < std::stod(rows[best].at("rmse_equated"))) best = k;
  }
  // Exactly the best row carries "*"; every other row's best cell is empty.
  for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].at("best"), k == best ? "*" : "") << k;
  // The identity never beats itself; its SE is zero and its RMSE is its bias.
  EXPECT_EQ(rows[3].at("beats_identity"), "no");
  // The identity's SE prints as zero with eight decimals.
  EXPECT_EQ(rows[3].at("rms_se_equated"), "0.00000000");
  EXPECT_EQ(rows[3].at("rmse_equated"), rows[3].at("bias_equated"));
  EXPECT_NE(o.out.find("\nBest two within Monte-Carlo error:\t"), std::string::npos);
}

// At chosen sample sizes the comparison draws what a single run at those sizes draws: the same
// header line and, per score, the same printed means and SEs; and they are not the totals' SEs.
TEST_F(CompareCommandTest, SampleSizesAreThoseOfASingleRunAtTheSameSizes) {
  study("Linear", "0", 200);
  ASSERT_EQ(folder_.run("run.ctl").status, 0);
  // The report at the population's totals, kept to compare SEs against the run at sizes 30 and 20.
  const std::vector<std::string> atTotals = lines(folder_.read("report.txt"));
  ASSERT_EQ(folder_.run("--sample-sizes 30 20 run.ctl").status, 0);
  const std::vector<std::string> report = lines(folder_.read("report.txt"));
  const Outcome o = folder_.run("compare --sample-sizes 30 20 --method linear --method none --csv cmp.csv run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\nSample sizes (new, old):\t30.000000\t20.000000\n"), std::string::npos) << o.out;

  std::size_t first = 0;
  while (first < report.size() && !report[first].starts_with("Sample sizes")) ++first;
  ASSERT_LT(first, report.size());
  EXPECT_EQ(report[first], "Sample sizes (new, old):\t30.000000\t20.000000");
  first += 2;
  std::size_t i = 0;
  for (const auto& row : readCsv(folder_.read("cmp.csv"))) {
    // Only linear's rows are checked. i counts them and indexes the matching report row.
    if (row.at("method") != "linear") continue;
    const std::vector<std::string> cells = split(report[first + i], '\t');
    const std::vector<std::string> totals = split(atTotals[first + i], '\t');
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(printed8(row.at("se")), cells[1]) << "score " << i;
    EXPECT_EQ(printed8(row.at("mean")), cells[4]) << "score " << i;
    // Smaller samples are expected to give a larger SE at every score. This shows the comparison
    // really drew at 30 and 20 and not at the totals.
    EXPECT_GT(std::stod(cells[1]), std::stod(totals[1])) << "score " << i;
    ++i;
  }
  // Nine score rows, one per score point.
  EXPECT_EQ(i, 9u);
}

// "post:0.2" beside "post:0.20": one candidate, and a note says so.
TEST_F(CompareCommandTest, DuplicateCandidatesAreMergedWithANote) {
  study("Post", "0.2", 20);
  // "0.2" appears twice in one list and again as "0.20". All three are read as one value, so the
  // note counts three mentions.
  const Outcome o = folder_.run("compare --method post:0.2,0.2 --method post:0.20 --method none run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  // The merged candidate keeps its first spelling "0.2", and "none" prints with an empty
  // parameter.
  EXPECT_EQ(summaryCandidates(o.out), "post:0.2 none: ");
  EXPECT_EQ(o.err, "varrow-run compare: note: post:0.2 is given 3 times; it is run once\n");
}

TEST_F(CompareCommandTest, WithoutMethodsComparesTheDefaultCandidates) {
  // Twenty replications suffice, since only the list of candidates is checked.
  study("Post", "0.2", 20);
  const Outcome o = folder_.run("compare run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  // Degree 8 would saturate these forms of nine score points, so the defaults leave it out.
  EXPECT_EQ(summaryCandidates(o.out),
            "post:0.05 post:0.1 post:0.2 post:0.3 post:0.5 post:0.75 post:1 pre:2 pre:3 pre:4 pre:5 pre:6 pre:7 "
            "none: linear: mean: identity: ");
}

// A candidate that cannot equate some samples is reported with its count and message and no numbers;
// the candidate beside it is reported in full, in the summary and in the CSV.
TEST_F(CompareCommandTest, FailingCandidateIsMarkedAndTheOthersAreReported) {
  study("Mean", "0", 60, "tiny.txt");
  // Mean succeeds where linear fails: it needs no spread in the two drawn scores.
  const Outcome o = folder_.run("compare --method linear --method mean --csv cmp.csv run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = summaryRows(o.out);
  ASSERT_EQ(rows.size(), 2u);
  const int failures = std::stoi(rows[0].at("failed_replications"));
  // Roughly half of 60 replications are expected to fail. The bounds are wide so the random draws
  // cannot make the test flaky.
  EXPECT_GT(failures, 10);
  EXPECT_LT(failures, 50);
  EXPECT_EQ(rows[0].at("message"), "Error when calculating equating function.");
  // A candidate with failed replications has blank numeric, best and beats_identity cells.
  for (const char* column : {"rms_se_equated", "bias_noise_equated", "rmse_equated", "max_se_unrounded", "best", "beats_identity"})
    EXPECT_EQ(rows[0].at(column), "") << column;
  EXPECT_EQ(rows[1].at("failed_replications"), "0");
  EXPECT_EQ(rows[1].at("best"), "*");
  EXPECT_GT(std::stod(rows[1].at("rms_se_equated")), 0.0);

  const auto csv = readCsv(folder_.read("cmp.csv"));
  // Eight rows: four score rows for linear first, then four for mean.
  ASSERT_EQ(csv.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(csv[i].at("method"), "linear");
    EXPECT_EQ(csv[i].at("score"), std::to_string(i));
    // Linear's CSV rows keep their score but leave the numbers empty.
    EXPECT_EQ(csv[i].at("mean"), "");
    EXPECT_EQ(csv[i].at("rmse_rounded"), "");
    EXPECT_EQ(csv[i + 4].at("method"), "mean");
    EXPECT_NE(csv[i + 4].at("rmse_rounded"), "");
  }
}

struct UsageCase {
  const char* name;
  const char* args;
  // Only a substring is matched, so the wording around it may change.
  const char* message;  // a part of the first line of standard error
};

class CompareUsage : public CompareCommandTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CompareUsage, ExitsTwoNamingTheProblemAndWritesNothing) {
  study("Post", "0.2", 20);
  // A file already in place, to prove that a usage error does not overwrite it.
  folder_.write("summary.txt", "kept\n");
  const Outcome o = folder_.run(std::string("compare ") + GetParam().args);
  EXPECT_EQ(o.status, 2);
  const std::string first = o.err.substr(0, o.err.find('\n'));
  // Every usage message starts with the command's name.
  EXPECT_TRUE(first.starts_with("varrow-run compare: ")) << first;
  EXPECT_NE(first.find(GetParam().message), std::string::npos) << first;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(folder_.read("summary.txt"), "kept\n");
  // The CSV named in some cases must not even be created.
  EXPECT_FALSE(std::filesystem::exists(folder_.path("cmp.csv")));
}

// Each case gives the arguments after "compare" and a part of the expected first error line.
INSTANTIATE_TEST_SUITE_P(
    BadCandidatesAndOptions, CompareUsage,
    ::testing::Values(
        UsageCase{"UnknownMethod", "--method foo --output summary.txt run.ctl", "unknown method 'foo'"},
        UsageCase{"PostWithoutParameter", "--method post run.ctl", "method post needs smoothing parameters"},
        UsageCase{"PostWithEmptyParameter", "--method post: run.ctl", "method post needs smoothing parameters"},
        UsageCase{"PreWithoutDegree", "--method pre run.ctl", "method pre needs degrees"},
        UsageCase{"SmoothingAboveOne", "--method post:0.1,2 run.ctl", "smoothing parameter '2' of post"},
        UsageCase{"SmoothingNotANumber", "--method post:abc run.ctl", "smoothing parameter 'abc' of post"},
        UsageCase{"SmoothingNegative", "--method post:-0.1 run.ctl", "smoothing parameter '-0.1' of post"},
        UsageCase{"EmptyItemInList", "--method post:0.1,,0.2 run.ctl", "smoothing parameter '' of post"},
        UsageCase{"DegreeZero", "--method pre:0 run.ctl", "degree '0' of pre"},
        UsageCase{"DegreeFraction", "--method pre:2.5 run.ctl", "degree '2.5' of pre"},
        UsageCase{"ParameterOnNone", "--method none:1 run.ctl", "method none takes no parameter"},
        UsageCase{"ParameterOnIdentity", "--method identity:0 run.ctl", "method identity takes no parameter"},
        UsageCase{"UpperCaseWord", "--method Post:0.2 run.ctl", "unknown method 'Post'"},
        UsageCase{"MethodWithoutValue", "run.ctl --method", "--method needs a candidate"},
        UsageCase{"BadCriterion", "--criterion bar run.ctl", "--criterion: unknown method 'bar'"},
        UsageCase{"DegreeSaturatesTheForms", "--method none --method pre:2,8 run.ctl", "--method: pre:8: degree 8"},
        UsageCase{"CriterionDegreeSaturates", "--criterion pre:9 run.ctl", "--criterion pre:9: degree 9"},
        UsageCase{"TwoCriteria", "--criterion post:0.1,0.2 run.ctl", "--criterion takes one candidate"},
        UsageCase{"CriterionWithoutValue", "run.ctl --criterion", "--criterion needs a candidate"},
        UsageCase{"CsvWithoutPath", "run.ctl --csv", "--csv needs a path"},
        UsageCase{"CsvEmptyPath", "--csv= run.ctl", "--csv needs a path"},
        UsageCase{"OutputWithoutPath", "run.ctl --output", "--output needs a path"},
        UsageCase{"UnknownGenerator", "--generator mt19937 run.ctl", "--generator takes legacy or philox"},
        UsageCase{"GeneratorWithoutValue", "run.ctl --generator", "--generator needs legacy or philox"},
        UsageCase{"ThreadsNegative", "--threads -2 run.ctl", "--threads takes a whole number"},
        UsageCase{"UnknownOption", "--methods none run.ctl", "unknown option --methods"},
        UsageCase{"SampleSizeZero", "--sample-sizes 0 10 run.ctl", "--sample-sizes needs two whole numbers of at least 1"},
        UsageCase{"SampleSizeNegative", "--sample-sizes 10 -5 run.ctl", "--sample-sizes needs two whole numbers"},
        UsageCase{"SampleSizeFraction", "--sample-sizes 10.5 10 run.ctl", "--sample-sizes needs two whole numbers"},
        UsageCase{"SampleSizeTooLarge", "--sample-sizes 10 3000000000 run.ctl", "--sample-sizes needs two whole"},
        UsageCase{"SampleSizeGivenTwice", "--sample-sizes 10 10 --sample-sizes 5 5 run.ctl", "--sample-sizes"},
        UsageCase{"NoControlFile", "--method none --csv cmp.csv", "no control file given"},
        UsageCase{"TwoControlFiles", "--csv cmp.csv run.ctl run.ctl", "only one control file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure after the arguments were read leaves earlier files as they were and exits 1.
TEST_F(CompareCommandTest, RunFailuresExitOneAndLeaveFilesAlone) {
  folder_.write("summary.txt", "kept\n");
  folder_.write("cmp.csv", "kept csv\n");
  // The control file names an input that does not exist, so the run fails after the arguments were
  // accepted.
  study("Post", "0.2", 20, "missing.txt");
  Outcome o = folder_.run("compare --csv cmp.csv --output summary.txt run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error when opening the input file.\n");

  // Zero and one replication are both refused with the same message, since a comparison needs at
  // least two.
  for (const int replications : {0, 1}) {
    study("Post", "0.2", replications);
    o = folder_.run("compare --csv cmp.csv --output summary.txt run.ctl");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "A comparison needs at least 2 replications.\n");
  }

  // Every candidate fails: no table to write.
  study("Mean", "0", 60, "tiny.txt");
  // With linear as the only candidate on tiny.txt, some replications fail and no candidate is left
  // to tabulate.
  o = folder_.run("compare --method linear --csv cmp.csv --output summary.txt run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("No candidate equated every replication: linear ("), std::string::npos) << o.err;

  study("Post", "0.2", 20);
  // The CSV's folder does not exist. Opening it fails after the arguments are read, so the exit
  // status is 1, not the usage status 2.
  o = folder_.run("compare --csv no-such-folder/cmp.csv --output summary.txt run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "varrow-run compare: --csv no-such-folder/cmp.csv: Error when opening output file: No such file or "
            "directory.\n");

  EXPECT_EQ(folder_.read("summary.txt"), "kept\n");
  EXPECT_EQ(folder_.read("cmp.csv"), "kept csv\n");
  // No failed run created any file; the folder holds only what the tests wrote.
  EXPECT_EQ(folder_.entries(), (std::set<std::string>{"cmp.csv", "pop.txt", "run.ctl", "summary.txt", "tiny.txt"}));
}

// Without --csv the summary is what it always was; with it, the ratio table of bootstrap against
// analytic standard errors follows, one row per candidate, empty for the one without a formula.
TEST_F(CompareCommandTest, TheRatioTableComesWithTheCsv) {
  study("Post", "0.2", 100);
  const Outcome plain = folder_.run("compare --method post:0.3 --method mean run.ctl");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Without --csv, nothing about analytic SEs appears in the output.
  EXPECT_EQ(plain.out.find("analytic"), std::string::npos);
  const Outcome withCsv = folder_.run("compare --method post:0.3 --method mean --csv c.csv run.ctl");
  ASSERT_EQ(withCsv.status, 0) << withCsv.err;
  // The CSV adds text only after the plain summary; everything before it is byte-identical.
  ASSERT_EQ(withCsv.out.rfind(plain.out, 0), 0u);
  const std::vector<std::string> added = lines(withCsv.out.substr(plain.out.size()));
  ASSERT_EQ(added.size(), 5u);
  EXPECT_EQ(added[0], "");
  EXPECT_EQ(added[1], "Bootstrap against analytic standard errors, over the scores where the formula holds:");
  EXPECT_EQ(added[2], "method\tparameter\tse_ratio_equated\tse_ratio_unrounded\tanalytic_weight");
  // post has no analytic formula, so all three cells after its parameter are empty.
  EXPECT_EQ(added[3], "post\t0.3\t\t\t");
  EXPECT_EQ(added[4].rfind("mean\t\t", 0), 0u) << added[4];
  // The last cell is the analytic weight, 1 for mean.
  EXPECT_EQ(added[4].substr(added[4].rfind('\t')), "\t1.00000000") << "mean's formula holds at every score";
}

// The summary and the CSV go where they are sent, and the same seed writes the same bytes.
TEST_F(CompareCommandTest, SameSeedWritesSameFiles) {
  study("Post", "0.2", 150);
  ASSERT_EQ(folder_.run("compare --method post:0.3 --method none --csv a.csv --output a.txt run.ctl").status, 0);
  // The "=" spellings of the options must act like the spaced forms, and "--output -" sends the
  // summary to standard output, which must match a.txt.
  const Outcome o = folder_.run("compare --method=post:0.3 --method=none --csv=b.csv --output - run.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, folder_.read("a.txt"));
  EXPECT_EQ(folder_.read("a.csv"), folder_.read("b.csv"));
  // The CSV header fixes the column order: criterion, mean, se, se_mc, bias and rmse for the
  // equated scores, then the unrounded and rounded versions, then the two analytic SE columns.
  EXPECT_EQ(lines(folder_.read("a.csv")).front(),
            "method,parameter,score,weight,criterion,mean,se,se_mc,bias,rmse,criterion_unrounded,mean_unrounded,"
            "se_unrounded,se_mc_unrounded,bias_unrounded,rmse_unrounded,criterion_rounded,mean_rounded,se_rounded,"
            "se_mc_rounded,bias_rounded,rmse_rounded,se_analytic,se_analytic_unrounded");
}

}  // namespace
