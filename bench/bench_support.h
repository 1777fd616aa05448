#pragma once
// What the benchmarks share: the 40-item example as the run driver prepares it, and one
// equating by any method with the driver's arguments.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/equating/method_table.h"
#include "engine/design/population.h"
#include "engine/study/run_parameters.h"

namespace varrow::bench {

inline constexpr std::int32_t kExampleReplications = 1000;
inline constexpr std::int32_t kExampleSeed = 20261216;

// examples/forms40.txt as the run driver prepares it.
struct ExampleForms {
  std::string inputPath;
  Population population;
};
const ExampleForms& exampleForms();

// A method as an example control file (examples/NAME.ctl) runs it; NAME names its benchmarks.
struct MethodCase {
  std::string name;
  RunParameters parameters;  // the file's own
  Candidate candidate() const;
};

// One case for each row of the method table that some example control file runs, in the table's
// order (the first such file by name, when several do). A new method gets its benchmarks from an
// example of its own.
const std::vector<MethodCase>& methodCases();
// The case of a method code; stops the benchmarks when no example runs it.
const MethodCase& methodCase(int code);
// Whether the method fits a model to each sample, so that its run costs clearly more than its draws.
bool smooths(const MethodCase& method);
// Whether it is an equipercentile method, whose cost grows with the score points.
bool equipercentileBased(const MethodCase& method);

// Every draw of a whole example run and nothing else: what a run cannot do without. Leaves
// the last counts in xCounts and yCounts (sized for the forms).
void drawExampleRun(std::vector<std::int32_t>& xCounts, std::vector<std::int32_t>& yCounts);

// Equates one pair of sample distributions as the run driver does, through the method table;
// false when the method fails.
bool equateSample(const MethodCase& method, double xSize, double ySize, std::span<const double> xSample,
                  std::span<const double> ySample, EquatingWorkspace& workspace, std::span<double> equated);

// The run parameters of the example's control file for the method, at these replications.
RunParameters exampleParameters(const MethodCase& method, std::int32_t replications);

// Adds the fastest repetition to the statistics: on a shared machine it is the figure least
// disturbed by other work.
benchmark::internal::Benchmark* withMinimum(benchmark::internal::Benchmark* b);

// Sample relative frequencies of 64 replications of the example, drawn once, so that iterative
// fits see the spread of work a run gives them.
struct SamplePool {
  std::vector<std::vector<double>> x, y;
};
const SamplePool& samplePool();

// This thread's processor time in seconds: on a shared machine the wall clock also counts the
// time other work holds the processor.
double threadSeconds();

}  // namespace varrow::bench
