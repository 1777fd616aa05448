#include "app/runner_help.h"

#include <algorithm>
#include <array>

namespace varrow {

namespace {

constexpr std::string_view kSynopsis = "[--output PATH] [--csv PATH] [--conversions-csv PATH] CONTROL_FILE";
constexpr std::string_view kPurpose = "Runs the equating study that CONTROL_FILE describes and writes its report.";
constexpr std::string_view kExitStatus =
    "0 report written, 1 the control file or the run failed, 2 usage error.";

constexpr std::array kOptions = {
    RunnerOption{"--output", "PATH",
                 "write the report to PATH instead of the control file's output file;\n"
                 "'-' writes it to standard output"},
    RunnerOption{"--csv", "PATH",
                 "also write one row per X raw score to PATH as CSV: population equating, mean,\n"
                 "standard error, bias and RMSE of the equated, unrounded and rounded scores"},
    RunnerOption{"--conversions-csv", "PATH",
                 "also write the distribution of rounded conversions to PATH as CSV,\n"
                 "one row per X raw score and scale score (score,scale_score,count)"},
    RunnerOption{"--help", "", "show this text"},
    RunnerOption{"--version", "", "show the program's version"},
};

std::string flagWithArgument(const RunnerOption& option) {
  std::string text(option.flag);
  if (!option.argument.empty()) (text += ' ') += option.argument;
  return text;
}

// Roff reads a backslash as an escape, a leading dot or quote as a request, and a plain '-' may
// be typeset as a hyphen that cannot be copied into a shell.
std::string roffEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\n') {
      out += ' ';
    } else {
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += c;
    }
  }
  return out;
}

}  // namespace

std::span<const RunnerOption> runnerOptions() { return kOptions; }

std::string runnerUsage() {
  std::size_t width = 0;
  for (const RunnerOption& option : kOptions) width = std::max(width, flagWithArgument(option).size());
  const std::string indent(2 + width + 2, ' ');

  std::string out = "Usage: varrow-run " + std::string(kSynopsis) + "\n" + std::string(kPurpose) + "\n\n";
  for (const RunnerOption& option : kOptions) {
    const std::string head = flagWithArgument(option);
    out += "  " + head + std::string(width - head.size() + 2, ' ');
    for (const char c : option.text) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  out += "\nExit status: " + std::string(kExitStatus) + "\n";
  return out;
}

std::string runnerManPage(std::string_view version) {
  // Appended piece by piece: g++ 12 warns falsely about "literal" + std::string here.
  std::string out = ".TH VARROW\\-RUN 1 \"\" \"Varrow ";
  out += roffEscaped(version);
  out += "\" \"User Commands\"\n.nh\n";
  out += ".SH NAME\nvarrow\\-run \\- run an equating-error study without windows\n";
  out += ".SH SYNOPSIS\n.B varrow\\-run\n";
  out += roffEscaped(kSynopsis);
  out += "\n.SH DESCRIPTION\n";
  out += roffEscaped(kPurpose);
  out += "\n.SH OPTIONS\n";
  for (const RunnerOption& option : kOptions) {
    out += ".TP\n.B ";
    out += roffEscaped(option.flag);
    if (!option.argument.empty()) {
      out += " \\fI";
      out += roffEscaped(option.argument);
      out += "\\fR";
    }
    out += '\n';
    out += roffEscaped(option.text);
    out += '\n';
  }
  out += ".SH EXIT STATUS\n";
  out += roffEscaped(kExitStatus);
  out += '\n';
  return out;
}

}  // namespace varrow
