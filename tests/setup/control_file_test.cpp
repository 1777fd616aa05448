/*
 * Exercises readControlFile, which parses a keyword-per-line control file into a RunParameters and
 * two paths and returns an empty string on success or an error message, and controlFileText, which
 * writes such a file from a RunParameters. The fixture resets the form to controlFileDefaults and
 * the paths to sentinel strings before each parse. It writes the text into a temporary directory
 * and hands the reader a clock that always returns kNow, so a seed of zero resolves to a known
 * number. Two table-driven suites pin the exact message each bad file gives and the common-item
 * fields each good file yields. The single tests cover keyword matching by leading letters, case
 * folding, comment and blank-line rules, clamping of numbers, and a write-then-read round trip.
 */
#include "setup/control_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/equating/candidates.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

// Fixed clock reading for the reader; a seed of zero, or no Seed line at all, is expected to come
// back as this value cast to int32.
constexpr std::time_t kNow = 1765000000;

// Owns the temporary directory and the three outputs that readControlFile fills, so each test
// calls read and then inspects the members.
class ControlFileTest : public ::testing::Test {
 protected:
  // Every call uses the same file name inside dir_ and returns the path that read passes on to
  // readControlFile.
  std::string write(const std::string& text) { return dir_.write("run.ctl", text); }

  // Resets all three outputs first, so a second read in the same test starts from defaults and not
  // from the previous file's values. The sentinel paths show whether an Input or Output line was
  // read. The result is the reader's message, empty on success.
  std::string read(const std::string& text) {
    parameters = controlFileDefaults();
    inputPath = "in-default";
    outputPath = "out-default";
    return readControlFile(write(text), parameters, inputPath, outputPath, [] { return kNow; });
  }

  testutil::TempDir dir_;
  // The form the reader fills; read resets it to controlFileDefaults before each parse.
  RunParameters parameters;
  std::string inputPath;
  std::string outputPath;
};

// Smooth pre with Parameter 3 passes the final smoothing check, which refuses pre at the default
// 0.25 (see the PreWithDefaultParameter case). The output path keeps its mixed case even though
// keywords ignore case.
TEST_F(ControlFileTest, ReadsEveryKeyword) {
  ASSERT_EQ(read("Replications 250\nSeed 17\nSmooth pre\nParameter 3\nColumns 2 3 4\nScale 100 130 2\n"
                 "Input data/pop.txt\nOutput out/Report.TXT\nGenerator philox\n"),
            "");
  EXPECT_EQ(parameters.generator, GeneratorKind::philox);
  EXPECT_EQ(parameters.replications, 250);
  EXPECT_EQ(parameters.seed, 17);
  EXPECT_EQ(parameters.method, kPreSmooth);
  EXPECT_EQ(parameters.smoothingParameter, 3.0);
  // columns is a std::array of three int16 values, so the braced list must name the type to
  // compare.
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{2, 3, 4}));
  EXPECT_EQ(parameters.scale.min, 100.0);
  EXPECT_EQ(parameters.scale.max, 130.0);
  EXPECT_EQ(parameters.scale.inc, 2.0);
  EXPECT_EQ(inputPath, "data/pop.txt");
  EXPECT_EQ(outputPath, "out/Report.TXT");
}

// A Method line sets what Smooth and Parameter lines would, and a later Smooth line overrides it.
TEST_F(ControlFileTest, MethodLineSetsTheMethodAndItsParameter) {
  // pre:6 sets both the method and smoothingParameter from one line; 6 is above 1, which pre
  // accepts.
  ASSERT_EQ(read("Method pre:6\n"), "");
  EXPECT_EQ(parameters.method, kPreSmooth);
  EXPECT_EQ(parameters.smoothingParameter, 6.0);
  ASSERT_EQ(read("Method mean\n"), "");
  EXPECT_EQ(parameters.method, kMeanEqu);
  EXPECT_EQ(parameters.smoothingParameter, 0.25) << "a method without parameters leaves the field";
  // The lines are applied in order: Smooth post replaces linear, and Parameter 0.3 replaces
  // whatever the Method line left.
  ASSERT_EQ(read("Method linear\nSmooth post\nParameter 0.3\n"), "");
  EXPECT_EQ(parameters.method, kPostSmooth);
  EXPECT_EQ(parameters.smoothingParameter, 0.3);
  // The keyword itself may be lower case, and the value may be given by name as s=0.5 rather than
  // by position.
  ASSERT_EQ(read("method post:s=0.5\n"), "");
  EXPECT_EQ(parameters.method, kPostSmooth);
  EXPECT_EQ(parameters.smoothingParameter, 0.5);
}

// The methods without a Smooth word keep all their values, and the form's parameter is untouched.
TEST_F(ControlFileTest, MethodLineCarriesEveryParameterOfCandidateOnlyMethods) {
  // The expected array has a zero fourth slot from aggregate initialization, so all four slots are
  // compared. The unnamed second slot is 0 while pen2 lands in the third, which shows values are
  // placed by name.
  ASSERT_EQ(read("Method kernel:degree=4,pen2=0.5\n"), "");
  EXPECT_EQ(parameters.method, kKernel);
  EXPECT_EQ(parameters.methodValues, (std::array<double, 4>{4.0, 0.0, 0.5}));
  EXPECT_EQ(parameters.chosenByMethod, 2u);
  EXPECT_EQ(parameters.smoothingParameter, 0.25);
  // synthetic stores its weight, its base method's id as a double, and the base's own parameter,
  // in that order.
  ASSERT_EQ(read("Method synthetic:w=0.25,base=pre:3\n"), "");
  EXPECT_EQ(parameters.method, kSynthetic);
  EXPECT_EQ(parameters.methodValues, (std::array<double, 4>{0.25, kPreSmooth, 3.0}));
  // Rebuilding the candidate from the form and printing it gives back the text of the Method line
  // exactly.
  EXPECT_EQ(candidateText(runCandidate(parameters)), "synthetic:w=0.25,base=pre:3");
  // A Smooth line after a Method line replaces the method, just as it does after another Smooth
  // line.
  ASSERT_EQ(read("Method circle-arc-symmetric\nSmooth Linear\n"), "");
  EXPECT_EQ(parameters.method, kLinear);
}

// An empty file is not an error. The default post method at 0.25 passes the final check, and the
// seed goes through the clock because the default seed is treated like zero.
TEST_F(ControlFileTest, EmptyFileKeepsDefaultsAndTakesTheClockForSeedZero) {
  ASSERT_EQ(read(""), "");
  EXPECT_EQ(parameters.replications, 10);
  EXPECT_EQ(parameters.smoothingParameter, 0.25);
  EXPECT_EQ(parameters.method, kPostSmooth);
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{1, 2, 3}));
  EXPECT_EQ(parameters.scale.max, 36.0);
  EXPECT_EQ(parameters.generator, GeneratorKind::legacy);
  EXPECT_EQ(parameters.seed, static_cast<std::int32_t>(kNow));
  EXPECT_EQ(inputPath, "in-default");
  EXPECT_EQ(outputPath, "out-default");
}

// Uses the four-argument call without a clock; the message is the same one a folder gives below.
TEST_F(ControlFileTest, MissingFileCannotBeOpened) {
  parameters = controlFileDefaults();
  EXPECT_EQ(readControlFile(dir_.file("absent.ctl"), parameters, inputPath, outputPath),
            "Can't open the control file");
}

// name becomes the test's suffix through the lambda at the end of the instantiation, text is the
// whole control file, and message is compared exactly, trailing newline included.
struct Case {
  const char* name;
  std::string text;
  const char* message;
};

// Inheriting the fixture as well as WithParamInterface lets each parameterized case use read and
// the reset outputs.
class ControlFileMessages : public ControlFileTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ControlFileMessages, GivesTheLinesMessage) { EXPECT_EQ(read(GetParam().text), GetParam().message); }

// Every case is a file that must fail with exactly this message. Line errors stop the reader at
// once: in ErrorStopsBeforeFinalChecks the bad Seed line wins over the pre parameter that the
// end-of-file check would refuse, and LaterLineNotReadAfterError never reaches its Smooth line.
// The smoothing check, the Xgroup and Ygroup requirements of Design Neat, and the refusal of
// design lines without Neat run only after the whole file has been read.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileMessages,
    ::testing::Values(
        Case{"ColumnsTooFew", "Columns 1 2\n", "Error when reading Columns."},
        Case{"ColumnsNotANumber", "Columns 1 x 3\n", "Error when reading Columns."},
        Case{"InputTwoPaths", "Input a b\n", "Error when reading input file."},
        Case{"InputNoPath", "Input\n", "Error when reading input file."},
        Case{"OutputNoPath", "Output\n", "Error when reading output file."},
        Case{"ParameterNotANumber", "Parameter abc\n", "Error when reading parameter."},
        Case{"ReplicationsThirdCell", "Replications 10 20\n", "Error when reading replication."},
        Case{"ReplicationsNotANumber", "Replications many\n", "Error when reading replication."},
        Case{"SeedNotANumber", "Seed x\n", "Error when reading seed."},
        Case{"SmoothUnknownWord", "Smooth Quadratic\n", "Error when reading smooth."},
        Case{"SmoothSingleP", "Smooth P\n", "Error when reading smooth."},
        Case{"SmoothNoWord", "Smooth\n", "Error when reading smooth."},
        Case{"ScaleTooFew", "Scale 1 36\n", "Error when reading scale."},
        Case{"ScaleNotANumber", "Scale 1 x 1\n", "Error when reading scale."},
        Case{"GeneratorUnknownWord", "Generator mt19937\n", "Error when reading generator: use legacy or philox."},
        Case{"GeneratorNoWord", "Generator\n", "Error when reading generator: use legacy or philox."},
        Case{"GeneratorTwoWords", "Generator philox legacy\n", "Error when reading generator: use legacy or philox."},
        Case{"UnknownKeyword", "Xyz 1\n", "Error format of control file."},
        Case{"SingleLetterS", "S 5\n", "Error format of control file."},
        Case{"SOtherLetter", "Sx 5\n", "Error format of control file."},
        Case{"IndentedComment", " # not a comment\n", "Error format of control file."},
        Case{"PreWithDefaultParameter", "Smooth pre\n", "Invalid parameter for smoothing.\n"},
        Case{"PostAboveOne", "Smooth post\nParameter 1.5\n", "Invalid parameter for smoothing.\n"},
        Case{"DefaultPostAboveOne", "Parameter 2\n", "Invalid parameter for smoothing.\n"},
        Case{"PreNotANumber", "Smooth pre\nParameter nan\n", "Invalid parameter for smoothing.\n"},
        Case{"PostNotANumber", "Smooth post\nParameter NAN\n", "Invalid parameter for smoothing.\n"},
        Case{"PreInfinite", "Smooth pre\nParameter inf\n", "Invalid parameter for smoothing.\n"},
        Case{"PostMinusInfinity", "Smooth post\nParameter -infinity\n", "Invalid parameter for smoothing.\n"},
        Case{"PostOverflowsToInfinity", "Smooth post\nParameter -1e999\n", "Invalid parameter for smoothing.\n"},
        Case{"ErrorStopsBeforeFinalChecks", "Smooth pre\nSeed x\n", "Error when reading seed."},
        // The part of a long comment past the line limit is a line of its own, and a word
        // longer than the tokenizer takes is no keyword; neither may end the file quietly.
        Case{"RestOfALongComment", "#" + std::string(300, 'x') + "\nSmooth pre\n", "Error format of control file."},
        Case{"WordBeyondTheByteLimit", std::string(149, 'S') + "\n", "Error format of control file."},
        Case{"LaterLineNotReadAfterError", "Xyz\nSmooth pre\n", "Error format of control file."},
        Case{"MethodNoCandidate", "Method\n", "Error when reading method."},
        Case{"MethodUnknown", "Method spline\n",
             "Error when reading method: unknown method 'spline' (use post, pre, none, linear, mean, circle-arc, "
             ""
             "circle-arc-symmetric, synthetic, kernel, tucker, levine, levine-true, braun-holland, chained-linear, "
             "tucker-mean, chained-mean, fe, chained, fe-pre, chained-pre, fe-post, chained-post, kernel-pse, "
             "kernel-chained or identity)."},
        Case{"MethodBadBase", "Method synthetic:w=0.5,base=kernel\n",
             "Error when reading method: base kernel of synthetic is not a candidate of at most one parameter."},
        Case{"MethodTwoCandidates", "Method pre:4,6\n", "Error when reading method: a single run takes one candidate."},
        Case{"MethodBadValue", "Method post:2\n",
             "Error when reading method: smoothing parameter '2' of post is not a number from 0 to 1."},
        Case{"DesignUnknownWord", "Design anchored\n", "Error when reading design: use Neat or Random."},
        Case{"DesignNoWord", "Design\n", "Error when reading design: use Neat or Random."},
        Case{"DesignTwoWords", "Design Neat Random\n", "Error when reading design: use Neat or Random."},
        Case{"XgroupNoPath", "Design Neat\nXgroup\n", "Error when reading Xgroup file."},
        Case{"YgroupTwoPaths", "Design Neat\nYgroup a b\n", "Error when reading Ygroup file."},
        Case{"TableNoPath", "Design Neat\nTable\n", "Error when reading table file."},
        Case{"WeightAboveOne", "Weight 1.5\n", "Error when reading weight: use a number from 0 to 1 or proportional."},
        Case{"WeightNegative", "Weight -0.1\n", "Error when reading weight: use a number from 0 to 1 or proportional."},
        Case{"WeightNotANumber", "Weight nan\n", "Error when reading weight: use a number from 0 to 1 or proportional."},
        Case{"WeightTrailingText", "Weight 0.5x\n", "Error when reading weight: use a number from 0 to 1 or proportional."},
        Case{"WeightNoValue", "Weight\n", "Error when reading weight: use a number from 0 to 1 or proportional."},
        Case{"AnchorUnknownWord", "Anchor both\n", "Error when reading anchor: use internal or external."},
        Case{"NeatWithoutXgroup", "Design Neat\nYgroup q.txt\n",
             "Error when reading Xgroup file: Design Neat needs an Xgroup line."},
        Case{"NeatWithoutYgroup", "Design Neat\nXgroup p.txt\n",
             "Error when reading Ygroup file: Design Neat needs a Ygroup line."},
        // Lines a random-groups run would ignore are refused, so a forgotten Design line shows.
        Case{"XgroupUnderRandomGroups", "Xgroup p.txt\nYgroup q.txt\n",
             "Error when reading design: Xgroup, Ygroup, Table, Weight and Anchor lines need Design Neat."},
        Case{"WeightUnderRandomGroups", "Design Random\nWeight 0.5\n",
             "Error when reading design: Xgroup, Ygroup, Table, Weight and Anchor lines need Design Neat."},
        Case{"ExternalUnderRandomGroups", "Anchor external\n",
             "Error when reading design: Xgroup, Ygroup, Table, Weight and Anchor lines need Design Neat."},
        Case{"NeatBeforeAnotherError", "Design Neat\nXgroup p.txt\nYgroup q.txt\nSeed x\n",
             "Error when reading seed."},
        Case{"NeatMethodUnderRandomGroups", "Method tucker\n",
             "Error when reading method: tucker does not equate under the random groups design."},
        Case{"NeatBaseUnderRandomGroups", "Method synthetic:w=0.5,base=tucker\n",
             "Error when reading method: tucker does not equate under the random groups design."},
        Case{"NeatKernelUnderRandomGroups", "Method kernel-pse:bandwidth=0.6\n",
             "Error when reading method: kernel-pse does not equate under the random groups design."},
        Case{"RandomGroupsKernelUnderNeat", "Design Neat\nXgroup p\nYgroup q\nMethod kernel:4\n",
             "Error when reading method: kernel does not equate under the common-item design."},
        Case{"RandomGroupsMethodUnderNeat", "Method pre:4\nDesign Neat\nXgroup p\nYgroup q\n",
             "Error when reading method: pre does not equate under the common-item design."},
        Case{"SmoothUnderNeat", "Design Neat\nXgroup p\nYgroup q\nSmooth linear\n",
             "Error when reading method: linear does not equate under the common-item design."},
        Case{"BadPresmoothingDegree", "Design Neat\nXgroup p\nYgroup q\nMethod fe-pre:score=0\n",
             "Error when reading method: degree of the total score '0' of fe-pre is not a whole number of at least 1."},
        // A later Parameter line overrides the Method line's value, and the final check still applies.
        Case{"MethodThenBadParameter", "Method pre:4\nParameter 0.5\n", "Invalid parameter for smoothing.\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// One valid file and the design fields it must produce; w1 uses kProportionalWeight for the
// proportional option.
struct DesignCase {
  const char* name;
  const char* text;
  StudyDesign design;
  const char* xGroup;
  const char* yGroup;
  const char* table;
  double w1;
  AnchorKind anchor;
};

class ControlFileDesigns : public ControlFileTest, public ::testing::WithParamInterface<DesignCase> {};

// Each file must parse cleanly before its fields are compared.
TEST_P(ControlFileDesigns, ReadsTheDesignLines) {
  const DesignCase& c = GetParam();
  ASSERT_EQ(read(c.text), "");
  EXPECT_EQ(parameters.design, c.design);
  EXPECT_EQ(parameters.commonItem.xGroupPath, c.xGroup);
  EXPECT_EQ(parameters.commonItem.yGroupPath, c.yGroup);
  EXPECT_EQ(parameters.commonItem.tablePath, c.table);
  EXPECT_EQ(parameters.commonItem.w1, c.w1);
  EXPECT_EQ(parameters.commonItem.anchor, c.anchor);
  EXPECT_EQ(inputPath, "in-default") << "the design's files are not the random groups' input";
}

// Short aliases keep each table row on one or two lines.
constexpr AnchorKind kInternal = AnchorKind::internal;
constexpr AnchorKind kExternal = AnchorKind::external;
constexpr StudyDesign kRandom = StudyDesign::randomGroups;
constexpr StudyDesign kNeat = StudyDesign::commonItem;

// Defaults shows the design fields without any design line. LeadingLettersAnyCase matches dES, xg,
// YGROUPS, t, W and anch to their keywords and takes Weight 1 as the upper end.
// ProportionalAfterANumber shows a later Weight line restoring the proportional setting.
// LastDesignHolds shows a second Design line replacing the first.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileDesigns,
    ::testing::Values(
        DesignCase{"Defaults", "Seed 5\n", kRandom, "", "", "", kProportionalWeight, kInternal},
        DesignCase{"RandomSaidAloud", "Design Random\n", kRandom, "", "", "", kProportionalWeight, kInternal},
        DesignCase{"NeatWithDefaults", "Design Neat\nXgroup p.txt\nYgroup q.txt\n", kNeat, "p.txt", "q.txt", "",
                   kProportionalWeight, kInternal},
        DesignCase{"EveryLine",
                   "Design Neat\nXgroup data/p.txt\nYgroup data/q.txt\nTable y.tab\nWeight 0.25\nAnchor external\n",
                   kNeat, "data/p.txt", "data/q.txt", "y.tab", 0.25, kExternal},
        DesignCase{"LeadingLettersAnyCase", "dES NEAT\nxg p\nYGROUPS q\nt s\nW 1\nanch EXTERNAL\n", kNeat, "p", "q",
                   "s", 1.0, kExternal},
        DesignCase{"WeightEnds", "Design neat\nXgroup p\nYgroup q\nWeight 0\nAnchor Internal\n", kNeat, "p", "q", "",
                   0.0, kInternal},
        DesignCase{"ProportionalAfterANumber", "Design Neat\nXgroup p\nYgroup q\nWeight 0.5\nWeight Proportional\n",
                   kNeat, "p", "q", "", kProportionalWeight, kInternal},
        DesignCase{"LastDesignHolds", "Design Random\nDesign Neat\nXgroup p\nYgroup q\n", kNeat, "p", "q", "",
                   kProportionalWeight, kInternal}),
    [](const ::testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

// Postsmoothing, the form's default, does not equate under the common-item design.
TEST_F(ControlFileTest, CommonItemDesignDefaultsToFrequencyEstimation) {
  // With Design Neat and no Method line, the post default changes to frequency estimation rather
  // than failing the design check.
  ASSERT_EQ(read("Design Neat\nXgroup p\nYgroup q\n"), "");
  EXPECT_EQ(parameters.method, kFrequencyEstimation);
  // A method that suits the design is kept even when its line comes before the Design line.
  ASSERT_EQ(read("Method chained\nDesign Neat\nXgroup p\nYgroup q\n"), "");
  EXPECT_EQ(parameters.method, kChainedEquipercentile);
  // The 3 in the middle slot does not come from the line, which gave only score=4 and cross=2.
  ASSERT_EQ(read("Design Neat\nXgroup p\nYgroup q\nMethod fe-pre:score=4,cross=2\n"), "");
  EXPECT_EQ(parameters.method, kFrequencyEstimationPre);
  EXPECT_EQ(parameters.methodValues, (std::array<double, 4>{4.0, 3.0, 2.0}));
  // Saying Random aloud leaves the post default in place.
  ASSERT_EQ(read("Design Random\n"), "");
  EXPECT_EQ(parameters.method, kPostSmooth);
}

// Keywords and method words are matched without regard to case, and gEN is enough for Generator.
TEST_F(ControlFileTest, KeywordsAndMethodWordsIgnoreCase) {
  ASSERT_EQ(read("rEPLICATIONS 7\nsEED 3\nsMOOTH lInear\nsCALE 0 10 1\ncolumns 3 2 1\ngEN PhiLox\n"), "");
  EXPECT_EQ(parameters.generator, GeneratorKind::philox);
  EXPECT_EQ(parameters.replications, 7);
  EXPECT_EQ(parameters.seed, 3);
  EXPECT_EQ(parameters.method, kLinear);
  EXPECT_EQ(parameters.scale.max, 10.0);
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{3, 2, 1}));
}

// Nothing counts as none and Lx as linear, so only the leading letters decide; a lone P is refused
// in the table because it could be post or pre. Parameter 1 is given so that pre passes the final
// check.
TEST_F(ControlFileTest, MethodWordsByLeadingLetters) {
  const std::pair<const char*, int> words[] = {{"Linear", kLinear},   {"mean", kMeanEqu},  {"None", kUnsmoothed},
                                               {"POST", kPostSmooth}, {"pre", kPreSmooth}, {"Nothing", kUnsmoothed},
                                               {"Lx", kLinear}};
  for (const auto& [word, method] : words) {
    ASSERT_EQ(read(std::string("Smooth ") + word + "\nParameter 1\n"), "") << word;
    EXPECT_EQ(parameters.method, method) << word;
  }
}

// The keyword comes from its leading letters only: Rubbish sets replications, SEXY the seed, SCALP
// the scale, Col the columns, In the input, Oops the output and Par the parameter. A lone S or Sx
// is refused in the table.
TEST_F(ControlFileTest, OnlyLeadingLettersOfKeywordsCount) {
  ASSERT_EQ(read("Rubbish 5\nSEXY 9\nSCALP 0 50 5\nCol 4 5 6\nIn x.txt\nOops y.txt\nPar 0.5\n"), "");
  EXPECT_EQ(parameters.replications, 5);
  EXPECT_EQ(parameters.seed, 9);
  EXPECT_EQ(parameters.scale.inc, 5.0);
  EXPECT_EQ(parameters.columns[2], 6);
  EXPECT_EQ(inputPath, "x.txt");
  EXPECT_EQ(outputPath, "y.txt");
  EXPECT_EQ(parameters.smoothingParameter, 0.5);
}

// The empty line stops reading, so neither Replications 30 nor the unknown Xyz is seen. With an
// empty first line nothing is read and the default 10 stays.
TEST_F(ControlFileTest, EmptyLineEndsTheFile) {
  ASSERT_EQ(read("Replications 20\n\nReplications 30\nXyz\n"), "");
  EXPECT_EQ(parameters.replications, 20);
  ASSERT_EQ(read("\nReplications 30\n"), "");
  EXPECT_EQ(parameters.replications, 10);
}

// A line of spaces and tabs ends the file just as an empty one does, so Xyz is never seen.
TEST_F(ControlFileTest, BlankOnlyLineEndsTheFileToo) {
  ASSERT_EQ(read("Replications 20\n  \t \nXyz\n"), "");
  EXPECT_EQ(parameters.replications, 20);
}

// Only a # in the first column marks a comment; the IndentedComment case is refused. The last
// Replications line wins.
TEST_F(ControlFileTest, CommentsAreSkippedAndLaterSettingsWin) {
  ASSERT_EQ(read("# a comment\nReplications 20\n#Replications 99\nReplications 40\n"), "");
  EXPECT_EQ(parameters.replications, 40);
}

// Each \r is dropped, so the \r\n\r\n pair reads as an empty line and ends the file before
// Replications 99.
TEST_F(ControlFileTest, DosLineEndsReadLikeUnixOnes) {
  ASSERT_EQ(read("Replications 20\r\nInput pop.txt\r\nScale 1 36 1\r\n\r\nReplications 99\r\n"), "");
  EXPECT_EQ(parameters.replications, 20);
  EXPECT_EQ(inputPath, "pop.txt");
  EXPECT_EQ(parameters.scale.inc, 1.0);
}

// Number fields take the leading number and drop the rest: 1.5 becomes column 1, 2x becomes 2,
// 12.9 becomes 12 replications and 0.3abc becomes 0.3. Weight, by contrast, refuses trailing text.
TEST_F(ControlFileTest, ConversionsIgnoreTrailingCharacters) {
  ASSERT_EQ(read("Columns 1.5 2x 3\nParameter 0.3abc\nReplications 12.9\nScale 1 36 1\n"), "");
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{1, 2, 3}));
  EXPECT_EQ(parameters.smoothingParameter, 0.3);
  EXPECT_EQ(parameters.replications, 12);
}

// Columns and Scale read three values after the keyword, and a fourth is ignored rather than
// refused.
TEST_F(ControlFileTest, FifthCellIsNotSeen) {
  ASSERT_EQ(read("Columns 4 5 6 junk\nScale 0 50 5 junk\n"), "");
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{4, 5, 6}));
  EXPECT_EQ(parameters.scale.inc, 5.0);
}

// Columns are stored one at a time, so 7 is kept, x stops the line, and the third column keeps its
// default of 3.
TEST_F(ControlFileTest, ValuesBeforeAFailingOneStay) {
  EXPECT_EQ(read("Columns 7 x 9\n"), "Error when reading Columns.");
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{7, 2, 3}));
}

// A negative seed loses its sign (-77 becomes 77), zero takes the clock, INT32_MIN is kept as it
// is, and 99999999999 is clamped to INT32_MAX.
TEST_F(ControlFileTest, SeedRules) {
  ASSERT_EQ(read("Seed -77\n"), "");
  EXPECT_EQ(parameters.seed, 77);
  ASSERT_EQ(read("Seed 0\n"), "");
  EXPECT_EQ(parameters.seed, static_cast<std::int32_t>(kNow));
  ASSERT_EQ(read("Seed -2147483648\n"), "");
  EXPECT_EQ(parameters.seed, INT32_MIN);
  ASSERT_EQ(read("Seed 99999999999\n"), "");
  EXPECT_EQ(parameters.seed, INT32_MAX);
}

// pre accepts 1 and 2, and post accepts 1, while the table refuses pre at 0.25 and post at 1.5.
// mean and linear take any number, even 50 and -3.
TEST_F(ControlFileTest, ParameterOfOneFitsBothSmoothingMethods) {
  EXPECT_EQ(read("Smooth pre\nParameter 1\n"), "");
  EXPECT_EQ(read("Smooth post\nParameter 1\n"), "");
  EXPECT_EQ(read("Smooth pre\nParameter 2\n"), "");
  EXPECT_EQ(read("Smooth mean\nParameter 50\n"), "");
  EXPECT_EQ(read("Smooth linear\nParameter -3\n"), "");
}

// Methods without smoothing skip the check, so NaN and infinity pass here while they are refused
// for pre and post in the table.
TEST_F(ControlFileTest, NonNumbersAreAnyParameterForTheUnsmoothedMethods) {
  EXPECT_EQ(read("Smooth none\nParameter nan\n"), "");
  EXPECT_EQ(read("Smooth mean\nParameter inf\n"), "");
}

// Wrapping would turn column 65538 into column 2 and read the wrong numbers without a word.
TEST_F(ControlFileTest, ColumnsBeyondSixteenBitsStopAtTheEnds) {
  // Out-of-range columns clamp to the int16 ends: 65538 becomes 32767, -70000 becomes -32768, and
  // the 20-digit value becomes 32767.
  ASSERT_EQ(read("Columns 65538 -70000 99999999999999999999\n"), "");
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{32767, -32768, 32767}));
  // The exact ends themselves are kept unchanged.
  ASSERT_EQ(read("Columns 32767 -32768 0\n"), "");
  EXPECT_EQ(parameters.columns, (std::array<std::int16_t, 3>{32767, -32768, 0}));
}

// A folder opens for reading but gives a read error, which must not pass for an empty file
// and fill the form with defaults.
TEST_F(ControlFileTest, FolderCannotBeRead) {
  // The temporary directory's own path opens as a folder, not as a file.
  parameters = controlFileDefaults();
  EXPECT_EQ(readControlFile(dir_.path().string(), parameters, inputPath, outputPath, [] { return kNow; }),
            "Can't open the control file");
}

TEST_F(ControlFileTest, PathKeepsItsCase) {
  ASSERT_EQ(read("I /Data/Forms/X.TXT\n"), "");
  EXPECT_EQ(inputPath, "/Data/Forms/X.TXT");
}

// What the windows save must come back as the same run: every field, both designs, numbers that
// need all their digits, and a method written as a candidate with its parameters.
TEST_F(ControlFileTest, WrittenFileReadsBackToTheSameRun) {
  RunParameters neat = controlFileDefaults();
  neat.design = StudyDesign::commonItem;
  // 0.1 + 0.2 is not exactly 0.3 in binary, so it checks that the writer prints every digit needed
  // for exact equality.
  neat.commonItem = {"groups/p.txt", "groups/q.txt", "groups/table.txt", 0.1 + 0.2, AnchorKind::external};
  neat.method = kFrequencyEstimationPre;
  neat.methodValues = {4.0, 2.0, 1.0};
  neat.replications = 321;
  neat.seed = 987654;
  // 100/3 and 0.1, like 1/7 and 1e-3 below, also need every digit to read back exactly.
  neat.scale = {100.0 / 3.0, 180.5, 0.1};
  neat.generator = GeneratorKind::philox;
  // Copies neat and swaps in proportional weight, an internal anchor, no table, and tucker with no
  // values.
  RunParameters proportional = neat;
  proportional.commonItem = {"p.txt", "q.txt", "", kProportionalWeight, AnchorKind::internal};
  proportional.method = kTucker;
  proportional.methodValues = {};
  RunParameters random = controlFileDefaults();
  random.method = kPreSmooth;
  random.smoothingParameter = 6.0;
  random.columns = {3, 1, 2};
  random.seed = 41;
  random.scale = {0.0, 1.0 / 7.0, 1e-3};

  // Each form is written, read back through the fixture, and compared field by field.
  for (const RunParameters& written : {neat, proportional, random}) {
    std::string text;
    // The common-item forms pass an empty input path because their data comes from the Xgroup and
    // Ygroup files.
    ASSERT_EQ(controlFileText(written, written.design == StudyDesign::randomGroups ? "pop.txt" : "", "report.txt", text),
              "");
    ASSERT_EQ(read(text), "") << text;
    EXPECT_EQ(parameters.design, written.design) << text;
    EXPECT_EQ(parameters.commonItem.xGroupPath, written.commonItem.xGroupPath);
    EXPECT_EQ(parameters.commonItem.yGroupPath, written.commonItem.yGroupPath);
    EXPECT_EQ(parameters.commonItem.tablePath, written.commonItem.tablePath);
    EXPECT_EQ(parameters.commonItem.w1, written.commonItem.w1);
    EXPECT_EQ(parameters.commonItem.anchor, written.commonItem.anchor);
    // Comparing the candidates checks the method and its values together, whether the form holds
    // them in methodValues or smoothingParameter.
    EXPECT_EQ(runCandidate(parameters), runCandidate(written)) << text;
    EXPECT_EQ(parameters.replications, written.replications);
    EXPECT_EQ(parameters.seed, written.seed);
    EXPECT_EQ(parameters.scale.min, written.scale.min);
    EXPECT_EQ(parameters.scale.max, written.scale.max);
    EXPECT_EQ(parameters.scale.inc, written.scale.inc);
    EXPECT_EQ(parameters.generator, written.generator);
    EXPECT_EQ(outputPath, "report.txt");
    // Columns and the input path matter only for random groups, so only those forms compare them.
    if (written.design == StudyDesign::randomGroups) {
      EXPECT_EQ(parameters.columns, written.columns);
      EXPECT_EQ(inputPath, "pop.txt");
    }
  }
}

// A name the reader would split or cut is refused rather than written wrong.
TEST_F(ControlFileTest, NamesAControlFileCannotHoldAreRefused) {
  RunParameters neat = controlFileDefaults();
  neat.design = StudyDesign::commonItem;
  neat.method = kFrequencyEstimation;
  neat.commonItem.yGroupPath = "q.txt";
  std::string text = "kept";
  neat.commonItem.xGroupPath = "my groups/p.txt";
  // A blank would split the name into two cells when the file is read back.
  EXPECT_EQ(controlFileText(neat, "", "out.txt", text), "The Xgroup file's name has a blank, which a control file cannot hold.");
  neat.commonItem.xGroupPath = std::string(150, 'p');
  // 150 characters is over the limit of a line.
  EXPECT_EQ(controlFileText(neat, "", "out.txt", text), "The Xgroup file's name is too long for a control file.");
  // A refused write leaves the caller's text as it was.
  EXPECT_EQ(text, "kept");
  // The longest name a line takes still reads back whole.
  neat.commonItem.xGroupPath = std::string(148 - 7, 'p');
  ASSERT_EQ(controlFileText(neat, "", "out.txt", text), "");
  ASSERT_EQ(read(text), "");
  EXPECT_EQ(parameters.commonItem.xGroupPath, neat.commonItem.xGroupPath);
}

}  // namespace
}  // namespace varrow
