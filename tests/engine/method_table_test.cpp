/*
 * Checks the table of equating methods and the candidate syntax built on it: looking rows up by
 * code or word, parameter rules, failures of equating, and the text that parses to candidates and
 * is printed back from them. Most parse cases go through expectParsed, which also checks that a
 * refused text appends nothing. expectReadsBack checks that printing a candidate and parsing the
 * text again gives the same candidate. tableWithConstant copies the built-in rows and adds one
 * more, which is enough for the parser, the printer, the syntax help, the defaults and the
 * equating to handle it. The whole list is held in a local vector while a MethodTable made from it
 * is used.
 */
#include "engine/equating/method_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/study/run_parameters.h"

namespace varrow {
namespace {

// Only the five button codes have names. 0, 6 and -1 all give the empty string, and so, by a later
// test, do the candidate-only rows.
TEST(MethodName, NamesEachCodeAndNothingElse) {
  EXPECT_EQ(methodName(kPostSmooth), "Post-Smoothing");
  EXPECT_EQ(methodName(kPreSmooth), "Pre-Smoothing");
  EXPECT_EQ(methodName(kUnsmoothed), "Unsmoothed equipercentile");
  EXPECT_EQ(methodName(kLinear), "Linear");
  EXPECT_EQ(methodName(kMeanEqu), "Mean");
  EXPECT_EQ(methodName(0), "");
  EXPECT_EQ(methodName(6), "");
  EXPECT_EQ(methodName(-1), "");
}

// The form's buttons are the rows with a button, in order: codes 1 to 5 in the form's order; the
// identity has no button and no control-file word.
TEST(MethodTable, ButtonsAreTheFiveCodesInOrderAndWordsAreDistinct) {
  // Each row must be found again both by its code and by its word. The inner loop compares each
  // pair of rows once (j < i), so any repeated word or code fails.
  const auto table = methodTable();
  std::vector<int> buttons;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].buttonText != nullptr) buttons.push_back(table[i].code);
    EXPECT_EQ(findMethod(table[i].code), &table[i]);
    EXPECT_EQ(methodFromWord(table[i].word), &table[i]);
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_STRNE(table[i].word, table[j].word);
      EXPECT_NE(table[i].code, table[j].code);
    }
  }
  EXPECT_EQ(buttons, (std::vector<int>{kPostSmooth, kPreSmooth, kUnsmoothed, kLinear, kMeanEqu}));
  // The identity row exists in the table but has neither a control-file key nor a button, so it
  // can only be reached through candidate text. Code 100 is in no row.
  const MethodInfo* identity = findMethod(kIdentityMethod);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->controlKey, nullptr);
  EXPECT_EQ(identity->buttonText, nullptr);
  EXPECT_EQ(findMethod(100), nullptr);
}

struct WordCase {
  const char* word;
  int code;  // 0: no method
};

// A control file's word is read by its first letter, or its first two for the words that share P.
TEST(MethodTable, ControlWordsAreReadByTheirLeadingLetters) {
  // Unlike candidate words, control words ignore case ("mEAN", "pr", "PO"). A lone "P" or "Pxx" is
  // refused. So are "unsmoothed" and "equipercentile", though "none" and "n" reach the same
  // method.
  const WordCase cases[] = {{"postsmooth", kPostSmooth}, {"PO", kPostSmooth},    {"Presmooth", kPreSmooth},
                            {"pr", kPreSmooth},          {"None", kUnsmoothed},   {"n", kUnsmoothed},
                            {"Linear", kLinear},         {"mEAN", kMeanEqu},      {"P", 0},
                            {"Pxx", 0},                  {"", 0},                 {"unsmoothed", 0},
                            {"equipercentile", 0}};
  for (const WordCase& c : cases) {
    const MethodInfo* method = methodFromControlWord(c.word);
    // A null result is mapped to code 0, so a word that should find nothing and one that should
    // find a row are checked by the same comparison.
    EXPECT_EQ(method == nullptr ? 0 : method->code, c.code) << c.word;
  }
}

// Post-smoothing takes 0 to 1 inclusive, and 1.0000001 already fails. Pre-smoothing needs at least
// 1 and a finite value. Methods without a parameter accept anything, even NaN.
TEST(MethodTable, ParameterRulesAreTheControlFilesRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const MethodInfo& post = *findMethod(kPostSmooth);
  const MethodInfo& pre = *findMethod(kPreSmooth);
  EXPECT_TRUE(acceptsParameter(post, 0.0));
  EXPECT_TRUE(acceptsParameter(post, 1.0));
  EXPECT_FALSE(acceptsParameter(post, 1.0000001));
  EXPECT_FALSE(acceptsParameter(post, nan));
  EXPECT_TRUE(acceptsParameter(pre, 1.0));
  EXPECT_FALSE(acceptsParameter(pre, 0.99));
  EXPECT_FALSE(acceptsParameter(pre, inf));
  for (const int code : {kUnsmoothed, kLinear, kMeanEqu}) EXPECT_TRUE(acceptsParameter(*findMethod(code), nan));
}

TEST(MethodTable, EquatingFailureAndNonFiniteScoresAreMethodFailures) {
  const std::vector<double> x = {0.25, 0.25, 0.25, 0.25};
  const std::vector<double> flat = {0.0, 1.0, 0.0, 0.0};  // one score: no spread for linear
  std::vector<double> eq(4);
  EquatingWorkspace workspace;
  // With a one-point X distribution the linear slope has no spread to divide by, so it fails. The
  // failure is reported as a method failure with the shared equating message. An unknown code
  // (100) also fails that way instead of crashing.
  EXPECT_TRUE(equateMethod({kLinear, 0.0}, {x, x, 100.0, 100.0}, workspace, eq).ok());
  const Outcome linear = equateMethod({kLinear, 0.0}, {flat, x, 100.0, 100.0}, workspace, eq);
  EXPECT_EQ(linear.status, Status::methodFailed);
  EXPECT_EQ(linear.message, kEquatingError);
  EXPECT_EQ(equateMethod({100, 0.0}, {x, x, 100.0, 100.0}, workspace, eq).status, Status::methodFailed);
}

struct CandidateCase {
  const char* text;
  std::vector<Candidate> candidates;  // empty: rejected
  const char* messagePart;
};

// Parses c.text after the candidates already in out: appended as listed, or refused with a message
// holding c.messagePart and nothing appended.
void expectParsed(const CandidateCase& c, std::vector<Candidate> out) {
  // The count is taken before parsing, because the parse appends to candidates that are already
  // there.
  const std::size_t before = out.size();
  const std::string message = parseCandidates(c.text, out);
  // An empty expected list means refusal. Even when part of the text parsed, as in
  // "post:0.1,,0.2", the vector must keep its old length.
  if (c.candidates.empty()) {
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.text << ": " << message;
    EXPECT_EQ(out.size(), before) << c.text << " appended after a failure";
    return;
  }
  EXPECT_EQ(message, "") << c.text;
  ASSERT_EQ(out.size(), before + c.candidates.size()) << c.text;
  for (std::size_t k = 0; k < c.candidates.size(); ++k) {
    // The method code is compared on its own first, and then the whole candidate, which includes
    // its values and chosen bits.
    EXPECT_EQ(out[before + k].method, c.candidates[k].method) << c.text;
    EXPECT_EQ(out[before + k], c.candidates[k]) << c.text;
  }
}

// The candidate's text parses back to the candidate alone.
void expectReadsBack(const Candidate& candidate, MethodTable table = methodTable()) {
  // The same table is used both ways, so the round trip also works for rows that exist only in a
  // test table.
  const std::string text = candidateText(candidate, table);
  std::vector<Candidate> again;
  ASSERT_EQ(parseCandidates(text, again, table), "") << text;
  ASSERT_EQ(again.size(), 1u) << text;
  EXPECT_EQ(again[0].method, candidate.method) << text;
  EXPECT_EQ(again[0], candidate) << text;
}

TEST(Candidates, ParseEveryWrittenForm) {
  // Named parameters list values with "/" and positional ones with ",". Once a named parameter is
  // given, no positional value may follow it. Method words are case-sensitive, so "POST" is
  // unknown. Each refusal message names the bad value with its method.
  const CandidateCase cases[] = {
      {"post:0.05,0.1,1", {{kPostSmooth, 0.05}, {kPostSmooth, 0.1}, {kPostSmooth, 1.0}}, ""},
      {"post:0", {{kPostSmooth, 0.0}}, ""},
      {"pre:2,4,6", {{kPreSmooth, 2.0}, {kPreSmooth, 4.0}, {kPreSmooth, 6.0}}, ""},
      {"none", {{kUnsmoothed, 0.0}}, ""},
      {"linear", {{kLinear, 0.0}}, ""},
      {"mean", {{kMeanEqu, 0.0}}, ""},
      {"identity", {{kIdentityMethod, 0.0}}, ""},
      {"post", {}, "needs smoothing parameters"},
      {"post:", {}, "needs smoothing parameters"},
      {"post:1.5", {}, "'1.5' of post"},
      {"post:-0.1", {}, "'-0.1' of post"},
      {"post:0.1,,0.2", {}, "'' of post"},
      {"post:nan", {}, "'nan' of post"},
      {"post:0.1x", {}, "'0.1x' of post"},
      {"pre:2.5", {}, "'2.5' of pre"},
      {"pre:0", {}, "'0' of pre"},
      {"pre", {}, "needs degrees"},
      {"none:3", {}, "takes no parameter"},
      {"identity:", {}, "takes no parameter"},
      {"spline:0.1", {}, "unknown method 'spline'"},
      {"POST:0.1", {}, "unknown method 'POST'"},
      {"post:s=0.05/0.1", {{kPostSmooth, 0.05}, {kPostSmooth, 0.1}}, ""},
      {"pre:degree=4", {{kPreSmooth, 4.0}}, ""},
      {"pre:4,degree=6", {}, "given twice"},
      {"pre:degree=6,4", {}, "stands after named parameters"},
      {"pre:bandwidth=0.6", {}, "has no parameter 'bandwidth'"},
      {"pre:degree=", {}, "'' of pre"},
      {"post:s=0.1/1.5", {}, "'1.5' of post"},
      {"", {}, "unknown method ''"},
  };
  // Every case starts after an existing linear candidate, so both appending and appending nothing
  // on refusal are tested.
  for (const CandidateCase& c : cases) expectParsed(c, {{kLinear, 0.0}});
}

TEST(Candidates, WrittenBackAsParsed) {
  for (const Candidate& candidate : defaultCandidates()) expectReadsBack(candidate);
  // Values print in their shortest form, so 6.0 becomes "pre:6". A method without parameters
  // prints without a colon.
  EXPECT_EQ(candidateText({kPostSmooth, 0.05}), "post:0.05");
  EXPECT_EQ(candidateText({kPreSmooth, 6.0}), "pre:6");
  EXPECT_EQ(candidateText({kIdentityMethod, 0.0}), "identity");
}

// A method added to the table reaches the parser, the printer, the help and the defaults with no
// other change: here a constant equating with a required level and an optional slope.
bool equateConstant(const Candidate& c, const EquatingInput&, EquatingWorkspace&, std::span<double> eq) {
  // Bit 1 of chosenByMethod marks a slope the method picks. In that case 0.5 is used and values[1]
  // is ignored. Example: level 5 with the slope left out gives 5, 5.5, 6 and 6.5 for scores 0 to
  // 3.
  const bool slopeChosen = (c.chosenByMethod >> 1) & 1u;
  for (std::size_t i = 0; i < eq.size(); ++i)
    eq[i] = c.values[0] + (slopeChosen ? 0.5 : c.values[1]) * static_cast<double>(i);
  return true;
}

// These are the default levels. The defaults test expects one constant candidate for each, so two.
constexpr double kLevels[] = {1.0, 2.0};
// The first row is the level, from 0 to 10, with kLevels as its defaults. The second is the slope,
// from -1 to 1. The tests show that the level is required ("needs levels") and that the slope is
// bracketed as optional in the syntax.
constexpr ParameterInfo kConstantParameters[] = {
    {"level", "LEVEL", "level", "levels", false, 0.0, 10.0, "a number from 0 to 10", 0.0, 10.0, true, 0.0, false,
     kLevels, false},
    {"slope", "SLOPE", "slope", "slopes", false, -1.0, 1.0, "a number from -1 to 1", -1.0, 1.0, false, 0.0, true,
     {}, false},
};

std::vector<MethodInfo> tableWithConstant() {
  std::vector<MethodInfo> rows(methodTable().begin(), methodTable().end());
  // Code 42 and the word "constant" are in no built-in row, so only this table parses them.
  rows.push_back({42, nullptr, "constant", "Constant", nullptr, kConstantParameters, 0, kRandomGroups, false, true,
                  equateConstant});
  return rows;
}

TEST(MethodTable, AddedRowIsParsedPrintedHelpedDefaultedAndEquated) {
  const std::vector<MethodInfo> rows = tableWithConstant();
  const MethodTable table(rows);

  std::vector<Candidate> parsed;
  // Two levels with one slope give two candidates, each carrying slope 0.25. The printer writes
  // both parameters back by name.
  ASSERT_EQ(parseCandidates("constant:level=3/4,slope=0.25", parsed, table), "");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].values[0], 3.0);
  EXPECT_EQ(parsed[1].values[0], 4.0);
  EXPECT_EQ(parsed[1].values[1], 0.25);
  EXPECT_EQ(candidateText(parsed[1], table), "constant:level=4,slope=0.25");

  parsed.clear();
  // A positional value fills the first parameter, the level. The left-out slope sets bit 1
  // (chosenByMethod == 2), so the printer omits it and equating uses the chosen slope 0.5.
  ASSERT_EQ(parseCandidates("constant:5", parsed, table), "");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].chosenByMethod, 2u);
  EXPECT_EQ(candidateText(parsed[0], table), "constant:level=5");
  // The three refusals are a missing level, a level above 10, and the built-in table, which does
  // not know "constant".
  EXPECT_NE(parseCandidates("constant:slope=0.5", parsed, table).find("needs levels"), std::string::npos);
  EXPECT_NE(parseCandidates("constant:level=11", parsed, table).find("a number from 0 to 10"), std::string::npos);
  EXPECT_NE(parseCandidates("constant:1", parsed), "") << "the built-in table does not know the row";

  EXPECT_NE(candidateSyntax(table).find("constant:level=LEVEL,[slope=SLOPE]"), std::string::npos);
  const std::vector<Candidate> defaults = defaultCandidates(table);
  // The two default levels give two default constant candidates.
  EXPECT_EQ(std::count_if(defaults.begin(), defaults.end(), [](const Candidate& c) { return c.method == 42; }), 2);
  const std::vector<std::string> lines = defaultCandidateLines({}, table);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "constant:level=1"), lines.end());

  const std::vector<double> x = {0.25, 0.25, 0.25, 0.25};
  std::vector<double> eq(4);
  EquatingWorkspace workspace;
  // parsed[0] is the "constant:5" candidate, so the expected row is 5 plus 0.5 per score.
  ASSERT_TRUE(equateCandidate(parsed[0], {x, x, 10.0, 10.0}, workspace, eq, table).ok());
  EXPECT_EQ(eq, (std::vector<double>{5.0, 5.5, 6.0, 6.5}));
}

// A round trip for every combination the syntax can write: each printed candidate parses back to it.
TEST(Candidates, MultiParameterCandidatesReadBackAsWritten) {
  const std::vector<MethodInfo> rows = tableWithConstant();
  const MethodTable table(rows);
  std::vector<Candidate> parsed;
  // Named lists multiply out: 3 levels times 2 slopes gives 6 candidates, and each must print and
  // parse back to itself.
  ASSERT_EQ(parseCandidates("constant:level=0/0.1/10,slope=-1/0.3", parsed, table), "");
  ASSERT_EQ(parsed.size(), 6u);
  for (const Candidate& candidate : parsed) expectReadsBack(candidate, table);
}

TEST(Candidates, DefaultLinesTakeTheRunsOwnValueOnce) {
  // The run's own post value 0.25 joins the default list in sorted order. Pre degree 4 is already
  // a default, so it shows once. 0.5 does not appear in the pre line.
  const std::vector<std::string> lines = defaultCandidateLines({Candidate(kPostSmooth, 0.25), Candidate(kPreSmooth, 4.0),
                                                                Candidate(kPreSmooth, 0.5)});
  EXPECT_EQ(lines, (std::vector<std::string>{"post:0.05,0.1,0.2,0.25,0.3,0.5,0.75,1", "pre:2,3,4,5,6,7,8", "none",
                                             "linear", "mean", "identity"}));
}

TEST(Candidates, DuplicatesAreMergedInOrderWithOneNoteEach) {
  struct Case {
    const char* written;
    const char* kept;  // candidateText of each, space-separated
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"post:0.2,0.2", "post:0.2", {"post:0.2 is given 2 times; it is run once"}},
      {"post:0.2,0.20,0.1 pre:3 none none", "post:0.2 post:0.1 pre:3 none",
       {"post:0.2 is given 2 times; it is run once", "none is given 2 times; it is run once"}},
      {"post:0.1,0.10000000000000001 pre:3,3,3", "post:0.1 pre:3", {"post:0.1 is given 2 times; it is run once",
                                                                    "pre:3 is given 3 times; it is run once"}},
      {"post:0.2,0.21 pre:2 post:2e-1", "post:0.2 post:0.21 pre:2", {"post:0.2 is given 2 times; it is run once"}},
      {"linear mean identity", "linear mean identity", {}},
  };
  for (const Case& c : cases) {
    std::vector<Candidate> candidates;
    std::string written = c.written;
    // Each space-separated word is parsed on its own and appended to the same vector. When no
    // space is left, substr takes the rest of the line and at becomes npos, which ends the loop.
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t space = written.find(' ', at);
      ASSERT_EQ(parseCandidates(written.substr(at, space - at), candidates), "") << c.written;
      at = space == std::string::npos ? space : space + 1;
    }
    const std::vector<std::string> notes = mergeDuplicateCandidates(candidates);
    std::string kept;
    // The kept candidates are joined with single spaces, with no leading space before the first.
    for (const Candidate& k : candidates) kept.append(kept.empty() ? "" : " ").append(candidateText(k));
    EXPECT_EQ(kept, c.kept) << c.written;
    EXPECT_EQ(notes, c.notes) << c.written;
  }
}

// A log-linear degree of n - 1 or more saturates a form of n score points; other methods fit any form.
TEST(Candidates, ProblemsWithTheFormsNameTheDegree) {
  // With forms of 9 and 12 points, the limit comes from the smaller form. Degree 7.9 still passes,
  // and 8 is named as the problem. With 12 and 9 the message gives "at most 7".
  EXPECT_EQ(candidateProblem({kPreSmooth, 7.0}, 9, 12), "");
  EXPECT_EQ(candidateProblem({kPreSmooth, 7.9}, 9, 12), "");
  EXPECT_NE(candidateProblem({kPreSmooth, 8.0}, 9, 12).find("degree 8 of pre"), std::string::npos);
  EXPECT_NE(candidateProblem({kPreSmooth, 10.0}, 12, 9).find("at most 7"), std::string::npos);
  for (const Candidate& c : {Candidate{kPostSmooth, 1.0}, Candidate{kUnsmoothed, 0.0}, Candidate{kLinear, 0.0},
                             Candidate{kMeanEqu, 0.0}, Candidate{kIdentityMethod, 0.0}})
    EXPECT_EQ(candidateProblem(c, 4, 4), "") << candidateText(c);
}

// Builds a candidate with explicit values and chosen bits, for comparing against rows that take
// several parameters.
Candidate withValues(int code, std::array<double, kMaxParameters> values, std::uint8_t chosen = 0) {
  Candidate candidate(code);
  candidate.values = values;
  candidate.chosenByMethod = chosen;
  return candidate;
}

// The rows a candidate alone selects: circle-arc in two words, synthetic with a weight and a base
// candidate (the base's code and first parameter in the second and third values), kernel with
// a degree (6 when left out), a bandwidth the method chooses when left out (bit 1) and K.
TEST(Candidates, ParseTheCandidateOnlyRows) {
  // The synthetic row keeps its weight in the first value and the base's code and first parameter
  // in the next two. The base takes the rest of the text, so "base=none,w=0.5" reads "none,w=0.5"
  // as a method word. Weights multiply with the base's own list, weights outermost: w=0/1 with
  // post:0.1,0.2 gives four candidates. A base must be a single candidate, so kernel, which sets
  // chosen bits, and a nested synthetic are refused.
  const CandidateCase cases[] = {
      {"circle-arc", {{kCircleArc}}, ""},
      {"circle-arc-symmetric", {{kCircleArcSymmetric}}, ""},
      {"circle-arc:1", {}, "takes no parameter"},
      {"circle", {}, "unknown method 'circle'"},
      {"kernel", {withValues(kKernel, {6, 0, 0}, 2)}, ""},
      {"kernel:4", {withValues(kKernel, {4, 0, 0}, 2)}, ""},
      {"kernel:degree=4,bandwidth=0.6/1",
       {withValues(kKernel, {4, 0.6, 0}), withValues(kKernel, {4, 1, 0})}, ""},
      {"kernel:pen2=0.5", {withValues(kKernel, {6, 0, 0.5}, 2)}, ""},
      {"kernel:bandwidth=0", {}, "bandwidth '0' of kernel"},
      {"kernel:degree=2.5", {}, "degree '2.5' of kernel"},
      {"kernel:pen2=-1", {}, "PEN2 weight '-1' of kernel"},
      {"synthetic:w=0.5,base=linear", {withValues(kSynthetic, {0.5, kLinear, 0})}, ""},
      {"synthetic:0.25,0.75,base=pre:4",
       {withValues(kSynthetic, {0.25, kPreSmooth, 4}), withValues(kSynthetic, {0.75, kPreSmooth, 4})}, ""},
      {"synthetic:w=0/1,base=post:0.1,0.2",
       {withValues(kSynthetic, {0, kPostSmooth, 0.1}), withValues(kSynthetic, {0, kPostSmooth, 0.2}),
        withValues(kSynthetic, {1, kPostSmooth, 0.1}), withValues(kSynthetic, {1, kPostSmooth, 0.2})}, ""},
      {"synthetic:w=0.5,base=circle-arc", {withValues(kSynthetic, {0.5, kCircleArc, 0})}, ""},
      {"synthetic:w=0.5", {}, "method synthetic needs bases (base=...)"},
      {"synthetic:base=linear", {}, "method synthetic needs weights"},
      {"synthetic:w=1.5,base=linear", {}, "weight '1.5' of synthetic"},
      {"synthetic:w=0.5,base=", {}, "base of synthetic: unknown method ''"},
      {"synthetic:w=0.5,base=pre", {}, "base of synthetic: method pre needs degrees"},
      {"synthetic:w=0.5,base=kernel:4", {}, "base kernel of synthetic is not a candidate of at most one"},
      {"synthetic:w=0.5,base=synthetic:w=1,base=none", {}, "base synthetic of synthetic is not a candidate"},
      {"synthetic:base=none,w=0.5", {}, "base of synthetic: unknown method 'none,w=0.5'"},
  };
  for (const CandidateCase& c : cases) expectParsed(c, {});
}

TEST(Candidates, CandidateOnlyRowsAreWrittenBackAsParsed) {
  // Printing normalises: kernel always writes degree and pen2 but writes bandwidth only when one
  // was given, a positional weight becomes "w=", and 0.20 prints as 0.2.
  const std::pair<const char*, const char*> cases[] = {
      {"circle-arc", "circle-arc"},
      {"circle-arc-symmetric", "circle-arc-symmetric"},
      {"kernel", "kernel:degree=6,pen2=0"},
      {"kernel:4", "kernel:degree=4,pen2=0"},
      {"kernel:degree=8,bandwidth=0.65,pen2=0.5", "kernel:degree=8,bandwidth=0.65,pen2=0.5"},
      {"synthetic:0.5,base=none", "synthetic:w=0.5,base=none"},
      {"synthetic:w=0.3,base=post:0.20", "synthetic:w=0.3,base=post:0.2"},
      {"synthetic:w=1,base=identity", "synthetic:w=1,base=identity"},
  };
  for (const auto& [written, printed] : cases) {
    std::vector<Candidate> parsed;
    ASSERT_EQ(parseCandidates(written, parsed), "") << written;
    ASSERT_EQ(parsed.size(), 1u) << written;
    EXPECT_EQ(candidateText(parsed[0]), printed);
    expectReadsBack(parsed[0]);
  }
  // The syntax help must list the candidate-only rows as well, including their optional parameters
  // in brackets.
  const std::string syntax = candidateSyntax();
  for (const char* form : {"circle-arc, circle-arc-symmetric", "synthetic:w=W,base=CANDIDATE",
                           "kernel:[degree=DEGREE],[bandwidth=H],[pen2=K]", " or identity"})
    EXPECT_NE(syntax.find(form), std::string::npos) << form << " in " << syntax;
}

// The comparison without candidates keeps today's list: no candidate-only row joins it.
TEST(Candidates, CandidateOnlyRowsStayOutOfTheDefaults) {
  // Default candidates come only from codes up to kMeanEqu.
  for (const Candidate& c : defaultCandidates())
    EXPECT_LE(c.method, kMeanEqu) << candidateText(c);
  for (const int code : {kCircleArc, kCircleArcSymmetric, kSynthetic, kKernel}) {
    // Each candidate-only row has no button, no control key and no method name, so the form and
    // control files cannot select it.
    const MethodInfo& method = *findMethod(code);
    EXPECT_EQ(method.buttonText, nullptr) << method.word;
    EXPECT_EQ(method.controlKey, nullptr) << method.word;
    EXPECT_EQ(methodName(code), "") << method.word;
  }
}

// Through the table: w = 1 is the base to the last bit, w = 0 the identity, for every kind of base.
TEST(MethodTable, SyntheticAtItsEndsIsItsBaseAndTheIdentity) {
  const std::vector<double> x = {0.05, 0.1, 0.2, 0.3, 0.2, 0.1, 0.05};
  const std::vector<double> y = {0.02, 0.08, 0.15, 0.25, 0.25, 0.15, 0.1};
  const EquatingInput input{x, y, 200.0, 300.0};
  EquatingWorkspace workspace;
  for (const char* base : {"none", "linear", "mean", "post:0.3", "pre:3", "circle-arc", "circle-arc-symmetric",
                           "identity"}) {
    std::vector<Candidate> parsed;
    // "w=1/0" yields the w = 1 candidate first and the w = 0 candidate second.
    ASSERT_EQ(parseCandidates(std::string("synthetic:w=1/0,base=") + base, parsed), "") << base;
    ASSERT_EQ(parsed.size(), 2u);
    std::vector<Candidate> alone;
    ASSERT_EQ(parseCandidates(base, alone), "");
    std::vector<double> expected(x.size()), one(x.size()), zero(x.size());
    ASSERT_TRUE(equateCandidate(alone[0], input, workspace, expected).ok()) << base;
    ASSERT_TRUE(equateCandidate(parsed[0], input, workspace, one).ok()) << base;
    ASSERT_TRUE(equateCandidate(parsed[1], input, workspace, zero).ok()) << base;
    // Exact equality is checked, with no tolerance.
    EXPECT_EQ(one, expected) << base;
    // With w = 0 each score equates to itself, so the seven-point forms give 0 through 6.
    EXPECT_EQ(zero, (std::vector<double>{0, 1, 2, 3, 4, 5, 6})) << base;
  }
}

// A base that cannot equate, or saturates the forms, is the synthetic candidate's failure.
TEST(MethodTable, SyntheticFailsWithItsBase) {
  const std::vector<double> x = {0.25, 0.25, 0.25, 0.25};
  const std::vector<double> flat = {0.0, 1.0, 0.0, 0.0};
  std::vector<double> eq(4);
  EquatingWorkspace workspace;
  std::vector<Candidate> parsed;
  ASSERT_EQ(parseCandidates("synthetic:w=0.5,base=linear", parsed), "");
  // Because the flat X form makes linear fail, the synthetic candidate built on it fails the same
  // way.
  EXPECT_EQ(equateCandidate(parsed[0], {flat, x, 100.0, 100.0}, workspace, eq).status, Status::methodFailed);
  parsed.clear();
  ASSERT_EQ(parseCandidates("synthetic:w=0.5,base=pre:8", parsed), "");
  // Degree 8 saturates a nine-point form, so the base's problem is reported with the synthetic
  // prefix. With ten points the same candidate passes.
  EXPECT_NE(candidateProblem(parsed[0], 9, 12).find("base of synthetic: degree 8 of pre saturates"),
            std::string::npos);
  EXPECT_EQ(candidateProblem(parsed[0], 10, 12), "");
  // Kernel's degree is checked against the forms in the same way as pre-smoothing's.
  EXPECT_NE(candidateProblem(withValues(kKernel, {8, 0, 0}, 2), 9, 12).find("degree 8 of kernel"),
            std::string::npos);
}

}  // namespace
}  // namespace varrow
