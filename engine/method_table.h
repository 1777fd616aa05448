#pragma once
// Everything the program knows about each equating method, in one table that the form, the
// control file, the report, the plot, the comparison and the benchmarks all ask.

#include <span>
#include <string_view>

#include "engine/outcome.h"
#include "methods/log_linear.h"
#include "methods/postsmooth.h"

namespace varrow {

// What a method's parameter means and which values it accepts.
enum class ParameterRule {
  none,       // ignored
  smoothing,  // the spline's S: a finite number of at most 1
  degree,     // the log-linear degree: a finite number of at least 1, truncated toward zero
};

// A method and its parameter: one equating function.
struct Candidate {
  int method = 0;
  double parameter = 0.0;
};

// Two samples (or the two populations) as relative frequencies, with their sizes.
struct EquatingInput {
  std::span<const double> x;
  std::span<const double> y;
  double xSize = 0.0;
  double ySize = 0.0;
};

// The storage the methods keep between calls; one per thread that equates.
struct EquatingWorkspace {
  PostsmoothWorkspace postsmoothing;
  PresmoothWorkspace presmoothing;
};

// Fills eq (x.size() entries) and returns whether the method could equate.
using EquateFunction = bool (*)(double parameter, const EquatingInput& input, EquatingWorkspace& workspace,
                                std::span<double> eq);

struct MethodInfo {
  int code;                  // as stored in RunParameters::method
  const char* controlKey;    // a control file's word for it starts with these letters, in any case
  const char* word;          // how a candidate writes it (post, pre, none, linear, mean)
  const char* reportName;    // "Type of equating function" in the report
  const char* buttonText;    // its button on the form
  ParameterRule parameter;
  bool equipercentileBased;  // the unsmoothed standard error is a meaningful reference for it
  EquateFunction equate;
};

// The five methods in code order (code 1 first).
std::span<const MethodInfo> methodTable();
// nullptr for a code outside the table.
const MethodInfo* findMethod(int code);
// The method a control file's "smooth" word names, or nullptr.
const MethodInfo* methodFromControlWord(std::string_view word);
// The method a candidate's word (post, pre, ...) names exactly (case-sensitive), or nullptr.
const MethodInfo* methodFromWord(std::string_view word);

// Whether a run may use this parameter with the method (the control file's rule).
bool acceptsParameter(const MethodInfo& method, double parameter);

// The prCut of every postsmoothing call: the spline is fitted where percentile ranks lie
// strictly between it and 1 - it.
inline constexpr double kPostsmoothingPercentileCut = 0.005;

// The log-linear degree a parameter asks for: truncated toward zero, values beyond the 16-bit
// range behaving as its ends (the fit lowers large degrees to the number of scores anyway).
int presmoothingDegree(double parameter);

// Equates by the candidate. A method that cannot equate, an unknown method, and a result with a score
// that is not a finite number are all Status::methodFailed with the run's equating message.
Outcome equateMethod(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                   std::span<double> eq);

inline constexpr const char* kEquatingError = "Error when calculating equating function.";

}  // namespace varrow
