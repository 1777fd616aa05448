/*
 * Tests the population reader at three levels. tokenizeLine splits one line into cells under a
 * cell count and a byte limit. countLines counts lines from the stream's current position.
 * readPopulationFile reads three chosen one-based columns into X frequencies, Y frequencies and Y
 * scale scores, and returns the number of lines. Each file test writes its content into a fresh
 * temporary folder and reads it back. Every failure case expects 0, with the counts zeroed and all
 * three vectors emptied, even when the input object held values beforehand.
 */
#include "engine/design/population_input.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varrow {
namespace {

using Columns = std::array<std::int16_t, 3>;
using Tokens = std::vector<std::string>;

// ---- tokenizeLine ----------------------------------------------------------------------------

struct TokenizeCase {
  const char* name;
  // Cells past this count are dropped without any failure, as TokenLimitIgnoresRest shows with
  // four of five cells kept.
  std::size_t maxTokens;
  // The cases show that a cell is kept only when the byte that ends it also lies within this
  // limit. At 6, "ab cd\n" keeps cd because the line feed is the sixth byte. At 5, "ab cd ef"
  // loses cd because the blank after it is the sixth byte. At 3, "abc\n" keeps nothing.
  std::size_t maxBytes;
  std::string line;
  Tokens expected;
};

class TokenizeLineTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeLineTest, SplitsAsExpected) {
  const TokenizeCase& c = GetParam();
  EXPECT_EQ(tokenizeLine(c.maxTokens, c.maxBytes, c.line), c.expected);
}

// Blanks and tabs both separate cells, and a run of them counts as one separator. A line feed,
// carriage return or zero byte ends the text, so "a b\r c" yields only a and b. ZeroByteEndsText
// builds its string with an explicit length of 7 so that the bytes after the zero are really
// there.
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeLineTest,
    ::testing::Values(
        TokenizeCase{"SingleBlanks", 25, 299, "1 2 3\n", {"1", "2", "3"}},
        TokenizeCase{"LeadingTabsAndRunsOfBlanks", 25, 299, "\t\t 1   2\t \t3\n", {"1", "2", "3"}},
        TokenizeCase{"NoLineEnd", 25, 299, "x y", {"x", "y"}},
        TokenizeCase{"TrailingBlanks", 25, 299, "x y  \t\n", {"x", "y"}},
        TokenizeCase{"CarriageReturnEndsLine", 25, 299, "a b\r c\n", {"a", "b"}},
        TokenizeCase{"ZeroByteEndsText", 25, 299, std::string("a b\0c d", 7), {"a", "b"}},
        TokenizeCase{"EmptyText", 25, 299, "", {}},
        TokenizeCase{"EmptyLine", 25, 299, "\n", {}},
        TokenizeCase{"OnlyBlanks", 25, 299, " \t \n", {}},
        TokenizeCase{"TokenLimitIgnoresRest", 4, 149, "a b c d e\n", {"a", "b", "c", "d"}},
        TokenizeCase{"TerminatorOverByteLimit", 4, 5, "ab cd ef\n", {"ab"}},
        TokenizeCase{"CharacterOverByteLimit", 25, 5, "ab cdef\n", {"ab"}},
        TokenizeCase{"ExactlyAtByteLimit", 25, 6, "ab cd\n", {"ab", "cd"}},
        TokenizeCase{"FirstTokenTooLong", 25, 3, "abc\n", {}}),
    [](const ::testing::TestParamInfo<TokenizeCase>& info) { return std::string(info.param.name); });

// ---- countLines ------------------------------------------------------------------------------

struct CountCase {
  const char* name;
  std::string content;
  int expected;
};

class CountLinesTest : public ::testing::TestWithParam<CountCase> {};

// The content is written to a fresh file and opened for reading, so counting starts at the first
// byte.
TEST_P(CountLinesTest, CountsFromStart) {
  const testutil::TempDir dir;
  std::FILE* file = std::fopen(dir.write("lines.txt", GetParam().content).c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(countLines(file), GetParam().expected);
  std::fclose(file);
}

// An empty file gives 0, while an empty line, a last line without a line feed and a trailing empty
// line each count. A line of 1500 characters counts as two, so the result can exceed the number of
// line feeds.
INSTANTIATE_TEST_SUITE_P(
    Files, CountLinesTest,
    ::testing::Values(CountCase{"Empty", "", 0}, CountCase{"OneEmptyLine", "\n", 1},
                      CountCase{"ThreeLines", "a\nb\nc\n", 3}, CountCase{"LastLineWithoutLineFeed", "a\nb\nc", 3},
                      CountCase{"ExtraEmptyLine", "a\nb\n\n", 3},
                      CountCase{"LongLineCountsTwice", std::string(1500, 'x') + "\nshort\n", 3}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// After the first line has been read, countLines sees only the two remaining lines. The next fgets
// still returns "second", so countLines leaves the stream where it found it.
TEST(CountLines, CountsFromCurrentPositionAndRestoresIt) {
  const testutil::TempDir dir;
  std::FILE* file = std::fopen(dir.write("lines.txt", "first\nsecond\nthird\n").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[32];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  EXPECT_EQ(countLines(file), 2);
  ASSERT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  EXPECT_STREQ(buffer, "second\n");
  std::fclose(file);
}

// ---- readPopulationFile ----------------------------------------------------------------------

class ReadPopulationFile : public ::testing::Test {
 protected:
  // Each call overwrites the same population.txt and reads into the shared input_. A test can
  // therefore read twice into one object, and the columns default to the first three.
  int read(const std::string& content, Columns columns = {1, 2, 3}) {
    return readPopulationFile(dir_.write("population.txt", content), columns, input_);
  }

  testutil::TempDir dir_;
  PopulationInput input_;
};

// A leading point (.5) and a negative scale score (-3) both parse. xCount and yCount equal the
// number of lines here because no placeholder appears.
TEST_F(ReadPopulationFile, ReadsTheThreeColumns) {
  ASSERT_EQ(read("10 5 20\n20.5 15 25.5\n30 .5 -3\n"), 3);
  EXPECT_EQ(input_.lineCount, 3);
  EXPECT_EQ(input_.xCount, 3);
  EXPECT_EQ(input_.yCount, 3);
  EXPECT_EQ(input_.xFrequencies, (std::vector<double>{10, 20.5, 30}));
  EXPECT_EQ(input_.yFrequencies, (std::vector<double>{5, 15, 0.5}));
  EXPECT_EQ(input_.yScaleScores, (std::vector<double>{20, 25.5, -3}));
}

TEST_F(ReadPopulationFile, ReadsLastLineWithoutLineFeedAndCarriageReturns) {
  ASSERT_EQ(read("1 2 3\r\n4 5 6\r\n7 8 9"), 3);
  EXPECT_EQ(input_.xFrequencies, (std::vector<double>{1, 4, 7}));
  EXPECT_EQ(input_.yScaleScores, (std::vector<double>{3, 6, 9}));
}

TEST_F(ReadPopulationFile, IgnoresColumnsNotChosen) {
  ASSERT_EQ(read("0\t\t4  3 10 extra\n1 6 5 11\n2 8 7 12\n", {2, 3, 4}), 3);
  EXPECT_EQ(input_.xFrequencies, (std::vector<double>{4, 6, 8}));
  EXPECT_EQ(input_.yFrequencies, (std::vector<double>{3, 5, 7}));
  EXPECT_EQ(input_.yScaleScores, (std::vector<double>{10, 11, 12}));
}

// Rows 0 to 40 carry X frequencies 1 to 41 and rows 41 to 50 a "-" in X. X therefore ends after 41
// entries while Y keeps all 51. The dashed rows still occupy the vector and read as frequency 0.
TEST_F(ReadPopulationFile, PlaceholdersEndAShorterForm) {
  std::string content;
  for (int k = 0; k < 51; ++k) {
    content += (k < 41 ? std::to_string(k + 1) : std::string("-")) + " " + std::to_string(2 * k + 1) + " " +
               std::to_string(100 + k) + "\n";
  }
  ASSERT_EQ(read(content), 51);
  EXPECT_EQ(input_.xCount, 41);
  EXPECT_EQ(input_.yCount, 51);
  EXPECT_EQ(input_.xFrequencies[40], 41.0);
  for (int k = 41; k < 51; ++k) EXPECT_EQ(input_.xFrequencies[static_cast<std::size_t>(k)], 0.0) << k;
  EXPECT_EQ(input_.yScaleScores[50], 150.0);
}

// A dash in the last Y row ends Y at two entries. It zeroes both that row's Y frequency and its
// scale score, even though the scale cell holds 30.
TEST_F(ReadPopulationFile, YPlaceholderZeroesItsScaleScore) {
  ASSERT_EQ(read("1 1 10\n2 2 20\n3 - 30\n"), 3);
  EXPECT_EQ(input_.yCount, 2);
  EXPECT_EQ(input_.yFrequencies[2], 0.0);
  EXPECT_EQ(input_.yScaleScores[2], 0.0);
}

// A cell that starts with a sign, "+5" in X and "-5" in Y, acts as a placeholder, so both counts
// stop at 2.
TEST_F(ReadPopulationFile, SignedCellsArePlaceholders) {
  ASSERT_EQ(read("1 1 1\n2 2 2\n+5 -5 3\n"), 3);
  EXPECT_EQ(input_.xCount, 2);
  EXPECT_EQ(input_.yCount, 2);
  EXPECT_EQ(input_.xFrequencies[2], 0.0);
}

// Only the leading number of a cell is read: 12abc gives 12 and 3.5e1x gives 35, and the trailing
// letters are ignored.
TEST_F(ReadPopulationFile, NumericCellIsReadFromItsStart) {
  ASSERT_EQ(read("12abc 3.5e1x 7\n"), 1);
  EXPECT_EQ(input_.xFrequencies[0], 12.0);
  EXPECT_EQ(input_.yFrequencies[0], 35.0);
}

// 298 characters plus the line feed is accepted. LineOf299Characters among the failures is one
// character longer.
TEST_F(ReadPopulationFile, LineOf298CharactersIsRead) {
  std::string line = "1 2 3";
  line += std::string(298 - line.size(), ' ');
  ASSERT_EQ(line.size(), 298u);
  EXPECT_EQ(read(line + "\n" + line + "\n"), 2);
}

// 32767 lines are accepted. One more makes the whole read fail with 0 and resets xCount, although
// input_ still held the first read's result.
TEST_F(ReadPopulationFile, MostLinesTheDriverCanCount) {
  std::string content;
  for (int k = 0; k < 32767; ++k) content += "1 1 1\n";
  EXPECT_EQ(read(content), 32767);
  EXPECT_EQ(read(content + "1 1 1\n"), 0);
  EXPECT_EQ(input_.xCount, 0);
}

// Counts preset to 7 show that a failed open still clears them.
TEST_F(ReadPopulationFile, MissingFileFails) {
  input_.xCount = 7;
  input_.yCount = 7;
  EXPECT_EQ(readPopulationFile(dir_.file("absent.txt"), {1, 2, 3}, input_), 0);
  EXPECT_EQ(input_.xCount, 0);
  EXPECT_EQ(input_.yCount, 0);
}

// Under a locale that uses a comma as decimal separator, a point must still read as the decimal
// point. The test is skipped when that locale is not installed.
TEST_F(ReadPopulationFile, DecimalPointHoldsUnderACommaLocale) {
  // The name is copied into a std::string because the pointer setlocale returns may be overwritten
  // by the next setlocale call. The old LC_NUMERIC is restored before any assertion, so a failing
  // check cannot leave the locale changed for later tests.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  const int lines = read("1.5 2.25 3.75\n");
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_EQ(lines, 1);
  EXPECT_EQ(input_.xFrequencies[0], 1.5);
  EXPECT_EQ(input_.yFrequencies[0], 2.25);
  EXPECT_EQ(input_.yScaleScores[0], 3.75);
}

// Every failure gives 0 and leaves nothing behind.
struct FailureCase {
  const char* name;
  std::string content;
  Columns columns;
};

class ReadPopulationFileFailure : public ::testing::TestWithParam<FailureCase> {};

// The input is primed with xCount 5 and three X frequencies, so a failure must actively clear them
// rather than merely not fill them.
TEST_P(ReadPopulationFileFailure, FailsCleanly) {
  const testutil::TempDir dir;
  PopulationInput input;
  input.xCount = 5;
  input.xFrequencies.assign(3, 1.0);
  EXPECT_EQ(readPopulationFile(dir.write("population.txt", GetParam().content), GetParam().columns, input), 0);
  EXPECT_EQ(input.lineCount, 0);
  EXPECT_EQ(input.xCount, 0);
  EXPECT_EQ(input.yCount, 0);
  EXPECT_TRUE(input.xFrequencies.empty());
  EXPECT_TRUE(input.yFrequencies.empty());
  EXPECT_TRUE(input.yScaleScores.empty());
}

// Each cell is "1 " with a trailing blank. lineOfCells(26) gives a line that really has a 26th
// cell, so Column26 fails because column 26 is asked for, not because the line is short.
std::string lineOfCells(int cells) {
  std::string line;
  for (int i = 0; i < cells; ++i) line += "1 ";
  return line + "\n";
}

// The failures are: an empty file; a trailing empty line; a line with fewer cells than a chosen
// column; column 0, a negative column or column 26; a scale cell that is not a finite number; a
// lone point; X overflowing to infinity; a dash in X or Y followed by numbers, or in the first
// row; and lines of 299 characters or more, with or without a line feed.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadPopulationFileFailure,
    ::testing::Values(
        FailureCase{"EmptyFile", "", {1, 2, 3}},
        FailureCase{"TrailingEmptyLine", "1 2 3\n4 5 6\n\n", {1, 2, 3}},
        FailureCase{"TooFewCells", "1 2 3\n4 5\n", {1, 2, 3}},
        FailureCase{"ColumnBeyondCellsOnOneLine", "1 2 3 4\n1 2 3\n", {1, 2, 4}},
        FailureCase{"Column26", lineOfCells(26), {1, 2, 26}},
        FailureCase{"ColumnZero", "1 2 3\n", {0, 2, 3}},
        FailureCase{"NegativeColumn", "1 2 3\n", {1, 2, -1}},
        FailureCase{"ScaleCellNotANumber", "1 3 abc\n", {1, 2, 3}},
        FailureCase{"LonePointInX", ". 2 3\n", {1, 2, 3}},
        FailureCase{"LonePointInY", "1 . 3\n", {1, 2, 3}},
        FailureCase{"XOverflowsToInfinity", "1e999 2 3\n", {1, 2, 3}},
        FailureCase{"ScaleNotANumberWord", "1 2 nan\n", {1, 2, 3}},
        FailureCase{"ScaleInfinite", "1 2 -inf\n", {1, 2, 3}},
        FailureCase{"XPlaceholderBetweenNumbers", "1 1 1\n- 1 1\n2 1 1\n", {1, 2, 3}},
        FailureCase{"YPlaceholderBetweenNumbers", "1 1 1\n1 - 1\n1 2 1\n", {1, 2, 3}},
        FailureCase{"LeadingPlaceholder", "- 1 1\n1 1 1\n", {1, 2, 3}},
        FailureCase{"LineOf299Characters", "1 2 3" + std::string(294, ' ') + "\n1 2 3\n", {1, 2, 3}},
        FailureCase{"LastLineOf299CharactersWithoutLineFeed", "1 2 3" + std::string(294, ' '), {1, 2, 3}},
        FailureCase{"VeryLongLine", "1 2 3 " + std::string(2000, 'x') + "\n", {1, 2, 3}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
