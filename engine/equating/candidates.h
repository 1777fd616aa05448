#pragma once
// Candidates as users write them on the command line, in control files and in dialogs, read and
// written from the method table alone:
//   word                      a method without parameters, or with every parameter left out
//   word:V1,V2,...            values of the method's first parameter, one candidate each
//                             ("post:0.05,0.1", "pre:2,4,6")
//   word:NAME=V1/V2,NAME=V    named parameters, each with one value or several separated by '/';
//                             one candidate for every combination, the first named varying slowest
// A bare value may stand before named ones as the first parameter's ("kernel:6,bandwidth=0.6").
// A parameter whose value is a candidate (ParameterInfo::candidate) takes the rest of the text,
// which may write several ("synthetic:w=0.5,base=post:0.1,0.3": one candidate per base).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/equating/method_table.h"
#include "engine/study/run_parameters.h"

namespace varrow {

// "post:0.2", "pre:6", "none", ...: how a candidate is written back, so that it parses to the same
// candidate. Values print in the shortest form that reads back to the same number; a method with
// one parameter writes its value alone, one with more writes NAME=VALUE for each parameter not
// left to the method.
std::string candidateText(const Candidate& candidate, MethodTable table = methodTable());
// The parameters alone as candidateText writes them, empty for a method without any.
std::string candidateParameterText(const Candidate& candidate, MethodTable table = methodTable());

// Parses one --method argument into candidates, appended to out in the order written. Returns the
// empty text, or a message naming what was wrong (nothing is appended then).
std::string parseCandidates(std::string_view text, std::vector<Candidate>& out, MethodTable table = methodTable());

// Whether the candidate can equate forms of these numbers of score points: the empty text, or a
// message naming the candidate and the parameter whose value saturates the forms (see
// ParameterInfo::belowScorePoints).
std::string candidateProblem(const Candidate& candidate, int xCount, int yCount);

// Keeps the first of candidates that are the same method with the same parameters ("post:0.2" and
// "post:0.20"), in the order given. Returns a note for the user per candidate given more than once.
std::vector<std::string> mergeDuplicateCandidates(std::vector<Candidate>& candidates);

// The candidates a comparison uses when none are given: every row marked for the defaults that
// takes the design (DesignBits), in the table's order, at its first parameter's default values.
std::vector<Candidate> defaultCandidates(MethodTable table = methodTable(), unsigned design = kRandomGroups);

// The defaults one line per method, as a dialog shows them for editing; extra (a run's own
// candidate, say) joins its method's line in order of value when it is not there already.
std::vector<std::string> defaultCandidateLines(const std::vector<Candidate>& extra = {},
                                               MethodTable table = methodTable(), unsigned design = kRandomGroups);

// How each method is written, for help texts: "post:S[,S...], pre:DEGREE[,DEGREE...], none, ...
// or identity".
std::string candidateSyntax(MethodTable table = methodTable());

// The candidate a single run equates by: its method at its form parameter (and any further
// parameters the control file's Method line gave).
Candidate runCandidate(const RunParameters& parameters);

// Equates by the candidate, the identity included (see equateMethod).
Outcome equateCandidate(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                        std::span<double> eq, MethodTable table = methodTable());

}  // namespace varrow
