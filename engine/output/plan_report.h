#pragma once
// The planner's two files: the summary (tab-separated: the settings, each candidate's answer, then
// the curve) and the tidy CSV of every candidate, size and X raw score. Both are written as reports
// are (engine/output/output_file.h): through a temporary file, with "." decimals in any locale.

#include <string>

#include "engine/outcome.h"
#include "engine/study/analytic_plan.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {

// The CSV's header line, without its line end. Every row carries its own candidate and sizes, so the
// files of plans run one size at a time concatenate into the file of the whole plan.
inline constexpr const char* kPlanCsvHeader = "method,parameter,nx,ny,score,weight,judged,se,se_mc,limit,failures";

// What the summary prints of a needed size: the number, or "not reached".
std::string neededText(const CandidatePlan& plan, bool forNy);
// The note on a candidate's row: why it has no answer, how often it failed, or whether the
// confirmation at the answer met the target and one step below did not.
std::string planNote(const CandidatePlan& plan, const PlanResult& result);

// Return success, or the failure of writeOutputFile. An empty path is standard output. Given
// designLines (a design's report lines, each ending in a line feed), the summary starts with them
// in place of its input line.
Outcome writePlanSummary(const std::string& path, const std::string& inputPath, const PlanSettings& settings,
                         const PlanResult& result, const std::string& designLines = {});
Outcome writePlanCsv(const std::string& path, const PlanResult& result);

// The same two files of a plan from the analytic standard errors (engine/study/analytic_plan.h). The
// summary's settings say "standard_errors analytic" where a bootstrap plan's give its replications,
// seed and generator; the CSV has its own header, so that it is never joined to a bootstrap plan's
// by mistake, and marks with formula_holds 0 the scores where the formula does not hold at the size.
inline constexpr const char* kAnalyticPlanCsvHeader = "method,parameter,nx,ny,score,weight,judged,se_analytic,formula_holds,limit";
std::string analyticNeededText(const AnalyticCandidatePlan& plan, bool forNy);
std::string analyticPlanNote(const AnalyticCandidatePlan& plan);
Outcome writeAnalyticPlanSummary(const std::string& path, const std::string& inputPath, const PlanSettings& settings,
                                 const AnalyticPlanResult& result, const std::string& designLines = {});
Outcome writeAnalyticPlanCsv(const std::string& path, const AnalyticPlanResult& result);

}  // namespace varrow
