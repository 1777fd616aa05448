/*
 * Computes the standard error of unsmoothed equipercentile equating of X to Y at each X score.
 * Each form's weights are scaled to counts at its sample size and summarised, and then the
 * unsmoothed method runs with errors. It returns one error per X weight, or an empty vector when
 * either weight set is empty.
 */
#include "engine/reference_errors.h"

#include "engine/method_table.h"
#include "methods/postsmooth_detail.h"

namespace varrow {
namespace {

FormSummary summaryOf(std::span<const double> weights, double sampleSize) {
  const int hi = static_cast<int>(weights.size()) - 1;
  FormSummary form(hi);
  // A weight becomes an expected count: weight 0.25 at sample size 200 gives 50.
  for (int i = 0; i <= hi; ++i) form.count[i] = sampleSize * weights[static_cast<std::size_t>(i)];
  scoreSummary(form);
  return form;
}

}  // namespace

std::vector<double> unsmoothedEquipercentileErrors(std::span<const double> xWeights,
                                                    std::span<const double> yWeights, double xSampleSize,
                                                    double ySampleSize) {
  if (xWeights.empty() || yWeights.empty()) return {};
  const FormSummary x = summaryOf(xWeights, xSampleSize);
  const FormSummary y = summaryOf(yWeights, ySampleSize);
  DirectionResult xToY(x.hi);
  // The cut only bounds the fitted range, which is not used here.
  unsmoothedWithErrors(x, y, kPostsmoothingPercentileCut, xToY);
  std::vector<double> errors(xWeights.size());
  for (int i = 0; i <= x.hi; ++i) errors[static_cast<std::size_t>(i)] = xToY.standardError[i];
  return errors;
}

}  // namespace varrow
