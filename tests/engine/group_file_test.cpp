/*
 * Tests reading a group's file into a table of total score by anchor score. A file holds either
 * 'score anchor count' lines or 'score anchor' lines, one per examinee, and the first line with
 * scores decides the form. The table grows to the largest scores listed and stores cells by total
 * score, with anchor score varying fastest; total is the sum of all counts. A refusal returns
 * badInput with a message naming the group, the quoted path and usually the line, and leaves the
 * caller's input unchanged. The last test checks that alignAnchorScores widens one group's table
 * to the other's anchor range.
 */
#include "engine/common_item/group_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varrow {
namespace {

using testutil::TempDir;

// scores and anchors are the table's dimensions. A cell's index is score × anchors + anchor: (2,
// 1) in a 3 × 2 table is index 5.
struct GoodCase {
  const char* name;
  std::string content;
  AnchorKind anchor;
  GroupFileForm form;
  std::size_t scores;
  std::size_t anchors;
  std::vector<double> cells;
};

// Gives gtest the case name instead of a byte dump of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GroupFileReads : public testing::TestWithParam<GoodCase> {};

TEST_P(GroupFileReads, IntoTheExpectedTable) {
  const GoodCase& c = GetParam();
  TempDir dir;
  GroupInput input;
  const Outcome outcome = readGroupFile(dir.write("x.txt", c.content), "Xgroup", c.anchor, input);
  ASSERT_TRUE(outcome.ok()) << outcome.message;
  EXPECT_EQ(input.form, c.form);
  EXPECT_EQ(input.table.scores, c.scores);
  EXPECT_EQ(input.table.anchors, c.anchors);
  EXPECT_EQ(input.table.cells, c.cells);
  double total = 0.0;
  for (const double v : c.cells) total += v;
  // The table's total must equal the sum of the expected cells exactly.
  EXPECT_EQ(input.total, total);
}

constexpr auto kIn = AnchorKind::internal;
constexpr auto kEx = AnchorKind::external;
constexpr auto kTable = GroupFileForm::frequencyTable;
constexpr auto kPeople = GroupFileForm::examinees;

// In ExamineeLines, "1 0" appears twice and so counts 2 in cell (1, 0). An external anchor may
// exceed the total score: (0, 3) lands at index 3 of a 3 × 4 table. "007 003" is read as (7, 3),
// index 7·4 + 3 = 31 of a 32-cell table. "-0" is accepted as a zero count.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFileReads,
    testing::Values(
        GoodCase{"FrequencyTable", "0 0 1\n1 0 2\n1 1 3\n2 1 4.5\n", kIn, kTable, 3, 2, {1, 0, 2, 3, 0, 4.5}},
        GoodCase{"UnorderedCellsAndUnlistedOnesZero", "2 1 4\n0 0 1\n", kIn, kTable, 3, 2, {1, 0, 0, 0, 0, 4}},
        // Listed with count 0, score 3 and anchor score 2 still belong to the ranges.
        GoodCase{"ZeroCountsExtendTheRanges", "0 0 5\n3 2 0\n", kIn, kTable, 4, 3,
                 {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        GoodCase{"ExamineeLines", "1 0\n2 1\n1 0\n0 0\n", kIn, kPeople, 3, 2, {1, 0, 2, 0, 0, 1}},
        GoodCase{"BlankLinesCrlfTabsAndNoLastLineEnd", "\n1\t0 \r\n  \r\n\t2 1\r\n1 0", kIn, kPeople, 3, 2,
                 {0, 0, 2, 0, 0, 1}},
        GoodCase{"ExternalAnchorMayExceedTheTotal", "0 3\n2 1\n", kEx, kPeople, 3, 4,
                 {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        GoodCase{"NumberForms", "0 0 1e1\n1 0 .5\n1 1 2.\n2 1 -0\n", kIn, kTable, 3, 2, {10, 0, 0.5, 2, 0, 0}},
        GoodCase{"LeadingZerosInScores", "007 003\n", kIn, kPeople, 8, 4,
                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
    [](const testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

struct BadCase {
  const char* name;
  std::string content;
  AnchorKind anchor;
  std::string message;  // after the file's name
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class GroupFileRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(GroupFileRefuses, WithAMessageNamingFileAndLine) {
  const BadCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("y.txt", c.content);
  GroupInput input;
  // Sentinel values in the order cells, scores, anchors. They let the test check that a refused
  // read touches nothing.
  input.total = 17.0;
  input.table = {{1.0, 2.0}, 1, 2};
  const Outcome outcome = readGroupFile(path, "Ygroup", c.anchor, input);
  EXPECT_EQ(outcome.status, Status::badInput);
  // The expected message is the group name, the quoted path, then the case's own tail.
  EXPECT_EQ(outcome.message, "Ygroup file \"" + path + "\"" + c.message);
  EXPECT_EQ(input.total, 17.0);
  EXPECT_EQ(input.table.cells, (std::vector<double>{1.0, 2.0}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFileRefuses,
    testing::Values(
        BadCase{"Empty", "", kIn, " has no line of scores."},
        BadCase{"OnlyBlankLines", "\n  \r\n\t\n", kIn, " has no line of scores."},
        BadCase{"AllCountsZero", "0 0 0\n1 1 0\n", kIn, ": every count is zero."},
        BadCase{"OneCell", "\n5\n", kIn,
                ", line 2: the line has 1 cells; a group file has lines of 'score anchor count' or of 'score anchor'."},
        BadCase{"FourCells", "1 0 2 7\n", kIn,
                ", line 1: the line has 4 cells; a group file has lines of 'score anchor count' or of 'score anchor'."},
        BadCase{"FormsMixed", "1 0 2\n\n2 1\n", kIn,
                ", line 3: the line has 2 cells, but the file's lines are 'score anchor count' (as line 1 shows)."},
        BadCase{"FormsMixedTheOtherWay", "1 0\n2 1 3\n", kIn,
                ", line 2: the line has 3 cells, but the file's lines are 'score anchor' (as line 1 shows)."},
        BadCase{"AnchorAboveTotalInternal", "3 1\n2 3\n", kIn,
                ", line 2: the anchor score 3 is above the total score 2, which an internal anchor (its items count "
                "in the total) cannot be."},
        BadCase{"NegativeScore", "-1 0 2\n", kIn,
                ", line 1: the total score \"-1\" is not a whole number from 0 to 32766."},
        BadCase{"FractionalAnchor", "4 1.5\n", kIn,
                ", line 1: the anchor score \"1.5\" is not a whole number from 0 to 32766."},
        BadCase{"PlusSign", "+4 1\n", kIn, ", line 1: the total score \"+4\" is not a whole number from 0 to 32766."},
        BadCase{"ScoreTooLarge", "32767 1\n", kIn,
                ", line 1: the total score \"32767\" is not a whole number from 0 to 32766."},
        BadCase{"ScoreOverflowsAndIsShownCut", "0 " + std::string(30, '9') + "\n", kEx,
                ", line 1: the anchor score \"" + std::string(24, '9') +
                    "...\" is not a whole number from 0 to 32766."},
        BadCase{"NegativeCount", "1 0 2\n1 1 -2\n", kIn,
                ", line 2: the count \"-2\" is not a finite number from 0 up."},
        BadCase{"InfiniteCount", "1 0 inf\n", kIn, ", line 1: the count \"inf\" is not a finite number from 0 up."},
        BadCase{"NotANumberCount", "1 0 nan\n", kIn, ", line 1: the count \"nan\" is not a finite number from 0 up."},
        BadCase{"CountOverflows", "1 0 1e400\n", kIn, ", line 1: the count \"1e400\" is not a finite number from 0 up."},
        BadCase{"DecimalComma", "1 0 2,5\n", kIn, ", line 1: the count \"2,5\" is not a finite number from 0 up."},
        BadCase{"TrailingJunk", "1 0 2x\n", kIn, ", line 1: the count \"2x\" is not a finite number from 0 up."},
        BadCase{"ZeroByte", std::string("1 0\n2\0 1\n", 9), kIn,
                ", line 2: the total score \"2?\" is not a whole number from 0 to 32766."},
        BadCase{"CellListedTwice", "1 0 2\n2 1 1\n1 0 3\n", kIn,
                ", line 3: total score 1 with anchor score 0 is listed again (first on line 1)."},
        BadCase{"TotalOverflows", "1 0 1e308\n1 1 1e308\n", kIn, ": the counts add up to more than a number can hold."},
        BadCase{"TooManyCells", "0 0\n5000 1000\n", kEx,
                ", line 2: the table would have more than 1048576 cells (total scores 0 to 5000 by anchor scores 0 to "
                "1000)."},
        BadCase{"OverlongLine", "1 0\n" + std::string(1001, ' ') + "2 1\n", kIn,
                ", line 2: the line is longer than 1000 characters."}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// A missing file cannot be opened; a folder opens but gives a read error at once, and is not
// taken for an empty file.
TEST(GroupFile, MissingOrUnreadableFileIsBadInputNamingThePath) {
  struct Case {
    const char* entry;
    bool folder;
    const char* reason;
  };
  // Opening a missing file fails. A folder opens, but reading it fails at once, and it must not be
  // taken for an empty file.
  const Case cases[] = {{"absent.txt", false, "cannot be opened."}, {"folder", true, "could not be read to its end."}};
  for (const Case& c : cases) {
    TempDir dir;
    // Only the folder case creates the entry; the other leaves the path absent.
    if (c.folder) std::filesystem::create_directory(dir.path() / c.entry);
    GroupInput input;
    const std::string path = dir.file(c.entry);
    const Outcome outcome = readGroupFile(path, "Xgroup", kIn, input);
    EXPECT_EQ(outcome.status, Status::badInput) << c.entry;
    EXPECT_EQ(outcome.message, "Xgroup file \"" + path + "\" " + c.reason) << c.entry;
  }
}

// A line of exactly the limit is read; the table's growth keeps earlier cells in place.
TEST(GroupFile, ReadsAtTheLimitsAndGrowsItsTable) {
  TempDir dir;
  // 995 spaces plus "0 0 1" make exactly 1000 characters, the newline not counted, so the first
  // line sits at the limit.
  std::string content = std::string(995, ' ') + "0 0 1\n";
  // s runs 7, 14, … 294, which is 42 lines. The largest scores, 294 and 98, make a 295 × 99 table.
  for (int s = 7; s <= 300; s += 7) content += std::to_string(s) + " " + std::to_string(s / 3) + " 1.25\n";
  GroupInput input;
  ASSERT_TRUE(readGroupFile(dir.write("x.txt", content), "Xgroup", kIn, input).ok());
  ASSERT_EQ(input.table.scores, 295u);
  ASSERT_EQ(input.table.anchors, 99u);
  EXPECT_EQ(input.table.cells[0], 1.0);
  // Each cell is checked at index s·99 + s/3 after the table has grown, so cells written earlier
  // must have moved with it.
  for (std::size_t s = 7; s <= 294; s += 7) EXPECT_EQ(input.table.cells[s * 99 + s / 3], 1.25) << s;
  EXPECT_EQ(input.total, 1.0 + 42 * 1.25);
}

TEST(GroupFile, ReadsPointDecimalsUnderACommaLocale) {
  // The name is copied into a string, since the pointer setlocale returns may be overwritten by
  // the next call. A null result falls back to "C".
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma";
  TempDir dir;
  GroupInput input;
  const Outcome outcome = readGroupFile(dir.write("x.txt", "1 0 2.5\n"), "Xgroup", kIn, input);
  // The locale is restored before the assertions, so a failing assertion cannot leave the comma
  // locale active.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(outcome.ok()) << outcome.message;
  EXPECT_EQ(input.total, 2.5);
}

TEST(GroupFile, AlignsTheGroupsAnchorScores) {
  GroupInput x;
  GroupInput y;
  x.table = {{1, 2, 3, 4}, 2, 2};
  y.table = {{1, 0, 0, 0, 0, 5}, 2, 3};
  // x has 2 anchor scores and y has 3. x is widened to 3, with a zero column added after each row:
  // {1, 2, 3, 4} becomes {1, 2, 0, 3, 4, 0}. y stays unchanged.
  alignAnchorScores(x, y);
  EXPECT_EQ(x.table.anchors, 3u);
  EXPECT_EQ(x.table.cells, (std::vector<double>{1, 2, 0, 3, 4, 0}));
  EXPECT_EQ(y.table.cells, (std::vector<double>{1, 0, 0, 0, 0, 5}));
}

}  // namespace
}  // namespace varrow
