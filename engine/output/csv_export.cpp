/*
 * Builds the run's score table and conversion table as CSV text in memory, then writes each in one
 * piece through the shared output writer. scoreTable picks its layout by whether the run was a
 * population pass; conversionTable has nothing below its header for one. Both write numbers
 * through appendNumber and appendCount and end every line, header included, with CR LF. The write
 * functions format inside a ClassicNumbersScope, so a decimal comma cannot reach a cell. They turn
 * a failed open or write, or an allocation failure, into an Outcome whose message names the file.
 */
#include "engine/output/csv_export.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output/c_locale.h"
#include "engine/output/output_file.h"
#include "methods/check.h"

namespace varrow {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// "%.17g" gives enough digits for a double to read back unchanged; a formatting error appends
// nothing and leaves the cell empty.
void appendNumber(std::string& out, double value) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.17g", value);
  if (length > 0) out.append(buffer, static_cast<std::size_t>(length));
}

void appendCount(std::string& out, long long value) {
  char buffer[24];
  const int length = std::snprintf(buffer, sizeof buffer, "%lld", value);
  if (length > 0) out.append(buffer, static_cast<std::size_t>(length));
}

// One scale of the replicated table: population, mean, se, bias, rmse; the population and the
// two cells derived from it stay empty without a population equating.
void appendStatistics(std::string& out, std::span<const double> population, std::span<const double> mean,
                      std::span<const double> sd, std::size_t i) {
  // Each call adds exactly five cells, each after a comma, so rows keep the header's column count
  // with or without a population.
  const bool known = !population.empty();
  out += ',';
  if (known) appendNumber(out, population[i]);
  out += ',';
  appendNumber(out, mean[i]);
  out += ',';
  appendNumber(out, sd[i]);
  out += ',';
  if (known) {
    // Example: mean 10.5, population 10 and sd 1.2 give bias 0.5 and rmse sqrt(1.44 + 0.25) = 1.3.
    const double bias = mean[i] - population[i];
    appendNumber(out, bias);
    out += ',';
    appendNumber(out, std::sqrt(sd[i] * sd[i] + bias * bias));
  } else {
    out += ',';
  }
}

// The two analytic cells of score i, each after a comma.
void appendAnalytic(std::string& out, const AnalyticErrors* analytic, std::size_t i) {
  if (analytic == nullptr) return;
  // Whenever analytic is given, both cells are written, left empty past the end of holds or where
  // the formula does not hold.
  const bool shown = i < analytic->holds.size() && analytic->holds[i] != 0;
  out += ',';
  if (shown) appendNumber(out, analytic->raw[i]);
  out += ',';
  if (shown) appendNumber(out, analytic->unrounded[i]);
}

std::string header(const char* columns, const AnalyticErrors* analytic) {
  std::string out = columns;
  // The analytic columns join the header exactly when rows will carry analytic cells, since both
  // depend on the same pointer.
  if (analytic != nullptr) out += kAnalyticScoreColumns;
  out += kLineEnd;
  return out;
}

}  // namespace

std::string scoreTable(const RunResults& r, const AnalyticErrors* analytic) {
  const std::size_t xCount = r.xWeights.size();
  const bool withPopulation = !r.populationEquated.empty();
  if (withPopulation) {
    VARROW_ASSERT(r.populationEquated.size() == xCount && r.populationUnrounded.size() == xCount &&
                  r.populationRounded.size() == xCount);
  }
  // A population pass writes score, weight and the three population columns, which are empty
  // without a population equating; a replicated run writes five cells per scale through
  // appendStatistics.
  std::string out = header(r.populationPass ? kPopulationScoreColumns : kReplicatedScoreColumns, analytic);
  if (r.populationPass) {
    for (std::size_t i = 0; i < xCount; ++i) {
      appendCount(out, static_cast<long long>(i));
      out += ',';
      appendNumber(out, r.xWeights[i]);
      for (const std::vector<double>* column : {&r.populationEquated, &r.populationUnrounded, &r.populationRounded}) {
        out += ',';
        if (withPopulation) appendNumber(out, (*column)[i]);
      }
      appendAnalytic(out, analytic, i);
      out += kLineEnd;
    }
    return out;
  }

  VARROW_ASSERT(r.meanEquated.size() == xCount && r.sdEquated.size() == xCount);
  VARROW_ASSERT(r.meanUnrounded.size() == xCount && r.sdUnrounded.size() == xCount);
  VARROW_ASSERT(r.meanRounded.size() == xCount && r.sdRounded.size() == xCount);
  for (std::size_t i = 0; i < xCount; ++i) {
    appendCount(out, static_cast<long long>(i));
    out += ',';
    appendNumber(out, r.xWeights[i]);
    appendStatistics(out, r.populationEquated, r.meanEquated, r.sdEquated, i);
    appendStatistics(out, r.populationUnrounded, r.meanUnrounded, r.sdUnrounded, i);
    appendStatistics(out, r.populationRounded, r.meanRounded, r.sdRounded, i);
    appendAnalytic(out, analytic, i);
    out += kLineEnd;
  }
  return out;
}

std::string conversionTable(const RunResults& r, const ScaleSpec& scale) {
  std::string out = kConversionColumns;
  out += kLineEnd;
  if (r.populationPass) return out;
  const std::size_t xCount = r.xWeights.size();
  // A negative gridSize counts as zero, leaving only the header; counts are row-major, so
  // conversionCounts[i * gridSize + j] is score i's count at grid point j.
  const std::size_t gridSize = r.gridSize > 0 ? static_cast<std::size_t>(r.gridSize) : 0;
  VARROW_ASSERT(r.conversionCounts.size() >= xCount * gridSize);
  for (std::size_t i = 0; i < xCount; ++i) {
    for (std::size_t j = 0; j < gridSize; ++j) {
      appendCount(out, static_cast<long long>(i));
      out += ',';
      // Example: scale.min 100 and inc 0.5 put grid point 3 at 101.5.
      appendNumber(out, scale.min + static_cast<double>(j) * scale.inc);
      out += ',';
      appendCount(out, r.conversionCounts[i * gridSize + j]);
      out += kLineEnd;
    }
  }
  return out;
}

namespace {

Outcome failure(Status status, const char* what, const std::string& path, int error) {
  std::string message = std::string("Error when ") + what + " CSV file " + path;
  // An error of 0 adds no reason; otherwise the system's text for it follows a colon before the
  // final period.
  if (error != 0) message.append(": ").append(std::strerror(error));
  return Outcome::failure(status, message + ".");
}

// Writes the whole table through the shared output writer, with a message that names the file.
// The message tells opening from writing and gives the system's reason, which an Outcome of
// writeOutputFile would not carry: hence writeOutput's finer result.
Outcome writeTable(const std::string& path, std::string_view bytes) {
  const OutputWrite result = writeOutput(path, [bytes](std::FILE* file) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  });
  if (result.ok()) return Outcome::success();
  // An empty path was written to standard output, so the message names it that way.
  const std::string shown = path.empty() ? std::string("(standard output)") : path;
  return failure(Status::writeFailed, result.failure == OutputWrite::open ? "opening" : "writing", shown, result.error);
}

}  // namespace

Outcome writeScoreCsv(const std::string& path, const RunResults& results, const AnalyticErrors* analytic) {
  try {
    std::string table;
    {
      // The scope ends before writing, so the thread's own locale is back in place before
      // writeTable runs, whatever its result.
      const ClassicNumbersScope classicNumbers;
      table = scoreTable(results, analytic);
    }
    return writeTable(path, table);
  } catch (const std::bad_alloc&) {
    return failure(Status::outOfMemory, "writing", path, ENOMEM);
  }
}

Outcome writeConversionsCsv(const std::string& path, const RunResults& results, const ScaleSpec& scale) {
  try {
    std::string table;
    {
      const ClassicNumbersScope classicNumbers;
      table = conversionTable(results, scale);
    }
    return writeTable(path, table);
  } catch (const std::bad_alloc&) {
    return failure(Status::outOfMemory, "writing", path, ENOMEM);
  }
}

}  // namespace varrow
