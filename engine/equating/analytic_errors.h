#pragma once
// Large-sample (delta-method) standard errors of a candidate's equating, read from its row of
// the method table, at the population's distributions and any sample sizes: what a bootstrap is
// checked against, and what a plan can answer from without drawing a sample.

#include <span>
#include <string>
#include <vector>

#include "engine/equating/method_table.h"
#include "engine/outcome.h"
#include "engine/design/design.h"
#include "engine/design/population.h"
#include "engine/study/run_parameters.h"

namespace varrow {

// Per X raw score (xCount entries each).
struct AnalyticErrors {
  std::vector<double> raw;        // of the Y equivalent, on Y's raw scale
  std::vector<double> unrounded;  // of the unrounded scale score, through Y's conversion
  // 0 where the linearisation behind the formula is known not to hold (the tails of an
  // equipercentile equating): the number there is no error estimate and is not shown.
  std::vector<char> holds;
};

// Whether the candidate's method has an analytic standard error (under the designs its row takes).
bool hasAnalyticErrors(const Candidate& candidate);

// The candidate's analytic standard errors for samples of xSize and ySize examinees (> 0) from
// the population. Fails with methodFailed when the method has none, or none for this population
// (a linear equating of a form without spread, a presmoothing degree that saturates the form);
// out is then emptied. Throws std::bad_alloc.
Outcome analyticErrors(const Population& population, const Candidate& candidate, const ScaleSpec& scale,
                       double xSize, double ySize, AnalyticErrors& out);
// The same for samples of the design's own sizes from its population (under the common-item
// design the groups' joint tables, the weight w1 the design uses at those sizes).
Outcome analyticErrors(const Design& design, const Candidate& candidate, const ScaleSpec& scale, AnalyticErrors& out);

// The same for a single run's candidate, read from the run's population file (with the run's
// columns) and taken at the sizes the run drew; for the run's --csv, computed after the run and
// apart from it; under the common-item design, from the run's group files at those sizes. Fails
// as analyticErrors does, and with badInput when the file no longer reads as a population (or
// the group files as the design's) or a size is not positive, and outOfMemory (with the run's
// message) when memory runs out.
Outcome runAnalyticErrors(const RunParameters& parameters, const std::string& inputPath, double xSize, double ySize,
                          AnalyticErrors& out);

// Each candidate's analytic errors at the population's sample sizes, in the candidates' order; an
// entry is empty where the candidate has none. Throws std::bad_alloc.
std::vector<AnalyticErrors> candidatesAnalyticErrors(const Population& population,
                                                     std::span<const Candidate> candidates, const ScaleSpec& scale);
std::vector<AnalyticErrors> candidatesAnalyticErrors(const Design& design, std::span<const Candidate> candidates,
                                                     const ScaleSpec& scale);

// Weighted by the population relative frequencies of X over the scores where the formula holds,
// as a root mean square (sqrt(sum w se^2 / sum w)); 0 when it holds nowhere.
double weightedAnalyticError(std::span<const double> weights, std::span<const double> se,
                             std::span<const char> holds);

}  // namespace varrow
