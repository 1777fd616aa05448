#pragma once
// Candidates as users write them on the command line and in dialogs: "post:0.05,0.1",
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

// The method code of the identity candidate; it is no run method, so the table above does not list it.
inline constexpr int kIdentityMethod = 0;

// The table entry for the identity, which equates score i to i.
const MethodInfo& identityMethod();
// findMethod, plus the identity for kIdentityMethod.
const MethodInfo* findCandidateMethod(int code);

// "post:0.2", "pre:6", "none", ...: how a candidate is written back. Parameters print in the shortest
// form that reads back to the same number.
std::string candidateText(const Candidate& candidate);
// The parameter alone as candidateText writes it, empty for a method without one.
std::string candidateParameterText(const Candidate& candidate);

// Parses one --method argument into candidates, appended to out in the order written. Returns the
// empty text, or a message naming what was wrong (nothing is appended then). Smoothing parameters
// must be finite numbers from 0 to 1, degrees whole numbers of at least 1; methods without a
// parameter take none.
std::string parseCandidates(std::string_view text, std::vector<Candidate>& out);

// Whether the candidate can equate forms of these numbers of score points: the empty text, or a
// message naming the candidate. A log-linear degree of n - 1 or more saturates a form of n points,
// which no sample can smooth.
std::string candidateProblem(const Candidate& candidate, int xCount, int yCount);

// Keeps the first of candidates that are the same method with the same parameter ("post:0.2" and
// "post:0.20"), in the order given. Returns a note for the user per candidate given more than once.
std::vector<std::string> mergeDuplicateCandidates(std::vector<Candidate>& candidates);

// The candidates a comparison uses when none are given: every method and the identity, postsmoothing
// at 0.05, 0.1, 0.2, 0.3, 0.5, 0.75 and 1, presmoothing at degrees 2 to 8.
std::vector<Candidate> defaultCandidates();

// Equates by the candidate, the identity included (see equateMethod).
Outcome equateCandidate(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                      std::span<double> eq);

}  // namespace varrow
