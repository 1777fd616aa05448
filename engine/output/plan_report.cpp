/*
 * Prints the results of a sample-size plan, drawn from bootstrap replications or from analytic
 * standard errors, either as a tab-separated summary or as a long CSV. A summary holds
 * key-tab-value settings lines, a blank line, a table with one row per candidate giving the needed
 * sizes and a note, a blank line, and a curve table with one row per candidate and size tried. The
 * CSV has one row per candidate, curve point and X score. Each printer is a ContentWriter passed
 * to writeOutputFile, which decides where the bytes go and prints numbers with a decimal point.
 */
#include "engine/output/plan_report.h"

#include <cstdio>
#include <string>

#include "engine/output/output_file.h"

namespace varrow {
namespace {

// Any PlanScore other than raw prints as scale.
const char* onText(PlanScore on) { return on == PlanScore::raw ? "raw" : "scale"; }

// A method that findMethod does not know prints as an empty cell; the report goes on.
const char* methodWord(const Candidate& candidate) {
  const MethodInfo* info = findMethod(candidate.method);
  return info != nullptr ? info->word : "";
}

// For example, sizes (100,120) and (200,240) give "100:120,200:240", and no sizes give the empty
// text.
std::string sizeList(const std::vector<PlanSize>& sizes) {
  std::string text;
  for (const PlanSize& s : sizes) {
    if (!text.empty()) text += ',';
    text += std::to_string(s.nx) + ':' + std::to_string(s.ny);
  }
  return text;
}

// The settings both kinds of plan share, up to the ratio.
bool printJudging(std::FILE* f, const std::string& inputPath, const std::string& designLines, const PlanSettings& s,
                  double limit, const XScoreMoments& moments, int firstScore, int lastScore) {
  // Design lines, when given, are printed in place of the input line exactly as they come, so they
  // must carry their own tabs and newlines. Each print is folded into ok with &=, so one failed
  // print does not stop the rest, and the result is false if any print failed.
  bool ok = designLines.empty() ? std::fprintf(f, "input\t%s\n", inputPath.c_str()) >= 0
                                : std::fputs(designLines.c_str(), f) >= 0;
  ok &= std::fprintf(f, "target\t%s\n", planTargetText(s.target).c_str()) >= 0;
  ok &= std::fprintf(f, "on\t%s\n", onText(s.on)) >= 0;
  ok &= std::fprintf(f, "limit\t%.6f\n", limit) >= 0;
  ok &= std::fprintf(f, "x_mean\t%.6f\nx_sd\t%.6f\n", moments.mean, moments.sd) >= 0;
  ok &= std::fprintf(f, "scores\t%d:%d\n", firstScore, lastScore) >= 0;
  // %g drops trailing zeros, so a ratio of 1.5 prints as 1.5 and a ratio of 2 prints as 2.
  ok &= std::fprintf(f, "ratio\t%g\n", s.ratio) >= 0;
  return ok;
}

bool printSettings(std::FILE* f, const std::string& inputPath, const std::string& designLines, const PlanSettings& s,
                   const PlanResult& r) {
  bool ok = printJudging(f, inputPath, designLines, s, r.limit, r.moments, r.firstScore, r.lastScore);
  ok &= std::fprintf(f, "replications\t%ld\nseed\t%ld\n", static_cast<long>(s.replications),
                     static_cast<long>(s.seed)) >= 0;
  // The generator line appears only for a non-legacy generator, so a legacy plan's settings block
  // has no such line.
  if (s.generator != GeneratorKind::legacy)
    ok &= std::fprintf(f, "generator\t%s\n", std::string(generatorWord(s.generator)).c_str()) >= 0;
  // The doubled newline gives the blank line that separates the settings from the answers table.
  ok &= std::fprintf(f, "sizes\t%s\n\n", sizeList(r.sizes).c_str()) >= 0;
  return ok;
}

bool printAnswers(std::FILE* f, const PlanResult& r) {
  bool ok = std::fputs("method\tparameter\tneeded_nx\tneeded_ny\tuncertainty_nx\tse_at_needed\tse_mc_at_needed\t"
                       "se_one_step_below\tfailures\tnote\n", f) >= 0;
  for (const CandidatePlan& p : r.candidates) {
    ok &= std::fprintf(f, "%s\t%s\t%s\t%s\t", methodWord(p.candidate), candidateParameterText(p.candidate).c_str(),
                       neededText(p, false).c_str(), neededText(p, true).c_str()) >= 0;
    // Every row keeps the header's ten cells. A reached candidate fills in the uncertainty, the SE
    // at the needed size and its Monte-Carlo error, then the SE one step below, or an empty cell
    // when that size did not equate. An unreached candidate gets four empty cells.
    if (p.reached) {
      ok &= std::fprintf(f, "%.0f\t%.6f\t%.6f\t", p.uncertainty, p.atNeeded.maxSe, p.atNeeded.maxSeError) >= 0;
      ok &= (p.belowNeeded.equated ? std::fprintf(f, "%.6f\t", p.belowNeeded.maxSe) : std::fputs("\t", f)) >= 0;
    } else {
      ok &= std::fputs("\t\t\t\t", f) >= 0;
    }
    ok &= std::fprintf(f, "%d\t%s\n", p.failures, planNote(p, r).c_str()) >= 0;
  }
  return ok;
}

bool printCurve(std::FILE* f, const PlanResult& r) {
  // The leading newline gives the blank line before the curve. A point that did not equate keeps
  // its size, holds and failures cells but leaves its three SE cells empty, so every row has nine
  // cells.
  bool ok = std::fputs("\nmethod\tparameter\tnx\tny\trms_se\tmax_se\tmax_se_mc\tholds\tfailures\n", f) >= 0;
  for (const CandidatePlan& p : r.candidates) {
    for (const PlanPoint& point : p.curve) {
      ok &= std::fprintf(f, "%s\t%s\t%d\t%d\t", methodWord(p.candidate), candidateParameterText(p.candidate).c_str(), point.size.nx,
                         point.size.ny) >= 0;
      if (point.equated) {
        ok &= std::fprintf(f, "%.6f\t%.6f\t%.6f\t", point.weightedSe, point.maxSe, point.maxSeError) >= 0;
      } else {
        ok &= std::fputs("\t\t\t", f) >= 0;
      }
      ok &= std::fprintf(f, "%s\t%d\n", point.holds ? "yes" : "no", point.failures) >= 0;
    }
  }
  return ok;
}

}  // namespace

std::string neededText(const CandidatePlan& plan, bool forNy) {
  // For a candidate that did not meet the target, both the nx and the ny column read "not
  // reached".
  if (!plan.reached) return "not reached";
  return std::to_string(forNy ? plan.needed.ny : plan.needed.nx);
}

std::string planNote(const CandidatePlan& plan, const PlanResult& result) {
  std::string note;
  if (!plan.reached) {
    // The largest size named is the nx of the last entry in result.sizes, or 0 when the list is
    // empty.
    note = "not reached up to " + std::to_string(result.sizes.empty() ? 0 : result.sizes.back().nx);
  } else if (plan.belowNeeded.size.nx == 0) {
    note = "meets the target at the smallest size";
  } else {
    const PlanPoint& below = plan.belowNeeded;
    // plan.resolved picks the wording: either one step below, or the largest smaller size that was
    // actually run.
    note = "meets the target; " + std::string(plan.resolved ? "one step below" : "the largest smaller size run") +
           " (" + std::to_string(below.size.nx) + ") misses it";
    // Worked numbers: with a limit of 0.5, a maxSe below of 0.53 and a maxSeError of 0.02, the
    // miss of 0.03 is at most 0.04, so the note adds the Monte-Carlo remark. A maxSe of 0.56 would
    // not.
    if (below.equated && below.maxSe - result.limit <= 2.0 * below.maxSeError)
      note += ", within its Monte-Carlo error";
  }
  // Failures are appended after whichever branch ran, e.g. "; failed in 3 replications: " followed
  // by the stored message.
  if (plan.failures > 0)
    note += "; failed in " + std::to_string(plan.failures) + " replications: " + plan.failureMessage;
  return note;
}

Outcome writePlanSummary(const std::string& path, const std::string& inputPath, const PlanSettings& settings,
                         const PlanResult& result, const std::string& designLines) {
  // && stops at the first section that fails, so no later table is printed after an earlier print
  // error.
  return writeOutputFile(path, [&](std::FILE* f) {
    return printSettings(f, inputPath, designLines, settings, result) && printAnswers(f, result) && printCurve(f, result);
  });
}

Outcome writePlanCsv(const std::string& path, const PlanResult& result) {
  return writeOutputFile(path, [&](std::FILE* f) {
    bool ok = std::fprintf(f, "%s\n", kPlanCsvHeader) >= 0;
    for (const CandidatePlan& p : result.candidates) {
      const std::string lead = std::string(methodWord(p.candidate)) + ',' + candidateParameterText(p.candidate);
      for (const PlanPoint& point : p.curve) {
        // A point that did not equate has no SEs and gives no rows.
        if (!point.equated) continue;
        // There is one row per index of point.se, and result.weights and point.seError are read at
        // that same index, so they must hold at least as many entries. judged is 1 only from
        // firstScore to lastScore inclusive. %.17g lets each double read back exactly.
        for (std::size_t i = 0; i < point.se.size(); ++i) {
          const int score = static_cast<int>(i);
          const bool judged = score >= result.firstScore && score <= result.lastScore;
          ok &= std::fprintf(f, "%s,%d,%d,%d,%.17g,%d,%.17g,%.17g,%.17g,%d\n", lead.c_str(), point.size.nx,
                             point.size.ny, score, result.weights[i], judged ? 1 : 0, point.se[i], point.seError[i],
                             result.limit, point.failures) >= 0;
        }
      }
    }
    return ok;
  });
}

namespace {

// Runs of consecutive scores, as "3-5, 9".
std::string scoreRuns(const std::vector<int>& scores) {
  std::string text;
  for (std::size_t i = 0; i < scores.size();) {
    // A run grows only while the next score is one more than the current one, so {3,4,5,9} gives
    // "3-5, 9", a lone score prints alone, and an empty list gives the empty text.
    std::size_t j = i;
    while (j + 1 < scores.size() && scores[j + 1] == scores[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(scores[i]);
    if (j > i) text += '-' + std::to_string(scores[j]);
    i = j + 1;
  }
  return text;
}

bool printAnalyticAnswers(std::FILE* f, const AnalyticPlanResult& r) {
  // Each row has seven cells. The SE one step below is empty when belowNeeded.size.nx is 0,
  // meaning no smaller size was tried, and an unreached candidate gets two empty cells.
  bool ok = std::fputs("method\tparameter\tneeded_nx\tneeded_ny\tse_at_needed\tse_one_step_below\tnote\n", f) >= 0;
  for (const AnalyticCandidatePlan& p : r.candidates) {
    ok &= std::fprintf(f, "%s\t%s\t%s\t%s\t", methodWord(p.candidate), candidateParameterText(p.candidate).c_str(),
                       analyticNeededText(p, false).c_str(), analyticNeededText(p, true).c_str()) >= 0;
    if (p.reached) {
      ok &= std::fprintf(f, "%.6f\t", p.atNeeded.maxSe) >= 0;
      ok &= (p.belowNeeded.size.nx > 0 ? std::fprintf(f, "%.6f\t", p.belowNeeded.maxSe) : std::fputs("\t", f)) >= 0;
    } else {
      ok &= std::fputs("\t\t", f) >= 0;
    }
    ok &= std::fprintf(f, "%s\n", analyticPlanNote(p).c_str()) >= 0;
  }
  return ok;
}

bool printAnalyticCurve(std::FILE* f, const AnalyticPlanResult& r) {
  bool ok = std::fputs("\nmethod\tparameter\tnx\tny\trms_se\tmax_se\tholds\tjudged_without_formula\n", f) >= 0;
  // judged counts the scores from firstScore to lastScore inclusive, and the last column subtracts
  // those where the formula held. For example, scores 5 to 40 give 36, and 33 holding leaves 3.
  // Unlike the bootstrap curve, every point prints its SEs.
  const int judged = r.lastScore - r.firstScore + 1;
  for (const AnalyticCandidatePlan& p : r.candidates) {
    for (const AnalyticPlanPoint& point : p.curve) {
      ok &= std::fprintf(f, "%s\t%s\t%d\t%d\t", methodWord(p.candidate), candidateParameterText(p.candidate).c_str(),
                         point.size.nx, point.size.ny) >= 0;
      ok &= std::fprintf(f, "%.6f\t%.6f\t", point.weightedSe, point.maxSe) >= 0;
      ok &= std::fprintf(f, "%s\t%d\n", point.meets ? "yes" : "no", judged - point.judgedHolding) >= 0;
    }
  }
  return ok;
}

}  // namespace

std::string analyticNeededText(const AnalyticCandidatePlan& plan, bool forNy) {
  // The checks run in order: no formula, then a formula failure, then not reached, so a method
  // without a formula reads "no formula" whatever its other fields hold.
  if (!plan.available) return "no formula";
  if (!plan.failureMessage.empty()) return "failed";
  if (!plan.reached) return "not reached";
  return std::to_string(forNy ? plan.needed.ny : plan.needed.nx);
}

std::string analyticPlanNote(const AnalyticCandidatePlan& plan) {
  if (!plan.available) return "this method has no analytic standard error; the bootstrap plan answers for it";
  if (!plan.failureMessage.empty()) return "the formula failed for these forms: " + plan.failureMessage;
  std::string note;
  if (!plan.reached) {
    // Unlike the bootstrap note, the bound named here is kMaxPlanSize per form, not the last entry
    // in result.sizes.
    note = "not reached up to " + std::to_string(kMaxPlanSize) + " per form";
  } else if (plan.belowNeeded.size.nx == 0) {
    note = "meets the target at the smallest size";
  } else {
    note = "meets the target; one step below (" + std::to_string(plan.belowNeeded.size.nx) + ") misses it";
  }
  // Both score lists are appended after whichever of the three notes was chosen, the carried
  // scores before the left-out ones.
  if (!plan.carried.empty())
    note += "; the formula holds there only at larger sizes, whose SE the bootstrap plan should confirm: X scores " +
            scoreRuns(plan.carried);
  if (!plan.leftOut.empty())
    note += "; not judged, the formula holds there at no size: X scores " + scoreRuns(plan.leftOut);
  return note;
}

Outcome writeAnalyticPlanSummary(const std::string& path, const std::string& inputPath, const PlanSettings& settings,
                                 const AnalyticPlanResult& result, const std::string& designLines) {
  return writeOutputFile(path, [&](std::FILE* f) {
    // Shares the judging lines with the bootstrap summary, but states standard_errors analytic
    // where that summary has replications, seed and generator, and then prints the sizes and the
    // blank line.
    bool ok = printJudging(f, inputPath, designLines, settings, result.limit, result.moments, result.firstScore,
                           result.lastScore);
    ok &= std::fputs("standard_errors\tanalytic\n", f) >= 0;
    ok &= std::fprintf(f, "sizes\t%s\n\n", sizeList(result.sizes).c_str()) >= 0;
    return ok && printAnalyticAnswers(f, result) && printAnalyticCurve(f, result);
  });
}

Outcome writeAnalyticPlanCsv(const std::string& path, const AnalyticPlanResult& result) {
  return writeOutputFile(path, [&](std::FILE* f) {
    bool ok = std::fprintf(f, "%s\n", kAnalyticPlanCsvHeader) >= 0;
    for (const AnalyticCandidatePlan& p : result.candidates) {
      const std::string lead = std::string(methodWord(p.candidate)) + ',' + candidateParameterText(p.candidate);
      for (const AnalyticPlanPoint& point : p.curve) {
        // Unlike writePlanCsv, every curve point gives rows. holds is 1 where the formula holds at
        // that score and size, and each row is printed in two parts, each folded into ok.
        for (std::size_t i = 0; i < point.se.size(); ++i) {
          const int score = static_cast<int>(i);
          const bool judged = score >= result.firstScore && score <= result.lastScore;
          ok &= std::fprintf(f, "%s,%d,%d,%d,%.17g,%d,", lead.c_str(), point.size.nx, point.size.ny, score,
                             result.weights[i], judged ? 1 : 0) >= 0;
          ok &= std::fprintf(f, "%.17g,%d,%.17g\n", point.se[i], point.holds[i] ? 1 : 0, result.limit) >= 0;
        }
      }
    }
    return ok;
  });
}

}  // namespace varrow
