/*
 * Turns a run's results into two CSV tables: statistics per X raw score, and conversion counts per
 * score and scale grid point. It writes either table to standard output, a file or a device. Each
 * public function builds the whole table as text first, formatting numbers inside
 * ClassicNumbersScope, and only then hands the bytes to writeTable. A new or regular file is
 * replaced through a temporary file beside it, which is synced and renamed over the target. An
 * existing non-regular file is written in place. Failures come back as message text, out-of-memory
 * included, never as exceptions.
 */
#include "engine/csv_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "engine/c_locale.h"
#include "methods/check.h"

namespace varrow {

namespace {

// Every row ends with a carriage return and line feed, the header row included.
constexpr std::string_view kLineEnd = "\r\n";

// %.17g prints enough significant digits to read the same double back, and 32 bytes hold its
// longest text; a non-positive snprintf result appends nothing.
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
  // Without a population the row still has all five cells, e.g. mean 2 and sd 0.5 give
  // ",,2,0.5,,": population, bias and rmse stay empty.
  const bool known = !population.empty();
  out += ',';
  if (known) appendNumber(out, population[i]);
  out += ',';
  appendNumber(out, mean[i]);
  out += ',';
  appendNumber(out, sd[i]);
  out += ',';
  if (known) {
    // rmse is sqrt(sd² + bias²); e.g. population 10, mean 10.3 and sd 0.4 give bias about 0.3 and
    // rmse about 0.5.
    const double bias = mean[i] - population[i];
    appendNumber(out, bias);
    out += ',';
    appendNumber(out, std::sqrt(sd[i] * sd[i] + bias * bias));
  } else {
    out += ',';
  }
}

std::string scoreTable(const RunResults& r) {
  const std::size_t xCount = r.xWeights.size();
  const bool withPopulation = !r.populationEquated.empty();
  if (withPopulation) {
    VARROW_ASSERT(r.populationEquated.size() == xCount && r.populationUnrounded.size() == xCount &&
                  r.populationRounded.size() == xCount);
  }
  // The header row follows populationPass; a population pass writes index, weight and the three
  // population conversions, and leaves those cells empty when there is no population equating.
  std::string out = r.populationPass ? kPopulationScoreColumns : kReplicatedScoreColumns;
  out += kLineEnd;
  if (r.populationPass) {
    for (std::size_t i = 0; i < xCount; ++i) {
      appendCount(out, static_cast<long long>(i));
      out += ',';
      appendNumber(out, r.xWeights[i]);
      for (const std::vector<double>* column : {&r.populationEquated, &r.populationUnrounded, &r.populationRounded}) {
        out += ',';
        if (withPopulation) appendNumber(out, (*column)[i]);
      }
      out += kLineEnd;
    }
    return out;
  }

  // Every replicated column is indexed by i up to xWeights' length, so each must be exactly that
  // long.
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
    out += kLineEnd;
  }
  return out;
}

std::string conversionTable(const RunResults& r, const ScaleSpec& scale) {
  std::string out = kConversionColumns;
  out += kLineEnd;
  // A population pass has no conversion counts, so its table is the header row alone.
  if (r.populationPass) return out;
  const std::size_t xCount = r.xWeights.size();
  // Counts are row-major, score i at grid point j being at i * gridSize + j; a non-positive
  // gridSize writes no rows.
  const std::size_t gridSize = r.gridSize > 0 ? static_cast<std::size_t>(r.gridSize) : 0;
  VARROW_ASSERT(r.conversionCounts.size() >= xCount * gridSize);
  for (std::size_t i = 0; i < xCount; ++i) {
    for (std::size_t j = 0; j < gridSize; ++j) {
      appendCount(out, static_cast<long long>(i));
      out += ',';
      // Grid point j's scale value, e.g. min 100 and inc 0.5 give 101 at j = 2.
      appendNumber(out, scale.min + static_cast<double>(j) * scale.inc);
      out += ',';
      appendCount(out, r.conversionCounts[i * gridSize + j]);
      out += kLineEnd;
    }
  }
  return out;
}

std::string failure(const char* what, const std::string& path, int error) {
  // The message joins the action, the path, strerror's text for the error and a closing period.
  return std::string("Error when ") + what + " CSV file " + path + ": " + std::strerror(error) + ".";
}

// write may store fewer bytes than asked, so the rest is resent; an interrupting signal retries,
// and any other error returns false with errno still set for the caller.
bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Opens a new file beside target that nobody else can have opened; the kernel applies the umask
// to its 0666, as it would for a file created in place.
int openTemporary(const std::string& target, std::string& temporary) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id plus a counter shared by all threads keeps names distinct within this
    // process; O_EXCL refuses a name already taken, which is retried.
    temporary = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int descriptor = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    // Any error other than a taken name returns at once, with errno set by open.
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  // All 100 names were taken.
  errno = EEXIST;
  return -1;
}

std::string writeInPlace(const std::string& path, std::string_view bytes) {
  // Called only for a path that exists, so no O_CREAT.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) return failure("opening", path, errno);
  const bool written = writeAll(descriptor, bytes);
  // errno is kept before close can change it.
  const int error = errno;
  ::close(descriptor);
  return written ? std::string() : failure("writing", path, error);
}

std::string writeReplacing(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat existing;
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    // Renaming would get past a write-protected file, which opening it for writing would not.
    if (::access(path.c_str(), W_OK) != 0) return failure("opening", path, errno);
    // Resolving the real path puts the temporary file beside a symlink's target and renames over
    // that target, so the link stays; if realpath fails the path is used as given.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }

  std::string temporary;
  const int descriptor = openTemporary(target, temporary);
  if (descriptor < 0) return failure("opening", path, errno);
  int error = 0;
  // An existing file's permission bits, including setuid, setgid and sticky, pass to the
  // replacement; a new file keeps the mode open gave it.
  bool written = !exists || ::fchmod(descriptor, existing.st_mode & 07777) == 0;
  written = written && writeAll(descriptor, bytes);
  // Some file systems cannot sync; the data then stays where the system keeps it.
  written = written && (::fsync(descriptor) == 0 || errno == EINVAL);
  // The first error is the one reported: a close failure counts only when everything before it
  // succeeded, and rename is tried only after a good close.
  if (!written) error = errno;
  if (::close(descriptor) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (written) return {};
  ::unlink(temporary.c_str());
  return failure("writing", path, error);
}

std::string writeTable(const std::string& path, std::string_view bytes) {
  if (path.empty()) {
    // Standard output counts as written only when every byte reached the stream and the flush
    // succeeded.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    return written ? std::string() : failure("writing", "(standard output)", errno);
  }
  struct stat existing;
  // An existing device or pipe is written in place, since renaming over it would swap it for a
  // plain file; a missing path or regular file goes through writeReplacing.
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return writeInPlace(path, bytes);
  return writeReplacing(path, bytes);
}

}  // namespace

std::string writeScoreCsv(const std::string& path, const RunResults& results) {
  try {
    std::string table;
    {
      // The table is formatted inside the scope, which ends before any byte is written.
      const ClassicNumbersScope classicNumbers;
      table = scoreTable(results);
    }
    return writeTable(path, table);
  } catch (const std::bad_alloc&) {
    // Running out of memory while building or writing the table becomes an ENOMEM message.
    return failure("writing", path, ENOMEM);
  }
}

std::string writeConversionsCsv(const std::string& path, const RunResults& results, const ScaleSpec& scale) {
  try {
    std::string table;
    {
      const ClassicNumbersScope classicNumbers;
      table = conversionTable(results, scale);
    }
    return writeTable(path, table);
  } catch (const std::bad_alloc&) {
    return failure("writing", path, ENOMEM);
  }
}

}  // namespace varrow
