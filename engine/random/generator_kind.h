#pragma once
// Which random numbers a study draws its samples from, and the word that names each choice in
// control files, options, reports and CSVs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace varrow {

enum class GeneratorKind : std::int8_t {
  // The report's congruential generator with its shuffle table, one deviate per examinee.
  legacy,
  // Philox4x32-10 streams keyed by (seed, replication, form), a binomial per score point.
  philox,
};

inline constexpr GeneratorKind kGeneratorKinds[] = {GeneratorKind::legacy, GeneratorKind::philox};

inline constexpr std::string_view generatorWord(GeneratorKind kind) {
  return kind == GeneratorKind::philox ? "philox" : "legacy";
}

inline constexpr std::optional<GeneratorKind> generatorFromWord(std::string_view word) {
  if (word == "legacy") return GeneratorKind::legacy;
  if (word == "philox") return GeneratorKind::philox;
  return std::nullopt;
}

inline constexpr const char* kGeneratorChoices = "legacy or philox";

}  // namespace varrow
