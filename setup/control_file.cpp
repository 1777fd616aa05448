#include "setup/control_file.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/design/population_input.h"

namespace varrow {
namespace {

constexpr int kLineBuffer = 150;  // 148 characters, the line feed and the terminator
constexpr std::size_t kMaxTokens = 4;
constexpr std::size_t kMaxBytes = 149;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// "%hd" leaves a value beyond 16 bits undefined (the C library wraps it, so 65538 would read as
// column 2); such a value stops at the field's ends instead, where no file has the column.
bool readShort(const std::string& token, std::int16_t& value) {
  long v = 0;
  if (std::sscanf(token.c_str(), "%ld", &v) != 1) return false;
  if (v > std::numeric_limits<std::int16_t>::max()) v = std::numeric_limits<std::int16_t>::max();
  if (v < std::numeric_limits<std::int16_t>::min()) v = std::numeric_limits<std::int16_t>::min();
  value = static_cast<std::int16_t>(v);
  return true;
}

// "%ld" into a 32-bit field: out-of-range values stop at the field's ends, as a 32-bit long
// conversion does.
bool readLong(const std::string& token, std::int32_t& value) {
  long v = 0;
  if (std::sscanf(token.c_str(), "%ld", &v) != 1) return false;
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
  value = static_cast<std::int32_t>(v);
  return true;
}

bool readDouble(const std::string& token, double& value) { return std::sscanf(token.c_str(), "%lf", &value) == 1; }

// A Method line: one candidate, written as on the command line, sets the method and its parameters.
std::string applyMethod(const std::string& text, RunParameters& p) {
  std::vector<Candidate> candidates;
  std::string problem = parseCandidates(text, candidates);
  if (problem.empty() && candidates.size() != 1) problem = "a single run takes one candidate";
  if (!problem.empty()) return "Error when reading method: " + problem + ".";
  const Candidate& candidate = candidates[0];
  const MethodInfo& method = *findMethod(candidate.method);
  p.method = static_cast<std::int16_t>(candidate.method);
  p.methodValues = candidate.values;
  p.chosenByMethod = candidate.chosenByMethod;
  if (method.formParameter >= 0) p.smoothingParameter = candidate.values[static_cast<std::size_t>(method.formParameter)];
  return {};
}

std::string lowered(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// The common-item design's lines: Design, Xgroup, Ygroup, Table, Weight, Anchor (D, XG, YG, T, W,
// A and any letters after them). Returns
// std::nullopt for a keyword that is none of them.
std::optional<std::string> applyDesignLine(const std::vector<std::string>& tokens, RunParameters& p) {
  const std::string& keyword = tokens[0];
  const char first = upper(keyword[0]);
  const bool one = tokens.size() == 2;
  // Xgroup and Ygroup take two letters, so that other words starting X or Y stay unknown keywords.
  if ((first == 'X' || first == 'Y') && (keyword.size() < 2 || upper(keyword[1]) != 'G')) return std::nullopt;
  const std::string word = one ? lowered(tokens[1]) : std::string();
  CommonItemRun& c = p.commonItem;
  switch (first) {
    case 'D':
      if (word == "neat") p.design = StudyDesign::commonItem;
      else if (word == "random") p.design = StudyDesign::randomGroups;
      else return std::string("Error when reading design: use Neat or Random.");
      return std::string();
    case 'X':
    case 'Y':
    case 'T': {
      if (!one) return std::string(first == 'T' ? "Error when reading table file." :
                                   first == 'X' ? "Error when reading Xgroup file." : "Error when reading Ygroup file.");
      std::string& path = first == 'X' ? c.xGroupPath : first == 'Y' ? c.yGroupPath : c.tablePath;
      path = tokens[1];
      return std::string();
    }
    case 'W': {
      double w = 0.0;
      char rest = '\0';
      if (word == "proportional") c.w1 = kProportionalWeight;
      else if (one && std::sscanf(word.c_str(), "%lf%c", &w, &rest) == 1 && w >= 0.0 && w <= 1.0) c.w1 = w;
      else return std::string("Error when reading weight: use a number from 0 to 1 or proportional.");
      return std::string();
    }
    case 'A':
      if (word == "internal") c.anchor = AnchorKind::internal;
      else if (word == "external") c.anchor = AnchorKind::external;
      else return std::string("Error when reading anchor: use internal or external.");
      return std::string();
    default:
      return std::nullopt;
  }
}

// Applies one keyword line; returns its message, or the empty text when it was read.
std::string applyLine(const std::vector<std::string>& tokens, RunParameters& p, std::string& inputPath,
                      std::string& outputPath) {
  const std::string& keyword = tokens[0];
  const char first = upper(keyword[0]);
  const char second = keyword.size() < 2 ? '\0' : upper(keyword[1]);
  const std::size_t count = tokens.size();
  if (std::optional<std::string> message = applyDesignLine(tokens, p)) return *message;
  switch (first) {
    case 'C':
      if (count != 4) return "Error when reading Columns.";
      for (std::size_t i = 0; i < 3; ++i) {
        if (!readShort(tokens[i + 1], p.columns[i])) return "Error when reading Columns.";
      }
      return {};
    case 'G': {
      std::string word = count == 2 ? tokens[1] : std::string();
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::optional<GeneratorKind> kind = generatorFromWord(word);
      if (!kind) return "Error when reading generator: use legacy or philox.";
      p.generator = *kind;
      return {};
    }
    case 'I':
      if (count != 2) return "Error when reading input file.";
      inputPath = tokens[1];
      return {};
    case 'M':
      if (count != 2) return "Error when reading method.";
      return applyMethod(tokens[1], p);
    case 'O':
      if (count != 2) return "Error when reading output file.";
      outputPath = tokens[1];
      return {};
    case 'P':
      if (count != 2 || !readDouble(tokens[1], p.smoothingParameter)) return "Error when reading parameter.";
      return {};
    case 'R':
      if (count != 2 || !readLong(tokens[1], p.replications)) return "Error when reading replication.";
      return {};
    case 'S':
      if (second == 'E') {
        if (count != 2 || !readLong(tokens[1], p.seed)) return "Error when reading seed.";
        return {};
      }
      if (second == 'M') {
        if (count != 2) return "Error when reading smooth.";
        const MethodInfo* method = methodFromControlWord(tokens[1]);
        if (method == nullptr) return "Error when reading smooth.";
        p.method = static_cast<std::int16_t>(method->code);
        p.methodValues = {};
        p.chosenByMethod = 0;
        return {};
      }
      if (second == 'C') {
        if (count != 4) return "Error when reading scale.";
        if (!readDouble(tokens[1], p.scale.min) || !readDouble(tokens[2], p.scale.max) ||
            !readDouble(tokens[3], p.scale.inc)) {
          return "Error when reading scale.";
        }
        return {};
      }
      return "Error format of control file.";
    default:
      return "Error format of control file.";
  }
}

// A common-item run needs both groups' files; the design's other lines are refused under random
// groups, where they would be silently ignored.
std::string designProblem(const RunParameters& p) {
  const CommonItemRun& c = p.commonItem;
  if (p.design == StudyDesign::commonItem) {
    if (c.xGroupPath.empty()) return "Error when reading Xgroup file: Design Neat needs an Xgroup line.";
    if (c.yGroupPath.empty()) return "Error when reading Ygroup file: Design Neat needs a Ygroup line.";
    return {};
  }
  const CommonItemRun defaults;
  if (!c.xGroupPath.empty() || !c.yGroupPath.empty() || !c.tablePath.empty() || c.w1 != defaults.w1 ||
      c.anchor != defaults.anchor)
    return "Error when reading design: Xgroup, Ygroup, Table, Weight and Anchor lines need Design Neat.";
  return {};
}

// A Method or Smooth line.
bool namesTheMethod(const std::string& keyword) {
  const char first = upper(keyword[0]);
  return first == 'M' || (first == 'S' && keyword.size() > 1 && upper(keyword[1]) == 'M');
}

// The first method of the candidate (itself, then a base candidate's) that does not take the
// design, or nullptr.
const MethodInfo* methodOutsideDesign(const Candidate& candidate, unsigned design) {
  const MethodInfo* method = findMethod(candidate.method);
  if (method == nullptr) return nullptr;
  if ((method->designs & design) == 0) return method;
  for (std::size_t k = 0; k + 1 < kMaxParameters && k < method->parameters.size(); ++k) {
    if (!method->parameters[k].candidate) continue;
    const Candidate base(static_cast<int>(candidate.values[k]), candidate.values[k + 1]);
    if (const MethodInfo* outside = methodOutsideDesign(base, design)) return outside;
  }
  return nullptr;
}

// Every method row says which designs it takes; the run's method (and its base) must take the
// run's design.
std::string methodDesignProblem(const RunParameters& p) {
  const bool neat = p.design == StudyDesign::commonItem;
  const MethodInfo* outside = methodOutsideDesign(runCandidate(p), neat ? kCommonItem : kRandomGroups);
  if (outside == nullptr) return {};
  return std::string("Error when reading method: ") + outside->word + " does not equate under the " +
         (neat ? "common-item" : "random groups") + " design.";
}

// Every digit a double needs to read back as itself.
std::string exactNumber(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// A keyword line with one file name, or the reason the name cannot stand in one.
std::string pathLine(const char* keyword, const std::string& path, std::string& text) {
  const std::string line = std::string(keyword) + " " + path;
  if (path.find_first_of(" \t\r\n") != std::string::npos)
    return std::string("The ") + keyword + " file's name has a blank, which a control file cannot hold.";
  if (line.size() > static_cast<std::size_t>(kLineBuffer - 2)) return std::string("The ") + keyword + " file's name is too long for a control file.";
  text += line + "\n";
  return {};
}

std::string commonItemLines(const CommonItemRun& c, std::string& text) {
  text += "Design Neat\n";
  for (const auto& [keyword, path] : {std::pair{"Xgroup", &c.xGroupPath}, std::pair{"Ygroup", &c.yGroupPath},
                                      std::pair{"Table", &c.tablePath}}) {
    if (path->empty()) continue;
    if (std::string problem = pathLine(keyword, *path, text); !problem.empty()) return problem;
  }
  text += c.anchor == AnchorKind::external ? "Anchor external\n" : "Anchor internal\n";
  text += "Weight " + (c.w1 == kProportionalWeight ? std::string("proportional") : exactNumber(c.w1)) + "\n";
  return {};
}

// The method as a Smooth word and Parameter where it has a button (the form's own way), otherwise
// as a Method line's candidate.
std::string methodLines(const RunParameters& p, std::string& text) {
  const MethodInfo* method = findMethod(p.method);
  if (method == nullptr) return "Unknown method.";
  if (method->controlKey != nullptr && p.design == StudyDesign::randomGroups) {
    text += std::string("Smooth ") + method->word + "\nParameter " + exactNumber(p.smoothingParameter) + "\n";
    return {};
  }
  const std::string candidate = candidateText(runCandidate(p));
  std::vector<Candidate> back;
  if (!parseCandidates(candidate, back).empty() || back.size() != 1 || back[0] != runCandidate(p))
    return "The method " + candidate + " cannot be written to a control file.";
  text += "Method " + candidate + "\n";
  return {};
}

}  // namespace

std::string controlFileText(const RunParameters& parameters, const std::string& inputPath,
                            const std::string& outputPath, std::string& text) {
  std::string lines;
  std::string problem;
  if (parameters.design == StudyDesign::commonItem) {
    problem = commonItemLines(parameters.commonItem, lines);
  } else {
    if (!inputPath.empty()) problem = pathLine("Input", inputPath, lines);
    const auto& c = parameters.columns;
    lines += "Columns " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  }
  if (problem.empty()) problem = methodLines(parameters, lines);
  if (problem.empty() && !outputPath.empty()) problem = pathLine("Output", outputPath, lines);
  if (!problem.empty()) return problem;
  lines += "Replications " + std::to_string(parameters.replications) + "\n";
  lines += "Seed " + std::to_string(parameters.seed) + "\n";
  const ScaleSpec& s = parameters.scale;
  lines += "Scale " + exactNumber(s.min) + " " + exactNumber(s.max) + " " + exactNumber(s.inc) + "\n";
  lines += "Generator " + std::string(generatorWord(parameters.generator)) + "\n";
  text = std::move(lines);
  return {};
}

RunParameters controlFileDefaults() {
  RunParameters p;
  p.replications = 10;
  p.seed = 0;
  p.smoothingParameter = 0.25;
  p.method = kPostSmooth;
  p.columns = {1, 2, 3};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

std::string readControlFile(const std::string& path, RunParameters& parameters, std::string& inputPath,
                            std::string& outputPath, const Clock& now) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) return "Can't open the control file";

  char line[kLineBuffer];
  bool methodGiven = false;
  while (std::fgets(line, kLineBuffer, file.get()) != nullptr) {
    if (line[0] == '\n' || line[0] == '\0') break;
    if (line[0] == '#') continue;
    const std::vector<std::string> tokens = tokenizeLine(kMaxTokens, kMaxBytes, line);
    // A line of blanks (or a lone carriage return) has no keyword; like an empty line it ends
    // the file, which keeps files with DOS line ends working. A word too long for the tokenizer
    // is no keyword either, but ending there would drop the settings below it without a word.
    if (tokens.empty()) {
      if (std::strspn(line, " \t\r\n") == std::strlen(line)) break;
      return "Error format of control file.";
    }
    std::string message = applyLine(tokens, parameters, inputPath, outputPath);
    if (!message.empty()) return message;
    methodGiven = methodGiven || namesTheMethod(tokens[0]);
  }
  // A file that opens but cannot be read (a folder, say) is no empty control file.
  if (std::ferror(file.get())) return "Can't open the control file";

  const std::string design = designProblem(parameters);
  if (!design.empty()) return design;
  // The common-item design's own default method: the form's default, postsmoothing, does not
  // equate under it.
  if (parameters.design == StudyDesign::commonItem && !methodGiven) {
    parameters.method = kFrequencyEstimation;
    parameters.methodValues = {};
    parameters.chosenByMethod = 0;
  }
  const std::string mismatch = methodDesignProblem(parameters);
  if (!mismatch.empty()) return mismatch;
  // A parameter that is not a finite number ("nan", "inf") suits neither smoothing method.
  const MethodInfo* method = findMethod(parameters.method);
  if (method != nullptr && !acceptsParameter(*method, parameters.smoothingParameter)) {
    return "Invalid parameter for smoothing.\n";
  }
  if (parameters.seed == 0) {
    const std::time_t t = now ? now() : std::time(nullptr);
    parameters.seed = static_cast<std::int32_t>(t);
  }
  // The most negative seed has no positive counterpart; it stays as it is, and the generator
  // treats it like any other seed.
  if (parameters.seed < 0 && parameters.seed != std::numeric_limits<std::int32_t>::min()) {
    parameters.seed = -parameters.seed;
  }
  return {};
}

}  // namespace varrow
