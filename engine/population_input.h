#pragma once
// The population input file: one line per raw score, three chosen blank-separated columns
// (X frequencies, Y frequencies, Y scale scores), and the tokenizer both file readers share.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

// Limits of the population file format.
inline constexpr std::size_t kPopulationMaxTokens = 25;
inline constexpr std::size_t kPopulationMaxBytes = 299;

// Splits a line at blanks and tabs; a carriage return, a line feed or the end of the text
// ends it. At most maxTokens tokens are taken, and the characters of all tokens together plus
// one byte per token may not exceed maxBytes; at either limit the tokens completed so far are
// returned. Never fails.
std::vector<std::string> tokenizeLine(std::size_t maxTokens, std::size_t maxBytes, std::string_view line);

// Counts the lines of an open file from its current position to its end (a last line without
// a line end counts; a line of more than 999 characters counts as more than one) and restores
// the position. Returns 0 when the position cannot be kept or restored.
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
// input.xCount and input.yCount are 0 on failure and the arrays are left empty.
int readPopulationFile(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input);

}  // namespace varrow
