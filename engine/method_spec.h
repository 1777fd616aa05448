#pragma once
// Method specs as users write them on the command line and in dialogs: "post:0.05,0.1",
// "pre:2,4,6", "none", "linear", "mean" and "identity" (no equating: the X score itself, the
// baseline an equating has to beat).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/method_table.h"
#include "engine/run_parameters.h"

namespace varrow {

// The method code of the identity spec; it is no run method, so the table above does not list it.
inline constexpr int kIdentityMethod = 0;

// The table entry for the identity, which equates score i to i.
const MethodInfo& identityMethod();
// findMethod, plus the identity for kIdentityMethod.
const MethodInfo* findSpecMethod(int code);

// "post:0.2", "pre:6", "none", ...: how a spec is written back. Parameters print in the shortest
// form that reads back to the same number.
std::string specText(const MethodSpec& spec);
// The parameter alone as specText writes it, empty for a method without one.
std::string specParameterText(const MethodSpec& spec);

// Parses one --method argument into specs, appended to out in the order written. Returns the
// empty text, or a message naming what was wrong (nothing is appended then). Smoothing parameters
// must be finite numbers from 0 to 1, degrees whole numbers of at least 1; methods without a
// parameter take none.
std::string parseMethodSpecs(std::string_view text, std::vector<MethodSpec>& out);

// The specs a comparison uses when none are given: every method and the identity, postsmoothing
// at 0.05, 0.1, 0.2, 0.3, 0.5, 0.75 and 1, presmoothing at degrees 2 to 8.
std::vector<MethodSpec> defaultComparisonSpecs();

// Equates by the spec, the identity included (see equateSpec).
Outcome equateAnySpec(const MethodSpec& spec, const EquatingInput& input, EquatingWorkspace& workspace,
                      std::span<double> eq);

}  // namespace varrow
