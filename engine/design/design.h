#pragma once
// A data-collection design: the prepared population a study samples from, how one replication's
// samples are drawn, and what the methods are handed to equate. The replication loop
// (engine/study/replications.h), the comparison and the planner know a study through this interface
// alone; random groups (engine/design/random_groups.h) is its first implementation.
//
// The shape is three small abstract classes, one per lifetime:
//   Design         the prepared population, read-only and shared by every thread: what reports
//                  need (score points, weights, scale scores, sample sizes), the population's own
//                  equating input, and the two factories below;
//   DesignDraws    one study's random numbers (the legacy generator keeps state between draws);
//   DesignSamples  one thread's storage for one replication's samples, and the methods' input
//                  made from them.
// Virtual calls rather than a variant: the loop makes a few of them per replication, which costs
// nothing beside an equating, and a design keeps its own sample layout without the loop naming it.
//
// A second design (common items: each group's bivariate table of total and anchor scores, read by
// engine/common_item/group_file.h) is a new file pair beside random_groups.*: its Design holds the
// two joint tables with their samplers' tables; its draws take NP examinees from P's flattened
// cells and NQ from Q's (engine/random/sampling.h and engine/random/binomial_sampling.h work on any cells);
// its samples hand the methods EquatingInput with the two joint tables (a field that EquatingInput
// gains then); xWeights is P's marginal distribution of X. The loop, the comparison, the planner
// and the reports stay as they are; the method table's rows say which designs each method takes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/random/generator_kind.h"
#include "engine/equating/method_table.h"

namespace varrow {

// How the legacy generator is seeded: once for the whole study, or per replication and form
// (so that studies at different sample sizes share their random numbers).
enum class LegacyStreams { one, perReplication };

// The random numbers of one study.
struct DrawSettings {
  GeneratorKind generator = GeneratorKind::legacy;
  std::int32_t seed = 1;  // must be valid (see seedIsValid)
  LegacyStreams legacy = LegacyStreams::one;
};

class DesignSamples {
 public:
  virtual ~DesignSamples() = default;
  // The methods' input for the replication last drawn into this object: spans into it, valid
  // until the next draw.
  virtual EquatingInput input() const = 0;
};

class DesignDraws {
 public:
  virtual ~DesignDraws() = default;
  // Whether draw may be called for several replications at once, from any threads, in any order.
  // When false, replications must be drawn one after another from 0, on one thread at a time.
  virtual bool anyOrder() const = 0;
  // Draws replication r's samples into samples, which came from the same design's newSamples.
  virtual void draw(std::int64_t replication, DesignSamples& samples) = 0;
  // Draws replications first, first + 1, ... into samples[0], samples[1], ..., exactly as draw
  // would one at a time (which is what this default does); a design may draw them together, the
  // way random groups draws philox samples in vector lanes. Only where anyOrder(), and with the
  // same freedom: any run, from any thread.
  virtual void drawRun(std::int64_t first, std::span<DesignSamples* const> samples);
};

class Design {
 public:
  virtual ~Design() = default;

  virtual DesignBits designBit() const = 0;
  virtual const char* name() const = 0;  // in messages ("random groups")
  // X raw scores 0..xCount - 1: the length of every equated conversion. yCount: Y raw scores.
  virtual int xCount() const = 0;
  virtual int yCount() const = 0;
  // Examinees each replication draws for X's group and Y's.
  virtual int xSampleSize() const = 0;
  virtual int ySampleSize() const = 0;
  // The population relative frequencies of X (xCount entries) that weight summaries over scores.
  virtual std::span<const double> xWeights() const = 0;
  // Form Y's scale score of each Y raw score (yCount entries).
  virtual std::span<const double> yScale() const = 0;
  // The methods' input for the population itself, at the design's sample sizes.
  virtual EquatingInput populationInput() const = 0;
  // Storage for one replication's samples. Throws std::bad_alloc.
  virtual std::unique_ptr<DesignSamples> newSamples() const = 0;
  // A study's draws; the design must outlive them. Throws std::bad_alloc.
  virtual std::unique_ptr<DesignDraws> newDraws(const DrawSettings& settings) const = 0;
  // The same design drawing nx examinees for X's group and ny for Y's (each at least 1): a copy
  // that owns its population, so it may outlive this one. Throws std::bad_alloc.
  virtual std::unique_ptr<Design> atSampleSizes(int nx, int ny) const = 0;
};

// The empty text when the candidate's method (and a base candidate's) takes this design
// (MethodInfo::designs); otherwise a message naming the method and the design.
std::string designMismatch(const Candidate& candidate, const Design& design);

// The empty text when the candidate takes this design and can equate its forms (see
// candidateProblem); otherwise a message naming what is wrong.
std::string designProblem(const Candidate& candidate, const Design& design);

}  // namespace varrow
