/*
 * Parses, prints, checks and merges equating candidates, and equates by one. The identity is not
 * in the method table, so it lives here as kIdentity, and findCandidateMethod checks for it before
 * falling back on findMethod. parseCandidates splits a --method argument on ':' and ',' and checks
 * each item with parameterProblem, which reads numbers through numberIn. candidateText writes
 * parameters back with shortest, so a parsed candidate prints in a form that reads back to the
 * same value. equateCandidate equates the identity itself and passes any other candidate to
 * equateMethod.
 */
#include "engine/candidates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace varrow {
namespace {

// Ignores the input, the workspace and the leading parameter: score i equates to i, and it never
// fails.
bool equateIdentity(double, const EquatingInput&, EquatingWorkspace&, std::span<double> eq) {
  for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = static_cast<double>(i);
  return true;
}

// With ParameterRule::none, parseCandidates rejects a colon after the word, and merging compares
// identity candidates by method code alone.
constexpr MethodInfo kIdentity{kIdentityMethod, "", "identity", "Identity", "Identity", ParameterRule::none,
                               false, equateIdentity};

// to_chars with no format gives the shortest text that reads back to the same double, so a value
// parsed from 0.20 prints as 0.2.
std::string shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A number that is the whole text: "6" or "0.5", but not "6x" or "".
std::optional<double> numberIn(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string parameterProblem(const MethodInfo& method, std::string_view item) {
  const std::optional<double> value = numberIn(item);
  std::string quoted = "'";
  quoted.append(item).append("'");
  if (method.parameter == ParameterRule::smoothing) {
    // from_chars accepts inf and nan, so isfinite turns those away along with values outside 0 to
    // 1; both ends of that range are allowed.
    if (!value || !std::isfinite(*value) || *value < 0.0 || *value > 1.0)
      return "smoothing parameter " + quoted + " of post is not a number from 0 to 1";
    return {};
  }
  // A degree must be whole and from 1 to 32767: 2.5 fails the floor test and 40000 fails the upper
  // bound.
  if (!value || !std::isfinite(*value) || *value < 1.0 || *value != std::floor(*value) || *value > 32767.0)
    return "degree " + quoted + " of pre is not a whole number of at least 1";
  return {};
}

}  // namespace

const MethodInfo& identityMethod() { return kIdentity; }

const MethodInfo* findCandidateMethod(int code) { return code == kIdentityMethod ? &kIdentity : findMethod(code); }

std::string candidateParameterText(const Candidate& candidate) {
  const MethodInfo* method = findCandidateMethod(candidate.method);
  if (method == nullptr || method->parameter == ParameterRule::none) return {};
  return shortest(candidate.parameter);
}

std::string candidateText(const Candidate& candidate) {
  const MethodInfo* method = findCandidateMethod(candidate.method);
  if (method == nullptr) return "?";
  const std::string parameter = candidateParameterText(candidate);
  return parameter.empty() ? std::string(method->word) : std::string(method->word) + ":" + parameter;
}

std::string parseCandidates(std::string_view text, std::vector<Candidate>& out) {
  // Without a colon, find returns npos and the word is the whole text.
  const std::size_t colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const MethodInfo* method = word == kIdentity.word ? &kIdentity : methodFromWord(word);
  if (method == nullptr) {
    return "unknown method '" + std::string(word) + "' (use post, pre, none, linear, mean or identity)";
  }
  if (method->parameter == ParameterRule::none) {
    if (colon != std::string_view::npos) return "method " + std::string(word) + " takes no parameter";
    out.push_back({method->code, 0.0});
    return {};
  }
  // Both a bare word such as pre and one ending in pre: are rejected before any item is read.
  if (colon == std::string_view::npos || colon + 1 == text.size()) {
    return "method " + std::string(word) + " needs " +
           (method->parameter == ParameterRule::smoothing ? "smoothing parameters" : "degrees") + " after ':'";
  }
  // Items collect here and reach out only once all of them pass, so pre:2,x appends nothing.
  std::vector<Candidate> parsed;
  std::string_view rest = text.substr(colon + 1);
  while (true) {
    const std::size_t comma = rest.find(',');
    // An empty item, as in pre:2,,4 or pre:2, fails numberIn and so fails the whole argument.
    const std::string_view item = rest.substr(0, comma);
    std::string problem = parameterProblem(*method, item);
    if (!problem.empty()) return problem;
    // numberIn is called again here; parameterProblem has just shown that it yields a value.
    parsed.push_back({method->code, *numberIn(item)});
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  out.insert(out.end(), parsed.begin(), parsed.end());
  return {};
}

std::string candidateProblem(const Candidate& candidate, int xCount, int yCount) {
  const MethodInfo* method = findCandidateMethod(candidate.method);
  if (method == nullptr) return "unknown method";
  if (method->parameter != ParameterRule::degree) return {};
  // A degree fits while its whole part is at most the smaller form's points minus 2: with 41 and
  // 11 points, degree 9 passes and 10 fails; max keeps the suggested bound from dropping below 0.
  const int points = std::min(xCount, yCount);
  if (std::trunc(candidate.parameter) <= points - 2.0) return {};
  return "degree " + candidateParameterText(candidate) + " of pre saturates forms of " + std::to_string(points) +
         " score points: use a degree of at most " + std::to_string(std::max(0, points - 2));
}

std::vector<std::string> mergeDuplicateCandidates(std::vector<Candidate>& candidates) {
  std::vector<Candidate> kept;
  std::vector<int> times;
  for (const Candidate& c : candidates) {
    const MethodInfo* method = findCandidateMethod(c.method);
    // Parameters count only for methods that have one, so unknown codes and parameterless methods
    // merge by code alone; times runs parallel to kept.
    const bool hasParameter = method != nullptr && method->parameter != ParameterRule::none;
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const Candidate& k) {
      return k.method == c.method && (!hasParameter || k.parameter == c.parameter);
    });
    if (same != kept.end()) {
      ++times[static_cast<std::size_t>(same - kept.begin())];
      continue;
    }
    kept.push_back(c);
    times.push_back(1);
  }
  // For post:0.2, pre:4, post:0.20, kept becomes post:0.2, pre:4 and one note says post:0.2 is
  // given 2 times.
  std::vector<std::string> notes;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (times[k] > 1)
      notes.push_back(candidateText(kept[k]) + " is given " + std::to_string(times[k]) + " times; it is run once");
  }
  candidates = std::move(kept);
  return notes;
}

std::vector<Candidate> defaultCandidates() {
  std::vector<Candidate> candidates;
  // 18 candidates in all: 7 postsmoothing, 7 presmoothing, 3 without a parameter, and the identity
  // last.
  for (const double s : {0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 1.0}) candidates.push_back({kPostSmooth, s});
  for (int degree = 2; degree <= 8; ++degree) candidates.push_back({kPreSmooth, static_cast<double>(degree)});
  for (const int code : {kUnsmoothed, kLinear, kMeanEqu}) candidates.push_back({code, 0.0});
  candidates.push_back({kIdentityMethod, 0.0});
  return candidates;
}

Outcome equateCandidate(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                      std::span<double> eq) {
  if (candidate.method == kIdentityMethod) {
    // equateIdentity always returns true, so the identity succeeds without reaching equateMethod.
    equateIdentity(0.0, input, workspace, eq);
    return Outcome::success();
  }
  return equateMethod(candidate, input, workspace, eq);
}

}  // namespace varrow
