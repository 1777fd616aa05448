/*
 * Ties each equating method code to its names, parameter rule and equate function in one constant
 * table, and answers lookups by code, control-file word or candidate word. The five wrappers adapt
 * the methods' differing signatures and success codes to the single EquateFunction shape.
 * equateMethod can then call any method through its table entry and reject a result that holds a
 * non-finite score. Every lookup scans the table in order and returns a pointer into it, or
 * nullptr when nothing matches.
 */
#include "engine/method_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/run_parameters.h"
#include "methods/equipercentile.h"
#include "methods/mean_linear.h"

namespace varrow {
namespace {

// Fits over the full index range of both distributions, with one parameter and one output span;
// the postsmoothing routine signals success by returning 0.
bool equatePost(double parameter, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  const std::span<double> outputs[1] = {eq};
  const double parameters[1] = {parameter};
  const auto hiX = static_cast<int>(in.x.size()) - 1;
  const auto hiY = static_cast<int>(in.y.size()) - 1;
  return equatePostsmoothed(0, hiX, 0, hiY, in.xSize, in.ySize, in.x, in.y, outputs, parameters,
                            kPostsmoothingPercentileCut, workspace.postsmoothing) == 0;
}

// The parameter becomes one log-linear degree used for both X and Y; success is a report that is
// positive when read as a signed 16-bit value.
bool equatePre(double parameter, const EquatingInput& in, EquatingWorkspace& workspace, std::span<double> eq) {
  const int degree = presmoothingDegree(parameter);
  const int report = equatePresmoothed(in.xSize, in.ySize, in.x, in.y, degree, degree, eq, workspace.presmoothing);
  return static_cast<std::int16_t>(report) > 0;
}

bool equateUnsmoothed(double, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateEquipercentile(in.x, in.y, eq) != 0;
}

bool equateLinear(double, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateMeanOrLinear(in.x, in.y, 0, eq) != 0;
}

bool equateMean(double, const EquatingInput& in, EquatingWorkspace&, std::span<double> eq) {
  return equateMeanOrLinear(in.x, in.y, 1, eq) != 0;
}

// Table order is the order methodTable gives and the order both word lookups try; each control key
// is upper case because startsWithKey upper-cases only the word.
constexpr MethodInfo kMethods[] = {
    {kPostSmooth, "PO", "post", "Post-Smoothing", "kPostSmooth", ParameterRule::smoothing, true, equatePost},
    {kPreSmooth, "PR", "pre", "Pre-Smoothing", "kPreSmooth", ParameterRule::degree, true, equatePre},
    {kUnsmoothed, "N", "none", "Unsmoothed equipercentile", "kUnsmoothed", ParameterRule::none, true,
     equateUnsmoothed},
    {kLinear, "L", "linear", "Linear", "kLinear", ParameterRule::none, false, equateLinear},
    {kMeanEqu, "M", "mean", "Mean", "kMeanEqu", ParameterRule::none, false, equateMean},
};

// Case-insensitive prefix test: "post" and "POSTSMOOTH" both match "PO", and a word shorter than
// the key never matches.
bool startsWithKey(std::string_view word, const char* key) {
  const std::size_t length = std::strlen(key);
  if (word.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != key[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const MethodInfo> methodTable() { return kMethods; }

std::string methodName(int code) {
  const MethodInfo* method = findMethod(code);
  return method != nullptr ? method->reportName : std::string();
}

const MethodInfo* findMethod(int code) {
  for (const MethodInfo& m : kMethods) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// The first key in table order that the word starts with wins, so "pre" passes over "PO" (its
// second letter differs) and stops at "PR".
const MethodInfo* methodFromControlWord(std::string_view word) {
  for (const MethodInfo& m : kMethods) {
    if (startsWithKey(word, m.controlKey)) return &m;
  }
  return nullptr;
}

const MethodInfo* methodFromWord(std::string_view word) {
  for (const MethodInfo& m : kMethods) {
    if (word == m.word) return &m;
  }
  return nullptr;
}

bool acceptsParameter(const MethodInfo& method, double parameter) {
  switch (method.parameter) {
    // Non-finite values fail both rules; smoothing takes any finite value up to 1, zero and
    // negatives included, while degree takes 1.0 or more, so 0.9 is refused and 2.5 accepted.
    case ParameterRule::smoothing: return std::isfinite(parameter) && parameter <= 1.0;
    case ParameterRule::degree: return std::isfinite(parameter) && parameter >= 1.0;
    case ParameterRule::none: return true;
  }
  return true;
}

// NaN becomes degree 0, values are clamped to the 16-bit range and the rest truncated toward zero:
// 2.9 gives 2, -1.5 gives -1, 1e6 gives 32767.
int presmoothingDegree(double parameter) {
  if (std::isnan(parameter)) return 0;
  if (parameter >= 32767.0) return 32767;
  if (parameter <= -32768.0) return -32768;
  return static_cast<int>(parameter);
}

// On failure eq keeps whatever the method wrote; an unknown code calls no function at all.
Outcome equateMethod(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                   std::span<double> eq) {
  const MethodInfo* method = findMethod(candidate.method);
  // A method that reports success but leaves a score that is not a finite number has failed as
  // well: a diverged log-linear fit, for one, would otherwise print "nan" means beside standard
  // deviations of 0.
  if (method == nullptr || !method->equate(candidate.parameter, input, workspace, eq) ||
      !std::all_of(eq.begin(), eq.end(), [](double e) { return std::isfinite(e); })) {
    return Outcome::failure(Status::methodFailed, kEquatingError);
  }
  return Outcome::success();
}

}  // namespace varrow
