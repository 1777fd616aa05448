/*
 * Builds the runner's --help text and its roff manual page from the same constants: the synopsis,
 * purpose, exit status and the kOptions table, plus the compare and plan usage texts. runnerUsage
 * lays the option table out in aligned columns for a terminal, while runnerManPage turns the same
 * entries into man macros through roffEscaped. compareUsage and planUsage fill the method
 * placeholders from the method table through withMethods and rewrap the lines that took them; the
 * manual page prints their finished text line by line, so both outputs show the same words.
 */
#include "app/runner_help.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/equating/candidates.h"

namespace varrow {

namespace {

// Printed after "Usage: varrow-run " in --help and after the .B line in the manual's SYNOPSIS, so
// it must read correctly in both.
constexpr std::string_view kSynopsis =
    "[--output PATH] [--csv PATH] [--conversions-csv PATH] [--sample-sizes NX NY] [--generator legacy|philox] "
    "[--threads K] CONTROL_FILE";
constexpr std::string_view kPurpose = "Runs the equating study that CONTROL_FILE describes and writes its report.";
constexpr std::string_view kExitStatus =
    "0 report written, 1 the control file or the run failed, 2 usage error.";

// The subcommands' own help texts; the manual page prints them as they are.
constexpr std::string_view kCompareUsage =
    "Usage: varrow-run compare [--method METHOD]... [--criterion METHOD] [--csv PATH] [--output PATH]\n"
    "                          [--generator legacy|philox] [--threads K] [--sample-sizes NX NY]\n"
    "                          CONTROL_FILE\n"
    "Equates the same samples by every candidate (a method with one value of its parameter) and\n"
    "summarises their standard error, bias and error against the criterion as root mean squares\n"
    "over the X raw scores, weighted by the population distribution of X (rms_se_equated is\n"
    "sqrt(sum w SE^2), not a report's Mean row, sum w SE), with the bias's Monte-Carlo noise floor.\n"
    "CONTROL_FILE gives the input, columns, scale, replications (at least 2) and seed; its method\n"
    "is not used. A candidate given twice is compared once.\n"
    "\n"
    "  --method METHOD     {METHODS};\n"
    "                      may be repeated. A method with several parameters takes NAME=VALUE,\n"
    "                      several values separated by '/'. Without it: {DEFAULTS}\n"
    "  --criterion METHOD  one candidate whose equating of the populations is the truth (default\n"
    "                      none, the unsmoothed equipercentile)\n"
    "  --csv PATH          also write one row per candidate and X raw score to PATH\n"
    "  --output PATH       write the summary to PATH instead of standard output (also -o PATH)\n"
    "  --generator G       legacy (the report's generator, the default unless the control file\n"
    "                      names one) or philox (counter-based streams, cost independent of N)\n"
    "  --threads K         cores to use with philox, 0 to 1024, 0 for all (default 0); the numbers\n"
    "                      do not change\n"
    "  --sample-sizes NX NY  draw NX and NY examinees (whole numbers of at least 1) from the\n"
    "                      population proportions instead of the frequency totals\n"
    "  --help              show this text\n"
    "\n"
    "Outputs are written as the run's are: '-' is standard output, each file through a temporary\n"
    "file renamed into place once all are written.\n"
    "\n"
    "Exit status: 0 written, 1 the control file, the comparison or a file failed, 2 usage error.\n";

// Takes only {METHODS}; its description column is 18, the width of "  --method METHOD ", which
// planUsage passes to withMethods.
constexpr std::string_view kPlanUsage =
    "Usage: varrow-run plan [--method METHOD]... [--target T] [--on raw|scale] [--scores A:B]\n"
    "                       [--sizes N1,N2,...] [--ratio R] [--threads K] [--csv PATH]\n"
    "                       [--generator legacy|philox] [--analytic] [--output PATH]\n"
    "                       CONTROL_FILE\n"
    "Finds, per candidate, the smallest sample per form whose standard error of equating\n"
    "meets the target at every judged X raw score, by bootstrap runs at the sizes in question.\n"
    "The control file gives the population, the replications (at least 2), the seed and the scale.\n"
    "\n"
    "  --method METHOD {METHODS}; may repeat\n"
    "                  (default: the control file's method; under Design Neat, every method\n"
    "                  of the design, as compare tries them)\n"
    "  --target T      sd:F (SE <= F x SD of X, default sd:0.1), se:V (SE <= V),\n"
    "                  dtm:D (2 x SE <= D, dtm alone is dtm:0.5)\n"
    "  --on raw|scale  judge the equated raw score (default) or the unrounded scale score\n"
    "  --scores A:B    the X raw scores judged (default: those within 2 SDs of X's mean)\n"
    "  --sizes LIST    swept sizes: per-form N or NX:NY pairs, comma-separated\n"
    "                  (default: 100,210,450,970,2100,4400,9400,20000)\n"
    "  --ratio R       NY = R x NX (default 1); every NY at most 2147483646; under Design Neat\n"
    "                  NX is NP and NY is NQ\n"
    "  --threads K     cores to use, 0 to 1024, 0 for all (default 0); the numbers do not change\n"
    "  --generator G   philox (default unless the control file names one) or legacy, the\n"
    "                  report's generator, whose cost grows with the sizes\n"
    "  --analytic      answer from the analytic (large-sample) standard errors alone, in\n"
    "                  milliseconds: no replications drawn (nor needed in the control file);\n"
    "                  candidates without a formula are marked\n"
    "  --csv PATH      also write every candidate, size and score's SE as CSV\n"
    "  --output PATH   write the summary to PATH instead of standard output (also -o PATH)\n"
    "  --help          show this text\n"
    "\n"
    "Outputs are written as the run's are: '-' is standard output, each file through a temporary\n"
    "file renamed into place once all are written.\n"
    "\n"
    "Exit status: 0 summary written, 1 the control file or the plan failed, 2 usage error.\n";

// Only the --help text lists these lines; the manual page prints the full compare and plan usage
// texts under COMMANDS instead.
constexpr std::string_view kCommands =
    "       varrow-run compare [OPTIONS] CONTROL_FILE   (see varrow-run compare --help)\n"
    "       varrow-run plan [OPTIONS] CONTROL_FILE      (see varrow-run plan --help)\n";

// The order here is the order of the options in both --help and the manual page. An entry's '\n'
// starts a new, indented line in --help, and becomes a space in the manual.
constexpr std::array kOptions = {
    RunnerOption{"--output", "PATH",
                 "write the report to PATH instead of the control file's output file (also\n"
                 "-o PATH). '-' is standard output, for one output at a time; each file is\n"
                 "written to a temporary file, renamed into place once all are written"},
    RunnerOption{"--csv", "PATH",
                 "also write one row per X raw score to PATH as CSV: population equating, mean,\n"
                 "standard error, bias and RMSE of the equated, unrounded and rounded scores"},
    RunnerOption{"--conversions-csv", "PATH",
                 "also write the distribution of rounded conversions to PATH as CSV,\n"
                 "one row per X raw score and scale score (score,scale_score,count)"},
    RunnerOption{"--sample-sizes", "NX NY",
                 "draw NX and NY examinees (whole numbers of at least 1) from the population\n"
                 "proportions instead of the frequency totals"},
    RunnerOption{"--generator", "legacy|philox",
                 "the random numbers: legacy, the report's generator (the default unless the\n"
                 "control file names one), or philox, counter-based streams whose cost does not\n"
                 "grow with the sample sizes"},
    RunnerOption{"--threads", "K",
                 "cores a run with philox uses, 0 for all (default 0); the report does not change"},
    RunnerOption{"--help", "", "show this text"},
    RunnerOption{"--version", "", "show the program's version"},
};

// A help line broken at the help's width, each line after the first starting at the column.
std::string wrappedLine(const std::string& line, std::size_t column, std::size_t width) {
  // The first column characters, the option and its padding, are kept as they are; only the words
  // after them are wrapped.
  std::string out = line.substr(0, column);
  std::size_t length = column;
  std::size_t start = column;
  while (start < line.size()) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    // A word moves to a new line only when the line already holds a word past the column, so a
    // word longer than the width still goes out whole, alone on its line. With column 22 and width
    // 96, a line at 90 characters takes a 5-letter word (90 + 1 + 5 = 96) but not a 6-letter one.
    if (length > column && length + 1 + (end - start) > width) {
      out += '\n' + std::string(column, ' ');
      length = column;
    } else if (length > column) {
      out += ' ';
      ++length;
    }
    out.append(line, start, end - start);
    length += end - start;
    // Skips the space that ended the word; two spaces in a row give an empty word, which still
    // adds one space.
    start = end + 1;
  }
  return out;
}

// A usage text with the method table's words put in: {METHODS} (how each is written) and
// {DEFAULTS} (the comparison's candidates when none are given); a line that takes one is wrapped
// again, its continuation lines starting at the options' description column.
std::string withMethods(std::string_view usage, std::size_t column) {
  constexpr std::size_t kWidth = 96;
  std::string defaults;
  // The default candidates are joined with single spaces into one text, since they fill a single
  // {DEFAULTS} mark and wrappedLine breaks it again.
  for (const std::string& line : defaultCandidateLines()) {
    if (!defaults.empty()) defaults += ' ';
    defaults += line;
  }
  const std::pair<std::string, std::string> tokens[] = {{"{METHODS}", candidateSyntax()}, {"{DEFAULTS}", defaults}};
  std::string out;
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    std::string line(usage.substr(start, end - start));
    bool filled = false;
    for (const auto& [token, text] : tokens) {
      const std::size_t at = line.find(token);
      if (at == std::string::npos) continue;
      line.replace(at, token.size(), text);
      filled = true;
    }
    // Lines that took no token keep their hand-made breaks and indentation; only filled lines are
    // rewrapped, their continuations starting at column.
    out += (filled ? wrappedLine(line, column, kWidth) : line) + "\n";
    // When no newline is left, end is npos and the rest was taken as the last line; moving start
    // to the end stops the loop. A usage ending with '\n' gets no extra empty line.
    start = end == std::string_view::npos ? usage.size() : end + 1;
  }
  return out;
}

std::string flagWithArgument(const RunnerOption& option) {
  std::string text(option.flag);
  // A switch such as --help has no argument and is printed without a trailing space.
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
      // Every '-' becomes "\-" so that flags like --output stay plain minus signs.
      out += "\\-";
    } else if (c == '\n') {
      // Line breaks in option texts are meant for the terminal help; in roff the text is refilled,
      // so they become spaces.
      out += ' ';
    } else {
      // Only a '.' or '\'' at the start of the escaped text gets the "\&" guard; "\&" is
      // zero-width, so ".5" prints as ".5" instead of being read as a request.
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += c;
    }
  }
  return out;
}

}  // namespace

// The span views the static kOptions array, so it stays valid for the whole program.
std::span<const RunnerOption> runnerOptions() { return kOptions; }

std::string runnerUsage() {
  std::size_t width = 0;
  // The widest flag with its argument sets the description column; among the shown entries it is
  // "--generator legacy|philox", 25 characters, so descriptions start at column 29 and
  // continuation lines get 29 spaces.
  for (const RunnerOption& option : kOptions) width = std::max(width, flagWithArgument(option).size());
  const std::string indent(2 + width + 2, ' ');

  std::string out = "Usage: varrow-run " + std::string(kSynopsis) + "\n" + std::string(kCommands) +
                    std::string(kPurpose) + "\n\n";
  for (const RunnerOption& option : kOptions) {
    const std::string head = flagWithArgument(option);
    // Pads each head to the width plus two spaces; "--help", 6 characters, gets 21 spaces.
    out += "  " + head + std::string(width - head.size() + 2, ' ');
    for (const char c : option.text) {
      out += c;
      // The indent follows each '\n' inside the description so its continuation lines line up
      // under its first line.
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
  // The version sits inside a quoted .TH argument, so it is escaped like any other text.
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
  out += "\n.SH COMMANDS\n";
  // Each usage line is escaped on its own between .nf and .fi: this keeps its line breaks and
  // alignment, and lets a line that starts with '.' or '\'' get its own guard.
  for (const std::string& usage : {compareUsage(), planUsage()}) {
    out += ".PP\n.nf\n";
    std::size_t start = 0;
    while (start < usage.size()) {
      const std::size_t end = usage.find('\n', start);
      out += roffEscaped(std::string_view(usage).substr(start, end - start));
      out += '\n';
      // Mirrors the loop in withMethods: the last piece, with or without a closing newline, ends
      // the loop.
      start = end == std::string::npos ? usage.size() : end + 1;
    }
    out += ".fi\n";
  }
  return out;
}

// 22 is the description column of kCompareUsage: "  --method METHOD" padded to where its text
// begins.
std::string compareUsage() { return withMethods(kCompareUsage, 22); }

std::string planUsage() { return withMethods(kPlanUsage, 18); }

}  // namespace varrow
