// tokenizeLine on arbitrary bytes, at both readers' limits and at limits taken from the input's
// size. Besides staying in bounds, the tokens must be exactly the longest run of whole blank- or
// tab-separated words from the start of the line that fits both limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/design/population_input.h"

namespace {

// Every word of the line up to its first carriage return, line feed or zero byte.
std::vector<std::string_view> allWords(std::string_view line) {
  line = line.substr(0, std::min(line.find_first_of(std::string_view("\r\n\0", 3)), line.size()));
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while ((pos = line.find_first_not_of(" \t", pos)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

void check(std::size_t maxTokens, std::size_t maxBytes, std::string_view line) {
  const std::vector<std::string> tokens = varrow::tokenizeLine(maxTokens, maxBytes, line);
  const std::vector<std::string_view> words = allWords(line);
  std::size_t expected = 0;
  std::size_t bytes = 0;
  while (expected < words.size() && expected < maxTokens && bytes + words[expected].size() + 1 <= maxBytes) {
    bytes += words[expected].size() + 1;
    ++expected;
  }
  if (tokens.size() != expected) std::abort();
  for (std::size_t i = 0; i < expected; ++i) {
    if (tokens[i] != words[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check(varrow::kPopulationMaxTokens, varrow::kPopulationMaxBytes, line);
  check(4, 149, line);
  check(size % 7, (size * 13) % 64, line);
  check(0, 0, line);
  return 0;
}
