/*
 * Holds the method table. Each constant row pairs a method's words, parameters, designs and flags
 * with an equating function and, in some rows, an analytic standard-error function, and lookups
 * find rows by code, control word or command-line word. Each equating function adapts the shared
 * EquatingInput and EquatingWorkspace to one method's routine and turns its status into a bool.
 * equateMethod picks the row by the candidate's code and also fails any equating that leaves a
 * non-finite score. Common-item rows need both groups' joint tables with the same anchor count,
 * and presmoothed rows first fit those tables into the workspace, then equate from the fitted
 * copies.
 */
#include "engine/equating/method_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "engine/study/run_parameters.h"
#include "methods/common_item/bivariate_log_linear.h"
#include "methods/common_item/chained_equipercentile_se.h"
#include "methods/common_item/equate.h"
#include "methods/common_item/frequency_estimation_se.h"
#include "methods/common_item/linear_se.h"
#include "methods/common_item/postsmoothed.h"
#include "methods/equipercentile.h"
#include "methods/kernel/kernel_common_item.h"
#include "methods/kernel/kernel_see.h"
#include "methods/mean_linear.h"
#include "methods/small_sample/circle_arc.h"
#include "methods/small_sample/synthetic.h"
#include "methods/standard_errors/equipercentile_se.h"
#include "methods/standard_errors/linear_se.h"
#include "methods/standard_errors/presmoothed_se.h"

namespace varrow {
namespace {

// Stands for an open end of a range in the parameter rows below.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool equatePost(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  // equatePostsmoothed takes arrays of outputs and smoothing values; here there is one of each,
  // over each form's scores from 0 to its last. It reports success as 0.
  const std::span<double> outputs[1] = {eq};
  const double parameters[1] = {c.parameter()};
  const auto hiX = static_cast<int>(in.x.size()) - 1;
  const auto hiY = static_cast<int>(in.y.size()) - 1;
  return equatePostsmoothed(0, hiX, 0, hiY, in.xSize, in.ySize, in.x, in.y, outputs, parameters,
                            kPostsmoothingPercentileCut, workspace.postsmoothing) == 0;
}

bool equatePre(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  // The degree is clamped to the 16-bit range and any fraction truncated.
  const int degree = presmoothingDegree(c.parameter());
  const int report = equatePresmoothed(in.xSize, in.ySize, in.x, in.y, degree, degree, eq, workspace.presmoothing);
  // Success is a positive report once it is read as a 16-bit signed value.
  return static_cast<std::int16_t>(report) > 0;
}

bool equateUnsmoothed(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  // The unsmoothed, linear and mean routines report success as nonzero; mode 0 of
  // equateMeanOrLinear is linear and mode 1 is mean.
  return equateEquipercentile(in.x, in.y, eq) != 0;
}

bool equateLinear(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateMeanOrLinear(in.x, in.y, 0, eq) != 0;
}

bool equateMean(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateMeanOrLinear(in.x, in.y, 1, eq) != 0;
}

bool equateIdentity(const Candidate&, const EquatingInput&, EquatingWorkspace&, std::span<double> eq) {
  // X score i maps to Y raw score i; no input is read, so this never fails.
  for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = static_cast<double>(i);
  return true;
}

// Under the common-item design (joint tables given) the middle point comes through the anchor.
bool equateCircle(const EquatingInput& in, CircleArcForm form, std::span<double> eq) {
  // Without joint tables the arc's points come from the marginals. With them, both groups' tables
  // and the same anchor count are needed, and building the points must succeed.
  if (in.p.cells.empty()) return equateCircleArc(randomGroupsCircleArcPoints(in.x, in.y), form, eq) == 1;
  CircleArcPoints points;
  if (in.q.cells.empty() || in.p.anchors != in.q.anchors || !commonItemCircleArcPoints(in.p, in.q, points))
    return false;
  return equateCircleArc(points, form, eq) == 1;
}

bool equateCircleSimplified(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateCircle(in, CircleArcForm::kSimplified, eq);
}

bool equateCircleSymmetric(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateCircle(in, CircleArcForm::kSymmetric, eq);
}

// values: w, then the base's method code and first parameter (see ParameterInfo::candidate).
bool equateWeighted(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  // values[1] and values[2] hold the base's code and first value. The base is equated straight
  // into eq, then equateSynthetic weights eq in place. A synthetic base is refused, so the
  // recursion through equateMethod stops after one level; a base that fails, or leaves non-finite
  // scores, fails the synthetic too.
  const Candidate base(static_cast<int>(c.values[1]), c.values[2]);
  if (base.method == kSynthetic || !equateMethod(base, in, workspace, eq).ok()) return false;
  return equateSynthetic(eq, c.values[0], eq) == 1;
}

// values: degree (both forms), bandwidth (both forms; bit 1 of chosenByMethod: by PEN1 + K PEN2
// in each equating), K.
bool equateByKernel(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  KernelSettings settings;
  // One degree serves both forms. With bit 1 set, bandwidth 0 goes to both forms and the search
  // chooses them, using pen2 from values[2] as its weight.
  settings.degreeX = settings.degreeY = presmoothingDegree(c.values[0]);
  const bool chosen = (c.chosenByMethod >> 1) & 1u;
  settings.hX = settings.hY = chosen ? 0.0 : c.values[1];
  settings.search.pen2Weight = c.values[2];
  return equateKernel(in.xSize, in.ySize, in.x, in.y, settings, eq, workspace.kernel) == 1;
}

bool equateAnchored(CommonItemMethod method, JointView p, JointView q, const EquatingInput& in, std::span<double> eq) {
  // Both tables must be present and share their anchor count; the design's weight w1 and anchor
  // kind pass through to the method.
  if (p.cells.empty() || q.cells.empty() || p.anchors != q.anchors) return false;
  return equateCommonItem(method, p, q, CommonItemSettings{in.w1, in.anchor}, eq);
}

template <PostsmoothedEquating method>
bool equatePostsmoothedRow(const Candidate& c, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  // Both groups' tables are needed, and they are smoothed at the two groups' sample sizes.
  if (in.p.cells.empty() || in.q.cells.empty()) return false;
  return equateCommonItemPostsmoothed(method, in.p, in.xSize, in.q, in.ySize, in.w1, c.parameter(),
                                      kPostsmoothingPercentileCut, eq);
}

template <CommonItemMethod method>
bool equateCommonItemRow(const Candidate&, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateAnchored(method, in.p, in.q, in, eq);
}

// One group's joint table fitted by the bivariate log-linear model; the fit works on counts
// (proportions times the group's size). False unless the fit converged.
bool presmoothJoint(JointView g, double size, AnchorKind anchor, const BivariateDegrees& degrees,
                    std::vector<double>& counts, std::vector<double>& fitted) {
  // The caller reuses counts for both groups' fits, so it is resized here; fitted starts at zero.
  counts.resize(g.cells.size());
  fitted.assign(g.cells.size(), 0.0);
  for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = g.cells[k] * size;
  double deviance = 0.0;
  return fitBivariateLogLinear({counts, g.scores, g.anchors}, anchor, degrees, fitted, deviance) > 0;
}

// Both groups' tables fitted into workspace.fittedP and fittedQ; values: the degree of the total
// score, of the anchor, and of the cross products (both ways).
bool presmoothBothGroups(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace) {
  // The degrees are clamped by presmoothingDegree, and the cross degree serves both cross
  // products. P is fitted at xSize and Q at ySize; if P's fit fails, Q is not fitted.
  if (in.p.cells.empty() || in.q.cells.empty() || in.p.anchors != in.q.anchors) return false;
  BivariateDegrees degrees;
  degrees.score = presmoothingDegree(c.values[0]);
  degrees.anchor = presmoothingDegree(c.values[1]);
  degrees.crossScore = degrees.crossAnchor = presmoothingDegree(c.values[2]);
  std::vector<double> counts;
  return presmoothJoint(in.p, in.xSize, in.anchor, degrees, counts, workspace.fittedP) &&
         presmoothJoint(in.q, in.ySize, in.anchor, degrees, counts, workspace.fittedQ);
}

template <CommonItemMethod method>
bool equatePresmoothedRow(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace,
                          std::span<double> eq) {
  if (!presmoothBothGroups(c, in, workspace)) return false;
  // The fitted values replace the observed cells, keeping the original score and anchor counts.
  const JointView p{workspace.fittedP, in.p.scores, in.p.anchors};
  const JointView q{workspace.fittedQ, in.q.scores, in.q.anchors};
  return equateAnchored(method, p, q, in, eq);
}

// values: the three degrees as the presmoothed rows', then the bandwidth (bit 3 of chosenByMethod:
// each distribution's own by PEN1).
CommonItemKernelSettings commonItemKernelSettings(const Candidate& c) {
  CommonItemKernelSettings settings;
  // kernel-pse and kernel-chained take the bandwidth in slot 3, after the three degrees, and its
  // chosen flag as bit 3.
  settings.h = ((c.chosenByMethod >> 3) & 1u) != 0 ? 0.0 : c.values[3];
  return settings;
}

bool equateKernelPseRow(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace,
                        std::span<double> eq) {
  if (!presmoothBothGroups(c, in, workspace)) return false;
  const JointView p{workspace.fittedP, in.p.scores, in.p.anchors};
  const JointView q{workspace.fittedQ, in.q.scores, in.q.anchors};
  // The post-stratified kernel uses the design's weight w1; the chained one below takes none.
  return equateKernelPostStratified(p, q, in.w1, commonItemKernelSettings(c), eq, workspace.kernel) == 1;
}

bool equateKernelChainedRow(const Candidate& c, const EquatingInput& in, EquatingWorkspace& workspace,
                            std::span<double> eq) {
  if (!presmoothBothGroups(c, in, workspace)) return false;
  const JointView p{workspace.fittedP, in.p.scores, in.p.anchors};
  const JointView q{workspace.fittedQ, in.q.scores, in.q.anchors};
  return equateKernelChained(p, q, commonItemKernelSettings(c), eq, workspace.kernel) == 1;
}

bool seMean(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  // The mean and unsmoothed equipercentile SEs report no failure, while the linear and presmoothed
  // ones report through their return.
  meanEquatingSe(in.x, in.y, in.xSize, in.ySize, se);
  return true;
}

bool seLinear(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  return linearEquatingSe(in.x, in.y, in.xSize, in.ySize, se);
}

bool seUnsmoothed(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  equipercentileSe(in.x, in.y, in.xSize, in.ySize, se);
  return true;
}

bool sePre(const Candidate& c, const EquatingInput& in, std::span<ScoreSe> se) {
  const int degree = presmoothingDegree(c.parameter());
  return presmoothedEquipercentileSe(in.x, in.y, in.xSize, in.ySize, degree, degree, se);
}

bool seIdentity(const Candidate&, const EquatingInput&, std::span<ScoreSe> se) {
  // The identity is a constant map, so its SE is 0 and its linearisation holds at every score.
  std::fill(se.begin(), se.end(), ScoreSe{0.0, true});
  return true;
}

// The synthetic equating is w times its base plus (1 - w) times the identity, which does not vary.
bool seWeighted(const Candidate& c, const EquatingInput& in, std::span<ScoreSe> se) {
  const Candidate base(static_cast<int>(c.values[1]), c.values[2]);
  const MethodInfo* method = findMethod(base.method);
  if (base.method == kSynthetic || method == nullptr || method->analyticSe == nullptr ||
      !method->analyticSe(base, in, se))
    return false;
  // With w = 0.25 and a base SE of 0.8 at a score, the synthetic's SE there is 0.2; the base's
  // holds flags are kept.
  for (ScoreSe& s : se) s.se *= c.values[0];
  return true;
}

// The population's presmoothed probabilities, fitted as equateKernel fits a sample's counts:
// degree lowered to n - 1, the saturated model refused.
bool presmoothPopulation(std::span<const double> g, double N, int degree, std::vector<double>& r) {
  const int n = static_cast<int>(g.size());
  degree = std::min(degree, n - 1);
  // Degrees at or above n - 1 are refused after the lowering, as are degrees below 1: with 11
  // scores degree 9 fits, and 10 or more fails.
  if (degree < 1 || degree >= n - 1) return false;
  std::vector<double> scores(g.size()), counts(g.size()), coefficients(static_cast<std::size_t>(degree) + 1);
  std::iota(scores.begin(), scores.end(), 0.0);
  // The fit works on counts: the population proportions times the sample size N.
  for (std::size_t i = 0; i < g.size(); ++i) counts[i] = N * g[i];
  r.assign(g.size(), 0.0);
  double deviance = 0.0;
  bool fitted = false;
  fitLogLinear(degree, scores, counts, r, deviance, coefficients, &fitted);
  const double total = std::accumulate(r.begin(), r.end(), 0.0);
  // A fit that did not converge, or a total that is not positive and finite, fails; otherwise the
  // fitted values are normalised to proportions.
  if (!fitted || !(total > 0.0) || !std::isfinite(total)) return false;
  for (double& m : r) m /= total;
  return true;
}

// The SEE at the population's presmoothed distributions, at the bandwidths an equating of them
// uses (the search's choice at the population when the candidate leaves them to the method), with
// the presmoothing's covariance for samples drawn from the population itself, as a run draws them.
bool seKernel(const Candidate& c, const EquatingInput& in, std::span<ScoreSe> se) {
  const int degree = presmoothingDegree(c.values[0]);
  std::vector<double> rX, rY;
  // Both forms share the degree; either fit failing means there is no SE.
  if (!presmoothPopulation(in.x, in.xSize, degree, rX) || !presmoothPopulation(in.y, in.ySize, degree, rY))
    return false;
  KernelSettings settings;
  const bool chosen = (c.chosenByMethod >> 1) & 1u;
  settings.hX = settings.hY = chosen ? 0.0 : c.values[1];
  settings.search.pen2Weight = c.values[2];
  KernelWorkspace workspace;
  KernelBandwidths used;
  std::vector<double> eq(rX.size()), see(rX.size());
  // presmoothPopulation succeeded, so degree is already below each size minus 1 and these minima
  // keep it unchanged.
  const int degreeX = std::min(degree, static_cast<int>(rX.size()) - 1);
  const int degreeY = std::min(degree, static_cast<int>(rY.size()) - 1);
  // The bandwidths the population's equating used (used.hX, used.hY) feed the SEE, so a searched
  // bandwidth is the one found at the population. The unsmoothed population distributions in.x and
  // in.y go in as well.
  if (equateKernelDistributions(rX, rY, settings, eq, workspace, &used) != 1 ||
      !kernelEquatingSee(rX, rY, degreeX, degreeY, in.xSize, in.ySize, used.hX, used.hY, see, in.x, in.y))
    return false;
  // se is filled before the finiteness test, and each entry is marked as holding.
  for (std::size_t i = 0; i < se.size(); ++i) se[i] = ScoreSe{see[i], true};
  return std::all_of(see.begin(), see.end(), [](double s) { return std::isfinite(s); });
}

// The delta-method SE of a common-item linear method (methods/common_item/linear_se.h), at the
// population's joint tables and the design's weight; a line holds its linearisation everywhere.
// Without joint tables (a caller that knows only the marginals) there is none.
template <CommonItemLinear method>
bool seCommonItemLinear(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  // The number of X scores in the joint table must match se, the length the caller asks for.
  if (in.p.cells.empty() || in.q.cells.empty() || in.p.scores != se.size()) return false;
  std::vector<double> values(se.size());
  if (!commonItemLinearSe(method, in.p, in.xSize, in.q, in.ySize, in.w1, in.anchor, values)) return false;
  for (std::size_t i = 0; i < se.size(); ++i) se[i] = ScoreSe{values[i], true};
  return true;
}

// The delta-method SE of the unsmoothed frequency-estimation equating
// (methods/common_item/frequency_estimation_se.h).
bool seFrequencyEstimation(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  if (in.p.cells.empty() || in.q.cells.empty() || in.p.scores != se.size()) return false;
  // The routine's own return and holds flags decide.
  return frequencyEstimationSe(in.p, in.xSize, in.q, in.ySize, in.w1, se);
}

// The delta-method SE of the unsmoothed chained equipercentile equating
// (methods/common_item/chained_equipercentile_se.h).
bool seChainedEquipercentile(const Candidate&, const EquatingInput& in, std::span<ScoreSe> se) {
  if (in.p.cells.empty() || in.q.cells.empty() || in.p.scores != se.size()) return false;
  // This routine reports no failure, so the presence and size tests are the only checks.
  chainedEquipercentileSe(in.p, in.xSize, in.q, in.ySize, se);
  return true;
}

// Value lists that kSmoothing and kDegree take for their defaults.
constexpr double kSmoothingDefaults[] = {0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 1.0};
constexpr double kDegreeDefaults[] = {2, 3, 4, 5, 6, 7, 8};

constexpr ParameterInfo kSmoothing[] = {{"s", "S", "smoothing parameter", "smoothing parameters", false, 0.0, 1.0,
                                         "a number from 0 to 1", -kInfinity, 1.0, true, 0.0, false,
                                         kSmoothingDefaults, false}};
constexpr ParameterInfo kDegree[] = {{"degree", "DEGREE", "degree", "degrees", true, 1.0, 32767.0,
                                      "a whole number of at least 1", 1.0, kInfinity, true, 0.0, false,
                                      kDegreeDefaults, true}};
// w, then base; the base occupies values[1] and values[2], as equateWeighted and seWeighted read
// them.
constexpr ParameterInfo kSyntheticParameters[] = {
    {"w", "W", "weight", "weights", false, 0.0, 1.0, "a number from 0 to 1", 0.0, 1.0, true, 0.0, false, {}, false},
    {"base", "CANDIDATE", "base", "bases", false, 0.0, 0.0, "a candidate of at most one parameter", 0.0, 0.0, true,
     0.0, false, {}, false, true},
};
// The order fixes the slots equateByKernel and seKernel read: degree at values[0], bandwidth at
// values[1] with chosen bit 1, pen2 at values[2].
constexpr ParameterInfo kKernelParameters[] = {
    {"degree", "DEGREE", "degree", "degrees", true, 1.0, 32767.0, "a whole number of at least 1", 1.0, kInfinity,
     false, 6.0, false, {}, true},
    {"bandwidth", "H", "bandwidth", "bandwidths", false, 0.001, 10000.0, "a number from 0.001 to 10000", 0.001,
     10000.0, false, 0.0, true, {}, false},
    {"pen2", "K", "PEN2 weight", "PEN2 weights", false, 0.0, 1000.0, "a number from 0 to 1000", 0.0, 1000.0, false,
     0.0, false, {}, false},
};

// Slots 0 to 2 as presmoothBothGroups reads them: the total-score degree, the anchor degree, and
// the cross-product degree, whose range starts at 0.
constexpr ParameterInfo kBivariateDegrees[] = {
    {"score", "DEGREE", "degree of the total score", "degrees of the total score", true, 1.0, 32767.0,
     "a whole number of at least 1", 1.0, kInfinity, false, 3.0, false, {}, true},
    {"anchor", "DEGREE", "degree of the anchor", "degrees of the anchor", true, 1.0, 32767.0,
     "a whole number of at least 1", 1.0, kInfinity, false, 3.0, false, {}, false},
    {"cross", "DEGREE", "cross-product degree", "cross-product degrees", true, 0.0, 32767.0,
     "a whole number of at least 0", 0.0, kInfinity, false, 1.0, false, {}, false},
};

// The three bivariate degrees, then the kernel bandwidth, so the bandwidth lands in slot 3 as
// commonItemKernelSettings reads it.
constexpr ParameterInfo kCommonItemKernelParameters[] = {
    kBivariateDegrees[0], kBivariateDegrees[1], kBivariateDegrees[2], kKernelParameters[1]};

constexpr unsigned kBothDesigns = kRandomGroups | kCommonItem;

// The row order is the order of help texts, default candidates and dialog lines, and
// methodFromControlWord returns the first row whose key starts the word. Rows with no second
// function leave analyticSe null: they have no analytic SE, and seWeighted refuses them as bases.
// Only the first five rows have a control key, so methodName names only them.
constexpr MethodInfo kMethods[] = {
    {kPostSmooth, "PO", "post", "Post-Smoothing", "kPostSmooth", kSmoothing, 0, kRandomGroups, true, true, equatePost},
    {kPreSmooth, "PR", "pre", "Pre-Smoothing", "kPreSmooth", kDegree, 0, kRandomGroups, true, true, equatePre, sePre},
    {kUnsmoothed, "N", "none", "Unsmoothed equipercentile", "kUnsmoothed", {}, -1, kRandomGroups, true, true,
     equateUnsmoothed, seUnsmoothed},
    {kLinear, "L", "linear", "Linear", "kLinear", {}, -1, kRandomGroups, false, true, equateLinear, seLinear},
    {kMeanEqu, "M", "mean", "Mean", "kMeanEqu", {}, -1, kRandomGroups, false, true, equateMean, seMean},
    {kCircleArc, nullptr, "circle-arc", "Circle-arc (simplified)", nullptr, {}, -1, kBothDesigns, false, false,
     equateCircleSimplified},
    {kCircleArcSymmetric, nullptr, "circle-arc-symmetric", "Circle-arc (symmetric)", nullptr, {}, -1, kBothDesigns,
     false, false, equateCircleSymmetric},
    {kSynthetic, nullptr, "synthetic", "Synthetic", nullptr, kSyntheticParameters, -1, kBothDesigns, false, false,
     equateWeighted, seWeighted},
    {kKernel, nullptr, "kernel", "Kernel", nullptr, kKernelParameters, -1, kRandomGroups, false, false,
     equateByKernel, seKernel},
    {kTucker, nullptr, "tucker", "Tucker linear", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::tucker>, seCommonItemLinear<CommonItemLinear::tucker>},
    {kLevine, nullptr, "levine", "Levine observed-score linear", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::levineObserved>, seCommonItemLinear<CommonItemLinear::levineObserved>},
    {kLevineTrue, nullptr, "levine-true", "Levine true-score linear", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::levineTrue>, seCommonItemLinear<CommonItemLinear::levineTrue>},
    {kBraunHolland, nullptr, "braun-holland", "Braun-Holland linear", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::braunHolland>},
    {kChainedLinear, nullptr, "chained-linear", "Chained linear", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::chainedLinear>, seCommonItemLinear<CommonItemLinear::chained>},
    {kTuckerMean, nullptr, "tucker-mean", "Tucker mean", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::tuckerMean>, seCommonItemLinear<CommonItemLinear::tuckerMean>},
    {kChainedMean, nullptr, "chained-mean", "Chained mean", nullptr, {}, -1, kCommonItem, false, true,
     equateCommonItemRow<CommonItemMethod::chainedMean>, seCommonItemLinear<CommonItemLinear::chainedMean>},
    {kFrequencyEstimation, nullptr, "fe", "Frequency estimation equipercentile", nullptr, {}, -1, kCommonItem, true,
     true, equateCommonItemRow<CommonItemMethod::frequencyEstimation>, seFrequencyEstimation},
    {kChainedEquipercentile, nullptr, "chained", "Chained equipercentile", nullptr, {}, -1, kCommonItem, true, true,
     equateCommonItemRow<CommonItemMethod::chainedEquipercentile>, seChainedEquipercentile},
    {kFrequencyEstimationPre, nullptr, "fe-pre", "Frequency estimation, bivariate presmoothing", nullptr,
     kBivariateDegrees, -1, kCommonItem, true, true, equatePresmoothedRow<CommonItemMethod::frequencyEstimation>},
    {kChainedPre, nullptr, "chained-pre", "Chained equipercentile, bivariate presmoothing", nullptr,
     kBivariateDegrees, -1, kCommonItem, true, true, equatePresmoothedRow<CommonItemMethod::chainedEquipercentile>},
    {kFrequencyEstimationPost, nullptr, "fe-post", "Frequency estimation, cubic-spline postsmoothing", nullptr,
     kSmoothing, 0, kCommonItem, true, true, equatePostsmoothedRow<PostsmoothedEquating::frequencyEstimation>},
    {kChainedPost, nullptr, "chained-post", "Chained equipercentile, cubic-spline postsmoothing", nullptr, kSmoothing,
     0, kCommonItem, true, true, equatePostsmoothedRow<PostsmoothedEquating::chained>},
    {kKernelPse, nullptr, "kernel-pse", "Kernel, post-stratification", nullptr, kCommonItemKernelParameters, -1,
     kCommonItem, false, false, equateKernelPseRow},
    {kKernelChained, nullptr, "kernel-chained", "Kernel, chained", nullptr, kCommonItemKernelParameters, -1,
     kCommonItem, false, false, equateKernelChainedRow},
    {kIdentityMethod, nullptr, "identity", "Identity", nullptr, {}, -1, kBothDesigns, false, true, equateIdentity,
     seIdentity},
};

// A case-insensitive prefix test: the word's first characters, upper-cased, must equal the key's,
// so keys are compared as written in upper case; "post" matches "PO", and "p" matches nothing.
bool startsWithKey(std::string_view word, const char* key) {
  const std::size_t length = std::strlen(key);
  if (word.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != key[i]) return false;
  }
  return true;
}

}  // namespace

// A span over the constant rows, valid for the program's life.
MethodTable methodTable() { return kMethods; }

std::string methodName(int code) {
  // Rows without a control key, and unknown codes, give the empty text.
  const MethodInfo* method = findMethod(code);
  return method != nullptr && method->controlKey != nullptr ? method->reportName : std::string();
}

const MethodInfo* findMethod(int code, MethodTable table) {
  for (const MethodInfo& m : table) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

const MethodInfo* methodFromControlWord(std::string_view word, MethodTable table) {
  for (const MethodInfo& m : table) {
    if (m.controlKey != nullptr && startsWithKey(word, m.controlKey)) return &m;
  }
  return nullptr;
}

const MethodInfo* methodFromWord(std::string_view word, MethodTable table) {
  for (const MethodInfo& m : table) {
    // An exact, case-sensitive match on the command-line word.
    if (word == m.word) return &m;
  }
  return nullptr;
}

const ParameterInfo* formParameter(const MethodInfo& method) {
  // nullptr when the row has no form parameter (a negative index) or the index lies past its
  // parameters.
  if (method.formParameter < 0 || static_cast<std::size_t>(method.formParameter) >= method.parameters.size())
    return nullptr;
  return &method.parameters[static_cast<std::size_t>(method.formParameter)];
}

bool acceptsParameter(const MethodInfo& method, double parameter) {
  const ParameterInfo* info = formParameter(method);
  // A method without a form parameter accepts any value, even a non-finite one; otherwise the
  // value must be finite and within the run range.
  return info == nullptr ||
         (std::isfinite(parameter) && parameter >= info->runLowest && parameter <= info->runHighest);
}

int presmoothingDegree(double parameter) {
  // NaN gives 0, and other values are clamped to the 16-bit range, then truncated toward zero: 6.9
  // gives 6, -1.5 gives -1, and 1e9 gives 32767.
  if (std::isnan(parameter)) return 0;
  if (parameter >= 32767.0) return 32767;
  if (parameter <= -32768.0) return -32768;
  return static_cast<int>(parameter);
}

Outcome equateMethod(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                     std::span<double> eq, MethodTable table) {
  const MethodInfo* method = findMethod(candidate.method, table);
  // A method that reports success but leaves a score that is not a finite number has failed as
  // well: a diverged log-linear fit, for one, would otherwise print "nan" means beside standard
  // deviations of 0.
  if (method == nullptr || !method->equate(candidate, input, workspace, eq) ||
      !std::all_of(eq.begin(), eq.end(), [](double e) { return std::isfinite(e); })) {
    // Every failure, an unknown code included, gives the same methodFailed outcome with
    // kEquatingError.
    return Outcome::failure(Status::methodFailed, kEquatingError);
  }
  return Outcome::success();
}

}  // namespace varrow
