// One replication per common-item method on examples/neat (36-item forms, 12-item internal anchor,
// NP = 1480, NQ = 1388): draw both joint tables, tabulate, equate, convert and accumulate, as a
// run does, on one thread. Beside it, taken in turn under the same load, the random-groups
// unsmoothed equipercentile equating of the same groups' marginal distributions of X and Y at the
// same sample sizes; the ratio is the common-item replication's cost in those units. Both sides
// count replications only, the run's set-up apart (reported for philox).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/common_item/common_item_design.h"
#include "engine/design/population_input.h"
#include "engine/design/random_groups.h"
#include "engine/equating/candidates.h"
#include "engine/study/accumulator.h"
#include "engine/study/replications.h"

namespace varrow::bench {
namespace {

const CommonItemPopulation& neatExample() {
  static const CommonItemPopulation population = [] {
    CommonItemRun settings;
    settings.xGroupPath = std::string(VARROW_EXAMPLES) + "/neat/xgroup.txt";
    settings.yGroupPath = std::string(VARROW_EXAMPLES) + "/neat/ygroup.txt";
    CommonItemPopulation c;
    if (!prepareCommonItem(settings, true, c).ok()) std::abort();
    return c;
  }();
  return population;
}

// The groups' marginals of X and Y as random-groups forms at NP and NQ.
const Population& neatMarginals() {
  static const Population population = [] {
    const CommonItemPopulation& c = neatExample();
    PopulationInput input;
    const std::size_t lines = std::max(c.xMarginal.size(), c.yMarginal.size());
    input.lineCount = static_cast<int>(lines);
    input.xCount = static_cast<int>(c.xMarginal.size());
    input.yCount = static_cast<int>(c.yMarginal.size());
    input.xFrequencies.assign(lines, 0.0);
    input.yFrequencies.assign(lines, 0.0);
    input.yScaleScores.assign(lines, 0.0);
    for (std::size_t i = 0; i < c.xMarginal.size(); ++i) input.xFrequencies[i] = c.xMarginal[i] * c.p.total;
    for (std::size_t j = 0; j < c.yMarginal.size(); ++j) input.yFrequencies[j] = c.yMarginal[j] * c.q.total;
    for (std::size_t j = 0; j < lines; ++j) input.yScaleScores[j] = static_cast<double>(j);
    Population p;
    if (!preparePopulation(input, true, p).ok()) std::abort();
    return withSampleSizes(p, c.cells.xSampleSize, c.cells.ySampleSize);
  }();
  return population;
}

// CPU seconds of a run of the candidate on the design, on one thread.
double runSeconds(const Design& design, const Candidate& candidate, GeneratorKind kind, std::int32_t replications) {
  const ScaleSpec scale{0.0, 36.0, 1.0};
  ScoreAccumulator accumulator(design.xCount(), scale, conversionGridSize(scale, design.xCount()));
  CandidateTrack track{candidate, &accumulator, 0, {}};
  ReplicationSettings settings;
  settings.replications = replications;
  settings.scale = scale;
  settings.threads = 1;
  settings.draws = {kind, kExampleSeed};
  const double start = threadSeconds();
  const bool ok = runReplications(design, std::span(&track, 1), settings).ok();
  return ok ? threadSeconds() - start : -1.0;
}

// A replication's cost alone: a run's set-up (its samplers, a block's samples and the methods'
// workspaces, far more for joint tables than for two marginals) is taken out as the difference
// of two runs of different lengths, both long enough to allocate alike, so that the figure does
// not depend on how many replications a run has.
struct ReplicationCost {
  double replication = 0.0, setUp = 0.0;
};

ReplicationCost replicationCost(const Design& design, const Candidate& candidate, GeneratorKind kind) {
  constexpr std::int32_t kShorter = 101, kLonger = 301;
  const double shorter = runSeconds(design, candidate, kind, kShorter);
  const double longer = runSeconds(design, candidate, kind, kLonger);
  if (shorter < 0.0 || longer < 0.0) return {-1.0, -1.0};
  const double replication = (longer - shorter) / (kLonger - kShorter);
  return {replication, shorter - kShorter * replication};
}

void BM_CommonItemReplication(benchmark::State& state, Candidate candidate) {
  const CommonItemDesign neat(neatExample());
  const RandomGroupsDesign marginals(neatMarginals());
  const Candidate unsmoothed{kUnsmoothed, 0.0};
  ReplicationCost sums[4];
  auto add = [&](ReplicationCost& sum, const ReplicationCost& one) {
    sum.replication += one.replication;
    sum.setUp += one.setUp;
  };
  for (auto _ : state) {
    add(sums[0], replicationCost(neat, candidate, GeneratorKind::philox));
    add(sums[1], replicationCost(marginals, unsmoothed, GeneratorKind::philox));
    add(sums[2], replicationCost(neat, candidate, GeneratorKind::legacy));
    add(sums[3], replicationCost(marginals, unsmoothed, GeneratorKind::legacy));
  }
  const double n = static_cast<double>(state.iterations());
  auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
  state.counters["philox_us"] = sums[0].replication / n * 1e6;
  state.counters["philox_over_rg"] = ratio(sums[0].replication, sums[1].replication);
  state.counters["legacy_us"] = sums[2].replication / n * 1e6;
  state.counters["legacy_over_rg"] = ratio(sums[2].replication, sums[3].replication);
  state.counters["rg_philox_us"] = sums[1].replication / n * 1e6;
  state.counters["rg_legacy_us"] = sums[3].replication / n * 1e6;
  state.counters["setup_philox_us"] = sums[0].setUp / n * 1e6;
  state.counters["rg_setup_philox_us"] = sums[1].setUp / n * 1e6;
}

// Every common-item method of the table, by the word a candidate writes, with its defaults.
const int commonItemCases = [] {
  for (const MethodInfo& m : methodTable()) {
    if ((m.designs & kCommonItem) == 0 || m.code == kIdentityMethod) continue;
    std::vector<Candidate> parsed;
    if (!parseCandidates(m.word, parsed).empty() || parsed.size() != 1) continue;
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_CommonItemReplication/") + m.word).c_str(),
                                             BM_CommonItemReplication, parsed.front()))
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
}  // namespace varrow::bench
