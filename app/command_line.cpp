/*
 * Matches each argument against a table of option specs. Options go into CommandLine::given in
 * command-line order, and the one argument that is not an option becomes the control file.
 * readCommandLine walks the arguments and hands each option to readOption, which moves the index
 * past the option's values; the first problem found ends the reading.
 */
#include "app/command_line.h"

namespace varrow {
namespace {

const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& spec : specs) {
    if (name == spec.name || (!spec.alias.empty() && name == spec.alias)) return &spec;
  }
  return nullptr;
}

bool seen(const CommandLine& line, std::string_view name) {
  for (const CommandLine::Given& given : line.given) {
    if (given.name == name) return true;
  }
  return false;
}

// Reads the option at argv[i] and its values, moving i past them.
std::string readOption(int argc, char** argv, int& i, std::span<const OptionSpec> specs, CommandLine& line) {
  const std::string_view arg = argv[i];
  // The split is at the first '='. Only one-valued options take the '=' form, so
  // "--sample-sizes=3" is reported as an unknown option rather than as a short one.
  const std::size_t equals = arg.find('=');
  const OptionSpec* spec = findSpec(specs, arg.substr(0, equals));
  if (spec == nullptr || (equals != std::string_view::npos && spec->values != 1)) {
    return "unknown option " + std::string(arg);
  }
  const std::string name(spec->name);
  // seen compares long names, so "-o a -o b" and "-o a --output b" both count as given twice.
  if (!spec->repeatable && seen(line, spec->name)) return name + " given twice";
  CommandLine::Given given{spec->name, {}};
  if (equals != std::string_view::npos) {
    given.values.emplace_back(arg.substr(equals + 1));
  } else {
    // With i = 3, two values and argc = 5, only argv[4] remains and 3 + 2 >= 5 refuses it; an
    // option of no values never fails here because i < argc.
    if (i + spec->values >= argc) return name + " needs " + std::string(spec->what);
    for (int v = 0; v < spec->values; ++v) given.values.emplace_back(argv[++i]);
  }
  if (spec->what == kPath && given.values.front().empty()) return name + " needs a path";
  line.given.push_back(std::move(given));
  return {};
}

}  // namespace

const std::string* CommandLine::value(std::string_view name) const {
  for (const Given& g : given) {
    // Only the first use and its first value are returned.
    if (g.name == name) return &g.values.front();
  }
  return nullptr;
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
  std::vector<std::string> all;
  for (const Given& g : given) {
    if (g.name == name) all.insert(all.end(), g.values.begin(), g.values.end());
  }
  return all;
}

std::string readCommandLine(int argc, char** argv, std::span<const OptionSpec> specs, CommandLine& line) {
  bool optionsDone = false;
  bool haveControl = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Reading stops here, so arguments after --help are never checked, even bad ones.
    if (!optionsDone && arg == "--help") {
      line.help = true;
      return {};
    }
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    // A lone "-" is too short to count as an option and is taken as the control file.
    if (!optionsDone && arg.size() > 1 && arg.front() == '-') {
      const std::string problem = readOption(argc, argv, i, specs, line);
      if (!problem.empty()) return problem;
      continue;
    }
    if (haveControl) return "only one control file may be given";
    line.controlPath = std::string(arg);
    haveControl = true;
  }
  if (!haveControl) return "no control file given";
  return {};
}

}  // namespace varrow
