/*
 * Reads and writes candidate texts against a method table. parseCandidates finds the method by the
 * word before the colon, and readWritten sends each item after it to the first parameter, to a
 * named parameter, or to a candidate parameter's bases. combine then expands the collected
 * WrittenValues into one Candidate for each combination. candidateText and candidateParameterText
 * write a candidate back so that it parses to itself; readsBack checks this, and
 * defaultCandidateLines relies on it to admit extra candidates. The remaining functions build the
 * default candidates and their dialog lines, check parameters against form sizes, merge duplicates
 * and take a single run's candidate from its RunParameters.
 */
#include "engine/equating/candidates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace varrow {
namespace {

// runCandidate assigns a run's methodValues to the candidate's values as a whole; this holds that
// array to one slot per possible parameter, the same count that sizes WrittenValues.
static_assert(std::tuple_size_v<decltype(RunParameters::methodValues)> == kMaxParameters);

// std::to_chars without a format writes the shortest text that reads back to the same double, so
// candidateText output parses back exactly: 0.1 is written "0.1".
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
  // from_chars takes no leading '+' or space, and "6x" stops before the end and is refused here.
  // "inf" and "nan" do parse, so callers test finiteness themselves.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "" gives one empty part, "a,,b" gives "a", "" and "b". Each part is a view
// into text, which readWritten uses to find an item's offset within the whole list.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

// Empty when the item is a finite number within [lowest, highest] and, for a whole-number
// parameter, has no fraction, so a degree of "2.5" fails the floor test; otherwise a message built
// from the parameter's meaning and rangeText.
std::string valueProblem(const MethodInfo& method, const ParameterInfo& parameter, std::string_view item) {
  const std::optional<double> value = numberIn(item);
  if (value && std::isfinite(*value) && *value >= parameter.lowest && *value <= parameter.highest &&
      (!parameter.whole || *value == std::floor(*value)))
    return {};
  return std::string(parameter.meaning) + " '" + std::string(item) + "' of " + method.word + " is not " +
         parameter.rangeText;
}

// Joins the words as "a, b or c"; two words read "a or b", and one stands alone.
std::string wordList(MethodTable table) {
  std::string list;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) list += i + 1 == table.size() ? " or " : ", ";
    list += table[i].word;
  }
  return list;
}

// The values written for each parameter; an empty list where a parameter was left out. A
// candidate parameter's list holds each base as two entries: its method code, its first parameter.
using WrittenValues = std::array<std::vector<double>, kMaxParameters>;

// The base came from parseCandidates over the same table, so its row exists. A base is stored as
// only its code and first value, so a method with two or more parameters, or one whose parameter
// is itself a candidate, cannot be a base.
std::string baseProblem(const MethodInfo& method, const Candidate& base, MethodTable table) {
  const MethodInfo& info = *findMethod(base.method, table);
  const bool nested = std::any_of(info.parameters.begin(), info.parameters.end(),
                                  [](const ParameterInfo& p) { return p.candidate; });
  if (info.parameters.size() <= 1 && !nested) return {};
  return "base " + std::string(info.word) + " of " + method.word + " is not a candidate of at most one parameter";
}

// A candidate parameter: the rest of the text, one base per candidate it writes.
std::string readBases(const MethodInfo& method, std::size_t k, std::string_view text, WrittenValues& written,
                      MethodTable table) {
  if (!written[k].empty()) return "parameter " + std::string(method.parameters[k].name) + " of " + method.word +
                                  " is given twice";
  std::vector<Candidate> bases;
  // The rest of the text is read as a candidate list of its own: "post:0.1,0.3" yields two bases,
  // stored as the pairs (post's code, 0.1) and (post's code, 0.3).
  std::string problem = parseCandidates(text, bases, table);
  if (!problem.empty()) return "base of " + std::string(method.word) + ": " + problem;
  for (const Candidate& base : bases) {
    problem = baseProblem(method, base, table);
    if (!problem.empty()) return problem;
    written[k].push_back(static_cast<double>(base.method));
    written[k].push_back(base.values[0]);
  }
  return {};
}

// The candidate parameter an item names ("base=..."), or the parameters' count.
std::size_t candidateParameterAt(const MethodInfo& method, std::string_view item) {
  // Matched by the prefix "name=" so that the text after '=' may hold the base's own ':' and '='.
  for (std::size_t k = 0; k < method.parameters.size(); ++k) {
    const ParameterInfo& parameter = method.parameters[k];
    if (parameter.candidate && item.starts_with(std::string(parameter.name) + "=")) return k;
  }
  return method.parameters.size();
}

std::string readNamed(const MethodInfo& method, std::string_view item, WrittenValues& written) {
  // The name is matched exactly against the method's parameter names. Each '/'-separated value is
  // checked before it is stored, so "degree=4/6" writes 4 and then 6.
  const std::size_t equals = item.find('=');
  const std::string_view name = item.substr(0, equals);
  std::size_t k = 0;
  while (k < method.parameters.size() && name != method.parameters[k].name) ++k;
  if (k == method.parameters.size())
    return "method " + std::string(method.word) + " has no parameter '" + std::string(name) + "'";
  // A repeated name ("degree=4,degree=6"), or a named first parameter after bare values
  // ("pre:4,degree=6"), is refused rather than merged.
  if (!written[k].empty()) return "parameter " + std::string(name) + " of " + method.word + " is given twice";
  for (const std::string_view value : split(item.substr(equals + 1), '/')) {
    std::string problem = valueProblem(method, method.parameters[k], value);
    if (!problem.empty()) return problem;
    // valueProblem has already shown that the text is a number, so the dereference holds.
    written[k].push_back(*numberIn(value));
  }
  return {};
}

std::string readWritten(const MethodInfo& method, std::string_view list, WrittenValues& written, MethodTable table) {
  // Records that a NAME=V item has been seen; bare values after it are refused, because a bare
  // value can only belong to the first parameter.
  bool named = false;
  for (const std::string_view item : split(list, ',')) {
    if (const std::size_t k = candidateParameterAt(method, item); k < method.parameters.size()) {
      // split's parts point into list, so the item's offset plus the length of "name=" gives where
      // the base text starts. The base takes everything from there, commas included, and ends the
      // reading.
      const std::size_t start = static_cast<std::size_t>(item.data() - list.data()) + std::strlen(method.parameters[k].name) + 1;
      return readBases(method, k, list.substr(start), written, table);
    }
    if (item.find('=') != std::string_view::npos) {
      named = true;
      std::string problem = readNamed(method, item, written);
      if (!problem.empty()) return problem;
      continue;
    }
    if (named) return "value '" + std::string(item) + "' of " + method.word + " stands after named parameters";
    // A bare value belongs to the first parameter; "pre:2,4,6" adds three values there.
    std::string problem = valueProblem(method, method.parameters[0], item);
    if (!problem.empty()) return problem;
    written[0].push_back(*numberIn(item));
  }
  return {};
}

// Every combination of the written values, the first parameter varying slowest.
void combine(const MethodInfo& method, const WrittenValues& written, std::size_t k, Candidate partial,
             std::vector<Candidate>& out) {
  if (k == method.parameters.size()) {
    out.push_back(partial);
    return;
  }
  const ParameterInfo& parameter = method.parameters[k];
  // A candidate parameter fills two slots, the base's code at k and its value at k + 1. It gives
  // one candidate per base and visits nothing after k + 1.
  if (parameter.candidate) {
    for (std::size_t i = 0; i + 1 < written[k].size(); i += 2) {
      partial.values[k] = written[k][i];
      partial.values[k + 1] = written[k][i + 1];
      out.push_back(partial);
    }
    return;
  }
  // A left-out parameter is either left to the method (bit k of chosenByMethod is set and
  // values[k] is kept as partial had it) or set to its default; either way there is one branch.
  if (written[k].empty()) {
    if (parameter.methodChooses) partial.chosenByMethod |= static_cast<std::uint8_t>(1u << k);
    else partial.values[k] = parameter.defaultValue;
    combine(method, written, k + 1, partial, out);
    return;
  }
  // One branch per written value, with the first parameter varying slowest:
  // kernel:degree=4/6,bandwidth=0.5/0.8 gives (4,0.5), (4,0.8), (6,0.5), (6,0.8), with pen2 at its
  // default.
  for (const double value : written[k]) {
    partial.values[k] = value;
    combine(method, written, k + 1, partial, out);
  }
}

// The first required parameter with no value names the message. The first parameter is written
// bare after ':' and the others as NAME=..., so the hint differs between them.
std::string missingRequired(const MethodInfo& method, const WrittenValues& written) {
  for (std::size_t k = 0; k < method.parameters.size(); ++k) {
    if (method.parameters[k].required && written[k].empty()) {
      return "method " + std::string(method.word) + " needs " + method.parameters[k].plural +
             (k == 0 ? " after ':'" : " (" + std::string(method.parameters[k].name) + "=...)");
    }
  }
  return {};
}

// Whether the candidate is one a user could write: its text parses back to it.
bool readsBack(const Candidate& candidate, MethodTable table) {
  // An extra candidate whose text parses to nothing, to several candidates or to a different one
  // fails this test.
  std::vector<Candidate> again;
  return parseCandidates(candidateText(candidate, table), again, table).empty() && again.size() == 1 &&
         again[0] == candidate;
}

}  // namespace

std::string candidateParameterText(const Candidate& candidate, MethodTable table) {
  const MethodInfo* method = findMethod(candidate.method, table);
  // An unknown method, or one without parameters, writes nothing here, and candidateText then
  // writes the word alone.
  if (method == nullptr || method->parameters.empty()) return {};
  // With one parameter the value alone is written: "0.2" for post:0.2.
  if (method->parameters.size() == 1) return shortest(candidate.values[0]);
  std::string text;
  for (std::size_t k = 0; k < method->parameters.size(); ++k) {
    // Values the method chooses are left out, so on parsing back combine sets the same bit again.
    if ((candidate.chosenByMethod >> k) & 1u) continue;
    if (!text.empty()) text += ',';
    const ParameterInfo& parameter = method->parameters[k];
    text += std::string(parameter.name) + "=";
    if (!parameter.candidate) {
      text += shortest(candidate.values[k]);
      continue;
    }
    // The base's code and value, at k and k + 1, rebuild a Candidate whose text follows "base=",
    // as in "w=0.5,base=post:0.1". The base takes the rest of the text, so writing stops after it.
    text += candidateText(Candidate(static_cast<int>(candidate.values[k]), candidate.values[k + 1]), table);
    break;
  }
  return text;
}

std::string candidateText(const Candidate& candidate, MethodTable table) {
  const MethodInfo* method = findMethod(candidate.method, table);
  if (method == nullptr) return "?";
  const std::string parameters = candidateParameterText(candidate, table);
  return parameters.empty() ? std::string(method->word) : std::string(method->word) + ":" + parameters;
}

std::string parseCandidates(std::string_view text, std::vector<Candidate>& out, MethodTable table) {
  // With no colon the word is the whole text and every parameter is left out. With "pre:" no
  // values are read, so a required first parameter is reported missing.
  const std::size_t colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const MethodInfo* method = methodFromWord(word, table);
  if (method == nullptr) return "unknown method '" + std::string(word) + "' (use " + wordList(table) + ")";
  // A colon is refused for a method without parameters, even when nothing follows it.
  if (method->parameters.empty() && colon != std::string_view::npos)
    return "method " + std::string(word) + " takes no parameter";
  WrittenValues written;
  if (colon != std::string_view::npos && colon + 1 < text.size()) {
    std::string problem = readWritten(*method, text.substr(colon + 1), written, table);
    if (!problem.empty()) return problem;
  }
  std::string problem = missingRequired(*method, written);
  if (!problem.empty()) return problem;
  // Candidates are appended only here, after every check, so out is unchanged on any failure,
  // nested bases included.
  combine(*method, written, 0, Candidate(method->code), out);
  return {};
}

std::vector<Candidate> defaultCandidates(MethodTable table, unsigned design) {
  std::vector<Candidate> candidates;
  for (const MethodInfo& method : table) {
    // Only rows marked for the defaults whose design bits include this design are used. The first
    // parameter takes its list of defaults, or else its single default unless the method chooses
    // it; later parameters are filled by combine.
    if (!method.inDefaults || (method.designs & design) == 0) continue;
    WrittenValues written;
    if (!method.parameters.empty()) {
      const ParameterInfo& first = method.parameters[0];
      written[0].assign(first.defaults.begin(), first.defaults.end());
      if (written[0].empty() && !first.methodChooses) written[0].push_back(first.defaultValue);
    }
    combine(method, written, 0, Candidate(method.code), candidates);
  }
  return candidates;
}

std::vector<std::string> defaultCandidateLines(const std::vector<Candidate>& extra, MethodTable table,
                                               unsigned design) {
  // Candidates are grouped by method in table order. An extra joins its method's group only if it
  // reads back and is not already among the defaults or earlier extras.
  std::vector<Candidate> all = defaultCandidates(table, design);
  std::vector<std::string> lines;
  for (const MethodInfo& method : table) {
    std::vector<Candidate> mine;
    for (const Candidate& c : all)
      if (c.method == method.code) mine.push_back(c);
    for (const Candidate& c : extra)
      if (c.method == method.code && readsBack(c, table) && std::find(mine.begin(), mine.end(), c) == mine.end())
        mine.push_back(c);
    if (mine.empty()) continue;
    // Methods with other than one parameter get one line per candidate, each in full text.
    if (method.parameters.size() != 1) {
      for (const Candidate& c : mine) lines.push_back(candidateText(c, table));
      continue;
    }
    // A one-parameter method's candidates merge into one line sorted by value: defaults pre:2,4
    // and the extra pre:3 give "pre:2,3,4".
    std::sort(mine.begin(), mine.end(), [](const Candidate& a, const Candidate& b) { return a.values[0] < b.values[0]; });
    std::string line = std::string(method.word) + ":";
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (i > 0) line += ',';
      line += candidateParameterText(mine[i], table);
    }
    lines.push_back(line);
  }
  return lines;
}

// One-parameter methods are written "word:P[,P...]" and others with each NAME=P in order, optional
// ones in brackets; methods without parameters appear as the bare word, with separators as in
// wordList.
std::string candidateSyntax(MethodTable table) {
  std::string text;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) text += i + 1 == table.size() ? " or " : ", ";
    const MethodInfo& method = table[i];
    text += method.word;
    if (method.parameters.size() == 1) {
      const std::string p = method.parameters[0].placeholder;
      text += ":" + p + "[," + p + "...]";
    } else if (!method.parameters.empty()) {
      text += ":";
      for (std::size_t k = 0; k < method.parameters.size(); ++k) {
        const ParameterInfo& parameter = method.parameters[k];
        const std::string item = std::string(parameter.name) + "=" + parameter.placeholder;
        if (k > 0) text += ',';
        text += parameter.required ? item : "[" + item + "]";
      }
    }
  }
  return text;
}

Candidate runCandidate(const RunParameters& parameters) {
  Candidate candidate(parameters.method);
  candidate.values = parameters.methodValues;
  candidate.chosenByMethod = parameters.chosenByMethod;
  // The run's smoothingParameter replaces the form parameter's slot. For a code not in the table
  // it goes to slot 0, and a row without a form parameter keeps the values the run gave.
  const MethodInfo* method = findMethod(parameters.method);
  if (method == nullptr) {
    candidate.values[0] = parameters.smoothingParameter;
  } else if (method->formParameter >= 0) {
    candidate.values[static_cast<std::size_t>(method->formParameter)] = parameters.smoothingParameter;
  }
  return candidate;
}

std::string candidateProblem(const Candidate& candidate, int xCount, int yCount) {
  const MethodInfo* method = findMethod(candidate.method);
  if (method == nullptr) return "unknown method";
  // The smaller form decides. A belowScorePoints value must truncate to at most points - 2: with
  // 10 points, 8 and 8.5 pass and 9 is refused with "at most 8". The max keeps that advice from
  // going negative for forms under two points.
  const int points = std::min(xCount, yCount);
  for (std::size_t k = 0; k < method->parameters.size(); ++k) {
    const ParameterInfo& parameter = method->parameters[k];
    // A candidate parameter is checked through its base, with the base's message prefixed, and
    // nothing after it is examined.
    if (parameter.candidate) {
      const std::string problem =
          candidateProblem(Candidate(static_cast<int>(candidate.values[k]), candidate.values[k + 1]), xCount, yCount);
      if (!problem.empty()) return "base of " + std::string(method->word) + ": " + problem;
      break;
    }
    // A value the method chooses is not checked.
    if (!parameter.belowScorePoints || ((candidate.chosenByMethod >> k) & 1u)) continue;
    if (std::trunc(candidate.values[k]) <= points - 2.0) continue;
    return std::string(parameter.meaning) + " " + shortest(candidate.values[k]) + " of " + method->word +
           " saturates forms of " + std::to_string(points) + " score points: use a " + parameter.meaning +
           " of at most " + std::to_string(std::max(0, points - 2));
  }
  return {};
}

std::vector<std::string> mergeDuplicateCandidates(std::vector<Candidate>& candidates) {
  std::vector<Candidate> kept;
  // times[i] counts how often kept[i] occurs. The comparison uses Candidate's ==, so "post:0.2"
  // and "post:0.20", parsed to the same double, count as one. The search is quadratic in the
  // number of candidates.
  std::vector<int> times;
  for (const Candidate& c : candidates) {
    const auto same = std::find(kept.begin(), kept.end(), c);
    if (same != kept.end()) {
      ++times[static_cast<std::size_t>(same - kept.begin())];
      continue;
    }
    kept.push_back(c);
    times.push_back(1);
  }
  std::vector<std::string> notes;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (times[k] > 1)
      notes.push_back(candidateText(kept[k]) + " is given " + std::to_string(times[k]) + " times; it is run once");
  }
  // First occurrences survive in their original order.
  candidates = std::move(kept);
  return notes;
}

Outcome equateCandidate(const Candidate& candidate, const EquatingInput& input, EquatingWorkspace& workspace,
                        std::span<double> eq, MethodTable table) {
  return equateMethod(candidate, input, workspace, eq, table);
}

}  // namespace varrow
