#pragma once
// Everything the program knows about each equating method, in one table that the form, the
// control file, the candidates' parser and printer, the report, the plot, the comparison, the
// help texts, the benchmarks and the fuzzers all ask. A new method is a new row here and its
// equating call; nothing else names it.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/outcome.h"
#include <vector>

#include "methods/common_item/joint_table.h"
#include "methods/kernel/kernel_equating.h"
#include "methods/log_linear.h"
#include "methods/postsmooth.h"
#include "methods/standard_errors/score_se.h"

namespace varrow {

// How many parameters a method may declare.
inline constexpr std::size_t kMaxParameters = 4;

// One parameter of a method: how it is written, which values it takes, and what it is when a
// candidate leaves it out.
struct ParameterInfo {
  const char* name;         // as written before '=' in a candidate ("s", "degree")
  const char* placeholder;  // in help texts ("S", "DEGREE")
  const char* meaning;      // in messages, singular and plural ("smoothing parameter")
  const char* plural;
  bool whole;               // whole numbers only
  double lowest, highest;   // a candidate's value lies in [lowest, highest]
  const char* rangeText;    // how messages state that rule ("a number from 0 to 1")
  // What a run accepts from a control file or the form: a finite number in [runLowest,
  // runHighest]. Looser than a candidate's rule, as the settings files users keep were written
  // against it.
  double runLowest, runHighest;
  // Left out of a candidate: required parameters are an error; others take defaultValue, or,
  // when methodChooses, are left for the method to choose in each equating.
  bool required;
  double defaultValue;
  bool methodChooses;
  // The values a comparison tries when no candidates are given (empty: the default alone).
  std::span<const double> defaults;
  // Its whole part must stay below n - 1 on forms of n score points (a log-linear degree of n - 1
  // saturates the form: no sample could be smoothed by it).
  bool belowScorePoints;
  // The value is another candidate (synthetic's base), written after '=' to the end of the text,
  // so it is the last parameter. It takes two value slots, its own and the next: the base's
  // method code and the base's first parameter; so a base is a method of at most one parameter,
  // and never itself a method with a candidate parameter.
  bool candidate = false;
};

// The data-collection designs a method can equate under, as bits.
enum DesignBits : unsigned {
  kRandomGroups = 1u << 0,
  kCommonItem = 1u << 1,  // nonequivalent groups with an anchor test
};

// A method with values for its parameters: one equating function.
struct Candidate {
  int method = 0;
  // In the order the method's row declares its parameters; 0 where it has none.
  std::array<double, kMaxParameters> values{};
  // Bit k set: parameter k was left for the method to choose (its value is then 0).
  std::uint8_t chosenByMethod = 0;

  constexpr Candidate() = default;
  constexpr Candidate(int code, double first = 0.0) : method(code), values{first} {}
  // The first parameter: the spline's S, the log-linear degree, ...
  constexpr double parameter() const { return values[0]; }
  friend constexpr bool operator==(const Candidate&, const Candidate&) = default;
};

// Two samples (or the two populations) as relative frequencies, with their sizes. Under the
// common-item design x is P's marginal distribution of X and y is Q's of Y, and the joint tables
// below carry the anchor.
struct EquatingInput {
  std::span<const double> x;
  std::span<const double> y;
  double xSize = 0.0;
  double ySize = 0.0;
  // The common-item design only (empty under random groups): P's joint table of X and the anchor,
  // Q's of Y and the anchor, as relative frequencies with the same anchor scores; the synthetic
  // population's weight on P; whether the anchor counts in the total score.
  JointView p{};
  JointView q{};
  double w1 = 0.5;
  AnchorKind anchor = AnchorKind::internal;
};

// The storage the methods keep between calls; one per thread that equates.
struct EquatingWorkspace {
  PostsmoothWorkspace postsmoothing;
  PresmoothWorkspace presmoothing;
  KernelWorkspace kernel;
  // Presmoothed joint tables of the common-item design.
  std::vector<double> fittedP, fittedQ;
};

// Fills eq (x.size() entries) and returns whether the method could equate.
using EquateFunction = bool (*)(const Candidate& candidate, const EquatingInput& input,
                                EquatingWorkspace& workspace, std::span<double> eq);

// The large-sample (delta-method) standard errors of the candidate's equating for samples of
// population.xSize and population.ySize examinees drawn from the relative frequencies population.x
// and population.y: se receives population.x.size() entries. Returns false, with se undefined,
// when the method has none for this population or candidate.
using AnalyticSeFunction = bool (*)(const Candidate& candidate, const EquatingInput& population,
                                    std::span<ScoreSe> se);

struct MethodInfo {
  int code;                // as stored in RunParameters::method (the identity: 0)
  const char* controlKey;  // a control file's Smooth word starts with these letters, in any case;
                           // nullptr: not a Smooth word
  const char* word;        // how a candidate writes it (post, pre, none, linear, mean)
  const char* reportName;  // "Type of equating function" in the report
  const char* buttonText;  // its button on the form, nullptr when it has none
  std::span<const ParameterInfo> parameters;
  // Which parameter the form's Parameter field and the control file's Parameter line set (-1:
  // none); the report prints it as the smoothing parameter.
  int formParameter;
  unsigned designs;         // DesignBits
  bool equipercentileBased; // the unsmoothed standard error is a meaningful reference for it
  bool inDefaults;          // a comparison or plan without candidates tries it, under each design it takes
  EquateFunction equate;
  AnalyticSeFunction analyticSe = nullptr;  // nullptr: the method has no analytic standard error
};

using MethodTable = std::span<const MethodInfo>;

// The identity's code: no equating, X score i taken as Y score i; the baseline an equating has to
// beat. No run method, so no control-file word or button names it.
inline constexpr int kIdentityMethod = 0;

// The methods in the form's order (code 1 first), then the identity.
MethodTable methodTable();
// nullptr for a code outside the table.
const MethodInfo* findMethod(int code, MethodTable table = methodTable());
// The method a control file's "smooth" word names, or nullptr.
const MethodInfo* methodFromControlWord(std::string_view word, MethodTable table = methodTable());
// The method a candidate's word (post, pre, ...) names exactly (case-sensitive), or nullptr.
const MethodInfo* methodFromWord(std::string_view word, MethodTable table = methodTable());
// The parameter the form and the control file set, or nullptr.
const ParameterInfo* formParameter(const MethodInfo& method);

// Whether a run may use this value of the method's form parameter (the control file's rule);
// every value suits a method without one.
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
                     std::span<double> eq, MethodTable table = methodTable());

inline constexpr const char* kEquatingError = "Error when calculating equating function.";

}  // namespace varrow
