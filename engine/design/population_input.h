#pragma once
// The population input file: one line per raw score, three chosen blank-separated columns
// (X frequencies, Y frequencies, Y scale scores), and the tokenizer both file readers share.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/outcome.h"

namespace varrow {

inline constexpr const char* kInputFileError = "Error when opening the input file.";

// Limits of the population file format.
inline constexpr std::size_t kPopulationMaxTokens = 25;
inline constexpr std::size_t kPopulationMaxBytes = 299;

// Splits a line at blanks and tabs; a carriage return, a line feed, a zero byte or the end of
// the text ends it. At most maxTokens tokens are taken, and the characters of all tokens together plus
// one byte per token may not exceed maxBytes; at either limit the tokens completed so far are
// returned. Never fails.
std::vector<std::string> tokenizeLine(std::size_t maxTokens, std::size_t maxBytes, std::string_view line);

// Counts the lines of an open file from its current position to its end (a last line without
// a line end counts; a line of more than 999 characters counts as more than one) and restores
// the position. Returns 0 when the position cannot be kept or restored, or a read fails.
int countLines(std::FILE* file);

struct PopulationInput {
  int lineCount = 0;
  int xCount = 0;  // lines whose X cell is numeric
  int yCount = 0;  // lines whose Y cell is numeric
  std::vector<double> xFrequencies;  // lineCount entries each
  std::vector<double> yFrequencies;
  std::vector<double> yScaleScores;
};

// Reads the population file. Returns lineCount (at least 1) on success and 0 on any failure;
// input.xCount and input.yCount are 0 on failure and the arrays are left empty. A cell is
// numeric when it starts with a digit or '.', and is then read from its start ("12abc" is 12).
// Besides a missing, empty or unreadable file and a line with too few cells, the read fails on:
// a column number below 1; more than 32767 lines; a line of more than 298 characters before its
// line feed; a numeric cell (or the scale cell of a line with a numeric Y cell) that converts
// to nothing or to an infinite or not-a-number value; a numeric cell below a placeholder in the
// same frequency column, since it would belong to no score point. Numbers are read with a
// decimal point whatever the locale.
int readPopulationFile(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input);

// The same read as an outcome: badInput with kInputFileError for every failure above.
Outcome readPopulation(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input);

}  // namespace varrow
