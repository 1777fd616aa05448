// "varrow-run plan" and "--sample-sizes" as a user calls them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/plan_fixture.h"

namespace {

using varrow::testutil::Outcome;
using varrow::testutil::RunnerFolder;
using varrow::testutil::linesOf;

// Each test gets a fresh folder from PlanFolderTest, with pop.txt, plan.ctl (200 replications) and
// pass.ctl (0 replications); the tests here name those files as relative paths because the runner
// is started inside that folder.
class PlanCommandTest : public varrow::testutil::PlanFolderTest {};

// One row of the bad-option table: name becomes the test's suffix, args go to the runner
// unchanged, and named is a substring that standard error must contain.
struct BadOption {
  const char* name;
  const char* args;
  const char* named;  // what the message has to mention
};

class PlanBadOptions : public PlanCommandTest, public ::testing::WithParamInterface<BadOption> {};

// Every row must exit with 2, name the offending option, print nothing on standard output and
// leave the folder's names exactly as before, so an option that is rejected never creates the
// --csv or --output file its row also asks for.
TEST_P(PlanBadOptions, ExitWithTwoNamingTheOptionAndWriteNothing) {
  const BadOption& c = GetParam();
  // The snapshot is taken after SetUp has written the population and control files, so only names
  // created by the run would show up as a difference.
  const std::set<std::string> before = folder_.entries();
  const Outcome o = run(c.args);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(folder_.entries(), before);
}

// The name lambda turns each row's name into the test name, so names must stay unique and be valid
// identifiers; the rows that start with --sample-sizes call the runner without the plan word.
INSTANTIATE_TEST_SUITE_P(
    Runner, PlanBadOptions,
    ::testing::Values(
        BadOption{"UnknownTarget", "plan --target rmse:1 --output s.txt plan.ctl", "--target"},
        BadOption{"TargetWithoutValue", "plan --target se plan.ctl", "--target"},
        BadOption{"NegativeTarget", "plan --target sd:-0.1 plan.ctl", "--target"},
        BadOption{"OnNeither", "plan --on both plan.ctl", "--on"},
        BadOption{"ScoresWithoutColon", "plan --scores 5 plan.ctl", "--scores"},
        BadOption{"ScoresDownwards", "plan --scores 6:2 plan.ctl", "--scores"},
        BadOption{"ScoresBeyondTheForm", "plan --scores 2:9 --csv c.csv plan.ctl", "judged scores"},
        BadOption{"SizeZero", "plan --sizes 0,100 plan.ctl", "--sizes"},
        BadOption{"SizeNotANumber", "plan --sizes 100,many plan.ctl", "--sizes"},
        BadOption{"PairWithZero", "plan --sizes 100:0 plan.ctl", "--sizes"},
        BadOption{"FractionalSize", "plan --sizes 100.5 plan.ctl", "--sizes"},
        BadOption{"RatioZero", "plan --ratio 0 plan.ctl", "--ratio"},
        BadOption{"RatioText", "plan --ratio two plan.ctl", "--ratio"},
        BadOption{"NegativeThreads", "plan --threads -1 plan.ctl", "--threads"},
        BadOption{"ThreadsBeyondTheMaximum", "plan --threads 70000 plan.ctl", "--threads"},
        BadOption{"AMillionThreads", "plan --threads 1000000 plan.ctl", "--threads"},
        BadOption{"RatioBeyondTheLargestSize", "plan --ratio 1e9 plan.ctl", "--ratio"},
        BadOption{"RatioBeyondForGivenSizes", "plan --sizes 50,100 --ratio 3e7 plan.ctl", "--ratio"},
        BadOption{"DegreeSaturatesTheForms", "plan --method pre:8 plan.ctl", "--method pre:8"},
        BadOption{"UnknownGenerator", "plan --generator mt19937 plan.ctl", "--generator"},
        BadOption{"BadMethod", "plan --method post:2 plan.ctl", "--method"},
        BadOption{"UnknownOption", "plan --replications 5 plan.ctl", "--replications"},
        BadOption{"CsvWithoutPath", "plan plan.ctl --csv", "--csv"},
        BadOption{"NoControlFile", "plan --target sd:0.1", "no control file"},
        BadOption{"TwoControlFiles", "plan plan.ctl pass.ctl", "only one control file"},
        BadOption{"AnalyticWithAValue", "plan --analytic=yes --csv c.csv plan.ctl", "--analytic=yes"},
        BadOption{"AnalyticGivenTwice", "plan --analytic --analytic plan.ctl", "--analytic given twice"},
        BadOption{"AnalyticWithAGenerator", "plan --analytic --generator legacy --output s.txt plan.ctl", "--generator"},
        BadOption{"AnalyticRatioZero", "plan --analytic --ratio 0 plan.ctl", "--ratio"},
        BadOption{"AnalyticScoresBeyondTheForm", "plan --analytic --scores 2:9 --csv c.csv plan.ctl", "judged scores"},
        BadOption{"AnalyticDegreeSaturatesTheForms", "plan --analytic --method pre:8 plan.ctl", "--method pre:8"},
        BadOption{"AnalyticSizesBeyondTheLargest", "plan --analytic --sizes 50 --ratio 3e8 plan.ctl", "--ratio"},
        BadOption{"SampleSizesZero", "--sample-sizes 0 100 plan.ctl", "--sample-sizes"},
        BadOption{"SampleSizesOne", "--sample-sizes 100", "--sample-sizes"},
        BadOption{"SampleSizesFraction", "--sample-sizes 1.5 100 plan.ctl", "--sample-sizes"},
        BadOption{"SampleSizesNegative", "--sample-sizes -3 100 plan.ctl", "--sample-sizes"}),
    [](const auto& info) { return std::string(info.param.name); });

// With --ratio 1.5 a single size 50 becomes the pair 50:75 (50 × 1.5), while the explicit pair
// 200:300 is kept as given; a dtm target with no value is expected to show as dtm:0.5 with the
// limit row reading 0.250000.
TEST_F(PlanCommandTest, SummaryHasSettingsAnswersAndCurve) {
  const Outcome o = run("plan --method linear --method mean --target dtm --sizes 50,200:300 --ratio 1.5 plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  const auto at = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(*at("target\t"), "target\tdtm:0.5");
  EXPECT_EQ(*at("limit\t"), "limit\t0.250000");
  EXPECT_EQ(*at("sizes\t"), "sizes\t50:75,200:300");
  const auto answers = at("method\tparameter\tneeded_nx\tneeded_ny\tuncertainty_nx\t");
  ASSERT_NE(answers, lines.end());
  // A blank line separates the answers table from the settings lines above it.
  EXPECT_EQ(*std::prev(answers), "");
  EXPECT_EQ(std::next(answers)->rfind("linear\t\t", 0), 0u);
  EXPECT_EQ(std::next(answers, 2)->rfind("mean\t\t", 0), 0u);
  const auto curve = at("method\tparameter\tnx\tny\trms_se\tmax_se\tmax_se_mc\tholds\tfailures");
  ASSERT_NE(curve, lines.end());
  EXPECT_EQ(std::next(curve)->rfind("linear\t\t50\t75\t", 0), 0u);
  // The curve table ends the output: its header plus 2 methods × 2 sizes rows, so the header sits
  // 5 lines from the end.
  EXPECT_EQ(lines.end() - curve, 1 + 2 * 2);
}

// Two examinees of X often share a score, and linear equating has no spread to divide by: the
// candidate is reported with its failures, the other is planned.
TEST_F(PlanCommandTest, AFailingCandidateIsReportedBesideTheOthers) {
  const Outcome o = run("plan --method linear --method mean --target se:1 --sizes 2,200 --csv c.csv plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  const auto row = [&](const std::string& start) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    return found == lines.end() ? std::string() : *found;
  };
  // The linear answer row carries its failure text instead of a size, including the runner's own
  // equating error message.
  EXPECT_NE(row("linear\t\t").find("failed in "), std::string::npos) << o.out;
  EXPECT_NE(row("linear\t\t").find("replications: Error when calculating equating function."), std::string::npos);
  // The curve row for linear at 2:2 reports holds as no.
  EXPECT_NE(row("linear\t\t2\t2\t").find("\tno\t"), std::string::npos) << o.out;
  EXPECT_EQ(row("mean\t\t").find("failed"), std::string::npos) << o.out;
  // Mean is still planned at the failing size, so its CSV rows start at nx 2, ny 2, score 0.
  EXPECT_NE(folder_.read("c.csv").find("\nmean,,2,2,0,"), std::string::npos);
}

// The control file asks for one replication, which the plan refuses with exit 1, and the --output
// file is never created.
TEST_F(PlanCommandTest, OneReplicationIsRefused) {
  folder_.write("one.ctl", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 1\nSeed 7\nScale 1 16 1\n");
  const Outcome o = run("plan --output s.txt one.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("at least 2 replications"), std::string::npos) << o.err;
  EXPECT_FALSE(folder_.entries().contains("s.txt"));
}

// Repeated --method values are collapsed: one note on standard error gives the count, and mean
// then has exactly one curve row at size 50.
TEST_F(PlanCommandTest, DuplicateCandidatesArePlannedOnceWithANote) {
  const Outcome o = run("plan --method mean --method mean --method linear --sizes 50,200 plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "varrow-run plan: note: mean is given 2 times; it is run once\n");
  const std::vector<std::string> lines = linesOf(o.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("mean\t\t50\t", 0) == 0; }), 1);
}

TEST_F(PlanCommandTest, NotReachedSaysUpToTheLargestSize) {
  // A standard-error target of 0.001 is too tight for sizes up to 40, so both needed columns read
  // not reached and the note names 40, the largest size tried.
  const Outcome o = run("plan --method mean --target se:0.001 --sizes 20,40 plan.ctl");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("mean\t\tnot reached\tnot reached\t"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("not reached up to 40"), std::string::npos);
}

TEST_F(PlanCommandTest, CsvHasOneRowPerCandidateSizeAndScoreAndTheSameBytesOnAnyThreads) {
  const Outcome one = run("plan --method linear --method mean --method none --sizes 30,60,120 --threads 1 --csv one.csv "
                          "--output one.txt plan.ctl");
  ASSERT_EQ(one.status, 0) << one.err;
  // With both --csv and --output given, standard output stays empty.
  EXPECT_EQ(one.out, "");
  const Outcome two = run("plan --method linear --method mean --method none --sizes 30,60,120 --threads 2 --csv two.csv "
                          "--output two.txt plan.ctl");
  ASSERT_EQ(two.status, 0) << two.err;
  // Byte equality between the 1-thread and 2-thread runs shows the result does not depend on how
  // the work is split.
  EXPECT_EQ(folder_.read("one.csv"), folder_.read("two.csv"));
  EXPECT_EQ(folder_.read("one.txt"), folder_.read("two.txt"));

  const std::vector<std::string> rows = linesOf(folder_.read("one.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "method,parameter,nx,ny,score,weight,judged,se,se_mc,limit,failures");
  // Header plus 3 methods × 3 sizes × 9 score points (0 to 8 in the population), that is 1 + 81
  // rows.
  EXPECT_EQ(rows.size(), 1u + 3 * 3 * 9);
  // Sizes given without a ratio use the same count for nx and ny, so the first row is linear at
  // 30,30, score 0.
  EXPECT_EQ(rows[1].rfind("linear,,30,30,0,", 0), 0u) << rows[1];
}

// One job per size, then their CSVs concatenated without the repeated headers: the whole plan's
// rows, in another order.
TEST_F(PlanCommandTest, PerSizeJobsConcatenateToTheWholePlan) {
  ASSERT_EQ(run("plan --method linear --method pre:3 --sizes 40,90 --csv all.csv --output s.txt plan.ctl").status, 0);
  ASSERT_EQ(run("plan --method linear --method pre:3 --sizes 40 --csv a.csv --output a.txt plan.ctl").status, 0);
  ASSERT_EQ(run("plan --method linear --method pre:3 --sizes 90 --csv b.csv --output b.txt plan.ctl").status, 0);
  std::vector<std::string> whole = linesOf(folder_.read("all.csv"));
  std::vector<std::string> joined = linesOf(folder_.read("a.csv"));
  const std::vector<std::string> second = linesOf(folder_.read("b.csv"));
  // Both per-size CSVs must have the same header before the second one's rows, without its header,
  // are appended to the first.
  ASSERT_EQ(second.at(0), joined.at(0));
  joined.insert(joined.end(), second.begin() + 1, second.end());
  // Sorting every row below the header compares the two plans as sets of rows, since the order of
  // rows may differ.
  std::sort(whole.begin() + 1, whole.end());
  std::sort(joined.begin() + 1, joined.end());
  EXPECT_EQ(joined, whole);
}

// pass.ctl has zero replications, which plan rejects with a message mentioning replication; the
// second run fails because the CSV's folder does not exist, and neither run may leave s.txt or a
// CSV behind.
TEST_F(PlanCommandTest, AFailedPlanLeavesNoFiles) {
  const std::set<std::string> before = folder_.entries();
  Outcome o = run("plan --csv c.csv --output s.txt pass.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("replication"), std::string::npos) << o.err;
  o = run("plan --csv missing/c.csv --output s.txt plan.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(folder_.entries(), before);
}

TEST_F(PlanCommandTest, SampleSizesChangeTheReportsSizesOnly) {
  ASSERT_EQ(run("--sample-sizes 250 400 --output sized.txt plan.ctl").status, 0);
  const std::string report = folder_.read("sized.txt");
  // 250 and 400 replace the report's sample sizes; without the option the report shows 122 and
  // 118, the totals of the X and Y frequency columns of kPopulation (2+6+…+1 and 1+3+…+3).
  EXPECT_NE(report.find("Sample sizes (new, old):\t250.000000\t400.000000\n"), std::string::npos);
  EXPECT_EQ(report.find("Sample sizes (new, old):\t122.000000\t118.000000\n"), std::string::npos);
  ASSERT_EQ(run("--output plain.txt plan.ctl").status, 0);
  EXPECT_NE(folder_.read("plain.txt").find("Sample sizes (new, old):\t122.000000\t118.000000\n"), std::string::npos);
}

}  // namespace
