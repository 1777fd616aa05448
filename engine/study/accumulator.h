#pragma once
// What a study keeps of one candidate over its replications: per X raw score the sums that give
// the mean and standard deviation of the equated raw score, the unrounded and the rounded scale
// score, and how often each rounded scale score occurred.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/study/run_parameters.h"

namespace varrow {

// The three scores of one equating, xCount entries each.
struct EquatedScores {
  std::span<const double> equated, unrounded, rounded;
};

// Per X raw score over the replications, xCount entries each. The standard deviations divide by
// the number of replications.
struct ScoreStatistics {
  int replications = 0;
  std::vector<double> meanEquated, sdEquated;
  std::vector<double> meanUnrounded, sdUnrounded;
  std::vector<double> meanRounded, sdRounded;
  // Monte-Carlo standard errors of the three standard deviations; empty unless asked for.
  std::vector<double> sdErrorEquated, sdErrorUnrounded, sdErrorRounded;
  // Replications in which score i rounded to grid point j (min + j * inc), row-major, xCount rows
  // of gridSize cells.
  int gridSize = 0;
  std::vector<std::int32_t> conversionCounts;
};

// Which scores an accumulator keeps: all three with the rounded conversions' counts, or the
// moments of one score alone, which is all a plan judges and spares it the rest of the work.
enum class KeptScores { all, equated, unrounded };

// Grid points of the reporting scale, (max - min) / inc + 0.5 truncated, plus one; 0 when the
// counts for xCount scores would take more than a billion cells.
int conversionGridSize(const ScaleSpec& scale, int xCount);

class ScoreAccumulator {
 public:
  // Storage for xCount scores on the scale's grid (gridSize > 0, see conversionGridSize). With
  // precision, third and fourth moments are kept too, for the standard errors of the standard
  // deviations. Scores not kept stay empty in the statistics (gridSize 0, no counts), and add
  // does not read them. Throws std::bad_alloc.
  ScoreAccumulator(int xCount, const ScaleSpec& scale, int gridSize, bool precision = false,
                   KeptScores kept = KeptScores::all);

  void add(const EquatedScores& scores);
  // Whether add reads the scale scores, so that the caller must convert to them.
  bool needsScale() const { return kept_ != KeptScores::equated; }
  int replications() const { return replications_; }

  // The statistics of the replications added so far (at least one).
  ScoreStatistics finish() const;

 private:
  struct Moments {
    std::vector<double> sum, sumOfSquares;
    // With precision: powers of the deviation from the first replication's value, which keeps
    // the fourth moment clear of cancellation.
    std::vector<double> origin, shifted[4];
  };
  bool keeps(const Moments& m) const;
  void addTo(Moments& m, std::span<const double> values);
  void finishMoments(const Moments& m, std::vector<double>& mean, std::vector<double>& sd,
                     std::vector<double>& sdError) const;

  std::size_t xCount_;
  ScaleSpec scale_;
  int gridSize_;
  bool precision_;
  KeptScores kept_;
  int replications_ = 0;
  Moments equated_, unrounded_, rounded_;
  std::vector<std::int32_t> conversionCounts_;
};

}  // namespace varrow
