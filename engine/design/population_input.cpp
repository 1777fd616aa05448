#include "engine/design/population_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/output/c_locale.h"

namespace varrow {

namespace {

// The driver counts lines in 16 bits.
constexpr int kPopulationMaxLines = 32767;
// One line of the population file, its line feed included.
constexpr std::size_t kPopulationLineCapacity = 299;
// Pieces read when counting lines, the terminating zero included.
constexpr int kCountBufferSize = 1000;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads at most capacity characters, stopping after a line feed; returns how many were read.
// Unlike fgets this knows the length even when the line holds a zero byte.
std::size_t readPiece(std::FILE* file, char* buffer, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity) {
    const int c = std::getc(file);
    if (c == EOF) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return length;
}

// A cell is a number when it starts like one; anything else marks a missing score point.
bool isNumericCell(const std::string& cell) {
  const char first = cell.front();
  return (first >= '0' && first <= '9') || first == '.';
}

// Converts from the start of the cell; trailing characters are ignored. A cell with nothing
// convertible, or one that overflows to infinity or reads as not-a-number, is rejected: no
// frequency or scale score can be infinite.
bool convertCell(const std::string& cell, double& value) {
  char* end = nullptr;
  const double converted = std::strtod(cell.c_str(), &end);
  if (end == cell.c_str() || !std::isfinite(converted)) return false;
  value = converted;
  return true;
}

}  // namespace

std::vector<std::string> tokenizeLine(std::size_t maxTokens, std::size_t maxBytes, std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t bytes = 0;
  std::size_t pos = 0;
  const auto atEnd = [&](std::size_t p) { return p >= line.size() || line[p] == '\0'; };
  const auto endsLine = [&](std::size_t p) { return atEnd(p) || line[p] == '\r' || line[p] == '\n'; };

  for (;;) {
    while (!atEnd(pos) && isBlank(line[pos])) ++pos;
    if (endsLine(pos) || tokens.size() >= maxTokens) return tokens;
    const std::size_t start = pos;
    while (!endsLine(pos) && !isBlank(line[pos])) {
      if (++bytes > maxBytes) return tokens;
      ++pos;
    }
    // The terminating zero of the token counts as well.
    if (++bytes > maxBytes) return tokens;
    tokens.emplace_back(line.substr(start, pos - start));
    if (endsLine(pos)) return tokens;
  }
}

int countLines(std::FILE* file) {
  std::fpos_t start;
  if (std::fgetpos(file, &start) != 0) return 0;
  char buffer[kCountBufferSize];
  long long count = 0;
  while (!std::feof(file)) {
    if (std::fgets(buffer, kCountBufferSize, file) == nullptr) break;
    ++count;
  }
  // A count cut short by a read error would let the reader drop lines without noticing.
  const bool readFailed = std::ferror(file) != 0;
  if (std::fsetpos(file, &start) != 0 || readFailed) return 0;
  return static_cast<int>(std::min<long long>(count, INT_MAX));
}

int readPopulationFile(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input) {
  input = PopulationInput{};
  if (std::any_of(columns.begin(), columns.end(), [](std::int16_t c) { return c < 1; })) return 0;
  const std::size_t cellsNeeded = static_cast<std::size_t>(*std::max_element(columns.begin(), columns.end()));
  const std::size_t xColumn = static_cast<std::size_t>(columns[0]) - 1;
  const std::size_t yColumn = static_cast<std::size_t>(columns[1]) - 1;
  const std::size_t scaleColumn = static_cast<std::size_t>(columns[2]) - 1;

  const ClassicNumbersScope classicNumbers;
  const FileHandle file(std::fopen(path.c_str(), "r"));
  if (!file) return 0;
  const int lineCount = countLines(file.get());
  if (lineCount <= 0 || lineCount > kPopulationMaxLines) return 0;

  PopulationInput read;
  try {
    read.xFrequencies.assign(static_cast<std::size_t>(lineCount), 0.0);
    read.yFrequencies.assign(static_cast<std::size_t>(lineCount), 0.0);
    read.yScaleScores.assign(static_cast<std::size_t>(lineCount), 0.0);
  } catch (const std::bad_alloc&) {
    return 0;
  }

  // Once a column has shown a placeholder, a later number in it would belong to no score point.
  bool xEnded = false;
  bool yEnded = false;
  char line[kPopulationLineCapacity];
  for (std::size_t k = 0; k < static_cast<std::size_t>(lineCount); ++k) {
    const std::size_t length = readPiece(file.get(), line, kPopulationLineCapacity);
    if (std::ferror(file.get())) return 0;
    // Reading on would take the rest of an overlong line for the next score point.
    if (length == kPopulationLineCapacity && line[length - 1] != '\n') return 0;

    std::vector<std::string> cells;
    try {
      cells = tokenizeLine(kPopulationMaxTokens, kPopulationMaxBytes, std::string_view(line, length));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    if (cells.size() < cellsNeeded) return 0;

    if (isNumericCell(cells[xColumn])) {
      if (xEnded || !convertCell(cells[xColumn], read.xFrequencies[k])) return 0;
      ++read.xCount;
    } else {
      xEnded = true;
    }

    if (isNumericCell(cells[yColumn])) {
      if (yEnded || !convertCell(cells[yColumn], read.yFrequencies[k]) ||
          !convertCell(cells[scaleColumn], read.yScaleScores[k]))
        return 0;
      ++read.yCount;
    } else {
      yEnded = true;
    }
  }

  read.lineCount = lineCount;
  input = std::move(read);
  return lineCount;
}

Outcome readPopulation(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input) {
  if (readPopulationFile(path, columns, input) != 0) return Outcome::success();
  return Outcome::failure(Status::badInput, kInputFileError);
}

}  // namespace varrow
