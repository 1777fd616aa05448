// How a run's time grows with the number of score points and the sample sizes: whole runs on
// generated population files of 11, 41 and 101 score points with 500, 3000 and 10000 examinees
// a form.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "engine/study/run_driver.h"

namespace varrow::bench {
namespace {

// Beta-binomial(n - 1, a, b) proportions.
double shapeAt(int k, int n, double a, double b) {
  const int m = n - 1;
  const double logP = std::lgamma(m + 1.0) - std::lgamma(k + 1.0) - std::lgamma(m - k + 1.0) + std::lgamma(k + a) +
                      std::lgamma(m - k + b) - std::lgamma(m + a + b) + std::lgamma(a + b) - std::lgamma(a) -
                      std::lgamma(b);
  return std::exp(logP);
}

// A population file with the given score points and about the given examinees a form; the
// forms differ a little in shape, and form Y's scale runs from 1 to 36.
std::string populationFile(int points, int examinees) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("varrow-bench-" + std::to_string(points) + "-" + std::to_string(examinees) + ".txt");
  std::ofstream out(path);
  for (int k = 0; k < points; ++k) {
    const long x = std::lround(examinees * shapeAt(k, points, 6.0, 4.0));
    const long y = std::lround(examinees * shapeAt(k, points, 5.5, 4.5));
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.2f", 1.0 + 35.0 * k / (points - 1));
    out << k << '\t' << x << '\t' << y << '\t' << scale << '\n';
  }
  return path.string();
}

constexpr std::int32_t kShapeReplications = 200;

void BM_Shape(benchmark::State& state, MethodCase method) {
  const int points = static_cast<int>(state.range(0));
  const int examinees = static_cast<int>(state.range(1));
  const std::string input = populationFile(points, examinees);
  const std::string output = input + ".report";
  const RunParameters parameters = exampleParameters(method, kShapeReplications);
  for (auto _ : state) {
    const std::string message = runEquatingStudy(parameters, input, output);
    if (!message.empty()) {
      state.SkipWithError(message.c_str());
      break;
    }
  }
  std::filesystem::remove(input);
  std::filesystem::remove(output);
  state.counters["per_rep"] = benchmark::Counter(kShapeReplications, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

int registerShapeBenchmarks() {
  for (const MethodCase& m : methodCases()) {
    if (!equipercentileBased(m)) continue;  // the others cost what the draws cost at any shape
    withMinimum(benchmark::RegisterBenchmark((std::string("BM_Shape/") + m.name).c_str(), BM_Shape, m))
        ->ArgsProduct({{11, 41, 101}, {500, 3000, 10000}})
        ->ArgNames({"points", "examinees"})
        ->Repetitions(3)
        ->MinTime(0.2)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int registered = registerShapeBenchmarks();

}  // namespace
}  // namespace varrow::bench
