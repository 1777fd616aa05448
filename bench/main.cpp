// Runs the benchmarks, then sets each whole run against the draws it cannot do without.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"

namespace {

// The console output as usual, plus the CPU time per iteration of each benchmark, in seconds,
// and its counters: the median and the fastest when repetitions were asked for, otherwise the
// single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The console output comes first; then each run's time and counters are recorded. A run with an
  // error is left out, so its names are absent and lookUp returns -1 for them.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      // The adjusted CPU time is in the run's own unit; dividing by the unit's multiplier gives
      // seconds, so 2.5 in milliseconds becomes 2.5 / 1e3 = 0.0025 s.
      const double value = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // Without repetitions the single run fills both maps with the same value; with them,
      // per-iteration runs are ignored and only the median and min aggregates are kept.
      if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
        keep(median, name, value, run);
        keep(fastest, name, value, run);
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        keep(median, name, value, run);
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        keep(fastest, name, value, run);
      }
    }
  }
  // Public so that main can read both maps once all benchmarks have been reported.
  std::map<std::string, double> median;
  std::map<std::string, double> fastest;

 private:
  // The time under the benchmark's name, each counter under name:counter.
  static void keep(std::map<std::string, double>& into, const std::string& name, double seconds, const Run& run) {
    // A later report under the same name overwrites the earlier value and counters.
    into[name] = seconds;
    for (const auto& [counter, c] : run.counters) into[name + ":" + counter] = c.value;
  }
};

// A whole run's time over its draws': a method that fits a model to each sample is allowed more.
double runOverDrawsTarget(const varrow::bench::MethodCase& method) { return varrow::bench::smooths(method) ? 1.6 : 1.25; }
// Judged only for the 41-category draws.
constexpr double kDrawTargetNs = 10.0;
constexpr double kPlanSpeedupTarget = 1.8;

// Absent names give -1; callers test for values at or below zero, so missing, failed and zero
// results all drop out of the tables.
double lookUp(const std::map<std::string, double>& seconds, const std::string& name) {
  const auto it = seconds.find(name);
  return it == seconds.end() ? -1.0 : it->second;
}

void printSummary(const std::map<std::string, double>& seconds, const std::map<std::string, double>& fastest) {
  const auto find = [&](const std::string& name) { return lookUp(seconds, name); };
  const varrow::bench::ExampleForms& forms = varrow::bench::exampleForms();
  // Draws a whole run makes: with 1000 examinees a form and 500 replications, (1000 + 1000) × 500
  // = 1e6 draws.
  const double drawsPerRun = static_cast<double>(forms.population.xSampleSize + forms.population.ySampleSize) *
                             varrow::bench::kExampleReplications;
  const double reps = varrow::bench::kExampleReplications;

  std::printf("\nSummary (CPU time; medians when repeated). 40-item example, NX = %d, NY = %d, %d replications\n",
              forms.population.xSampleSize, forms.population.ySampleSize, varrow::bench::kExampleReplications);
  const double generator = find("BM_Generator");
  if (generator > 0.0) std::printf("  generator alone:              %6.2f ns per deviate\n", generator / 3000 * 1e9);
  for (const char* n : {"11", "41", "101"}) {
    const double draws = find(std::string("BM_Draws/") + n);
    if (draws <= 0.0) continue;
    const double ns = draws / 3000 * 1e9;
    // Only the 41-category line carries a verdict; the others print with no target.
    std::printf("  draws, %3s categories:        %6.2f ns per draw%s\n", n, ns,
                std::string(n) == "41" ? (ns <= kDrawTargetNs ? "   (target <= 10: met)" : "   (target <= 10: MISSED)")
                                       : "");
  }
  const double runDraws = find("BM_RunDraws");
  if (runDraws > 0.0) {
    std::printf("  draws of a whole run:         %6.2f ms, %6.2f us per replication, %.0f million draws/s\n",
                runDraws * 1e3, runDraws / reps * 1e6, drawsPerRun / runDraws / 1e6);
  }
  // Each method's run and its draws alone, taken in turn in the same benchmark.
  bool header = false;
  // A method is shown only when all three of its paired counters are present; the header is
  // printed once, before the first such row.
  for (const varrow::bench::MethodCase& m : varrow::bench::methodCases()) {
    const std::string paired = "BM_RunOverDraws/" + m.name;
    const double target = runOverDrawsTarget(m);
    const double ratio = find(paired + ":run_over_draws");
    const double run = find(paired + ":run_us_per_rep");
    const double draws = find(paired + ":draws_us_per_rep");
    if (ratio <= 0.0 || run <= 0.0 || draws <= 0.0) continue;
    if (!header) {
      std::printf("\n  Whole runs of %d replications against their draws alone, taken in turn:\n",
                  varrow::bench::kExampleReplications);
      std::printf("  %-11s %9s %13s %15s %14s %10s %8s %13s\n", "method", "run [ms]", "run/rep [us]",
                  "draws/s [1e6]", "draws/rep [us]", "run/draws", "target", "lowest ratio");
      header = true;
    }
    // From the fastest map, which holds the same single value as the median when no repetitions
    // were asked for.
    const double lowest = lookUp(fastest, paired + ":run_over_draws");
    // run is in microseconds per replication, so run × reps / 1e3 is milliseconds per run, and
    // draws per replication divided by microseconds gives millions of draws per second.
    std::printf("  %-11s %9.2f %13.2f %15.1f %14.2f %10.2f %5.2f %-6s %10.2f\n", m.name.c_str(), run * reps / 1e3,
                run, drawsPerRun / reps / run, draws, ratio, target, ratio <= target ? "met" : "MISSED", lowest);
  }
}

// Time per replication of the generated forms, by method, score points and examinees a form.
void printScaling(const std::map<std::string, double>& seconds) {
  std::vector<std::string> methods;
  for (const varrow::bench::MethodCase& m : varrow::bench::methodCases()) methods.push_back(m.name);
  const int points[] = {11, 41, 101};
  const int examinees[] = {500, 3000, 10000};
  // The first pass only decides whether any shape result exists, so the header is printed once and
  // not at all when none ran.
  bool any = false;
  for (const std::string& m : methods) {
    for (const int n : points) {
      for (const int e : examinees) {
        // The name must match the registered one exactly, including its min_time and repeats
        // suffix, or the lookup finds nothing.
        const std::string name = std::string("BM_Shape/") + m + "/points:" + std::to_string(n) +
                                 "/examinees:" + std::to_string(e) + "/min_time:0.200/repeats:3";
        const double run = lookUp(seconds, name);
        if (run <= 0.0) continue;
        if (!any) {
          std::printf("\n  Per replication [us], 200 replications a run (examinees a form across):\n");
          std::printf("  %-11s %6s %9s %9s %9s\n", "method", "points", "500", "3000", "10000");
          any = true;
        }
      }
    }
  }
  if (!any) return;
  for (const std::string& m : methods) {
    for (const int n : points) {
      // A row is printed when at least one examinee size was measured; missing cells show as a
      // dash.
      bool measured = false;
      for (const int e : examinees) {
        measured =
            measured || lookUp(seconds, std::string("BM_Shape/") + m + "/points:" + std::to_string(n) +
                                            "/examinees:" + std::to_string(e) + "/min_time:0.200/repeats:3") > 0.0;
      }
      if (!measured) continue;
      std::printf("  %-11s %6d", m.c_str(), n);
      for (const int e : examinees) {
        const std::string name = std::string("BM_Shape/") + m + "/points:" + std::to_string(n) +
                                 "/examinees:" + std::to_string(e) + "/min_time:0.200/repeats:3";
        const double run = lookUp(seconds, name);
        // Each run has 200 replications, so seconds / 200 × 1e6 gives microseconds per
        // replication.
        if (run > 0.0)
          std::printf(" %9.1f", run / 200.0 * 1e6);
        else
          std::printf(" %9s", "-");
      }
      std::printf("\n");
    }
  }
}

// Time per replication of whole example runs of 100, 1000 and 10000 replications.
void printReplications(const std::map<std::string, double>& seconds) {
  bool any = false;
  for (const varrow::bench::MethodCase& m : varrow::bench::methodCases()) {
    // Only the methods also run at other lengths.
    if (lookUp(seconds, "BM_Run/" + m.name + "/100") <= 0.0) continue;
    for (const int r : {100, 1000, 10000}) {
      const double run = lookUp(seconds, "BM_Run/" + m.name + "/" + std::to_string(r));
      if (run <= 0.0) continue;
      if (!any) std::printf("\n  Whole example runs by number of replications:\n");
      any = true;
      std::printf("  %-11s %6d replications %9.2f ms %9.2f us per replication\n", m.name.c_str(), r, run * 1e3,
                  run / r * 1e6);
    }
  }
}

// The five methods compared on the same draws against the five single runs they replace.
void printComparison(const std::map<std::string, double>& median, const std::map<std::string, double>& fastest) {
  constexpr double kComparisonTarget = 0.45;
  bool header = false;
  for (const char* threads : {"1", "2"}) {
    // The suffix follows the threads argument name and real-time measurement that the comparison
    // benchmark registers with.
    const std::string name = std::string("BM_ComparisonOverRuns/threads:") + threads + "/real_time";
    const double ratio = lookUp(median, name + ":compare_over_runs");
    if (ratio <= 0.0) continue;
    if (!header) {
      std::printf("\n  Five methods compared on the same draws against five single runs (wall clock):\n");
      std::printf("  %-8s %13s %15s %10s %8s %13s\n", "threads", "compare [ms]", "five runs [ms]", "ratio", "target",
                  "lowest ratio");
      header = true;
    }
    // Times and ratio come from the median map, the lowest ratio from the fastest.
    std::printf("  %-8s %13.2f %15.2f %10.3f %5.2f %-6s %10.3f\n", threads, lookUp(median, name + ":compare_ms"),
                lookUp(median, name + ":runs_ms"), ratio, kComparisonTarget,
                ratio <= kComparisonTarget ? "met" : "MISSED", lookUp(fastest, name + ":compare_over_runs"));
  }
}

// The planner's wall-clock time on two cores against one.
void printPlanSpeedup(const std::map<std::string, double>& seconds, const std::map<std::string, double>& fastest) {
  // The name carries the iterations:1 and real_time suffixes of its registration.
  const std::string name = "BM_PlanThreads/iterations:1/real_time";
  const double speedup = lookUp(seconds, name + ":speedup");
  if (speedup <= 0.0) return;
  std::printf("\n  Plan of 6 sizes x 5 candidates, %d replications: %.2f s on 1 core, %.2f s on 2, speedup %.2f"
              " (target >= %.1f: %s; lowest %.2f)\n",
              varrow::bench::kExampleReplications, lookUp(seconds, name + ":one_core_s"),
              lookUp(seconds, name + ":two_cores_s"), speedup, kPlanSpeedupTarget,
              speedup >= kPlanSpeedupTarget ? "met" : "MISSED", lookUp(fastest, name + ":speedup"));
}

// Legacy against philox, each pair measured in turn in one benchmark.
void printGenerators(const std::map<std::string, double>& median) {
  // Each target is a lower bound: a ratio or speedup at or above it is met.
  constexpr double kExampleTarget = 5.0, kLargeTarget = 20.0, kPlanTarget = 10.0, kThreadsTarget = 1.8;
  const auto find = [&](const std::string& name) { return lookUp(median, name); };
  const auto verdict = [](double value, double target) { return value >= target ? "met" : "MISSED"; };
  bool any = false;
  // Prints the section heading on the first line of any of the three groups and never again.
  const auto header = [&] {
    if (!any) std::printf("\n  The two generators (mean equating unless named; pairs taken in turn):\n");
    any = true;
  };
  // Arguments 0 and 20000 match the registered example-size and 20000-a-form cases.
  for (const auto& [arg, label, target] : {std::tuple<const char*, const char*, double>{"0", "example sizes", kExampleTarget},
                                           {"20000", "20000 a form", kLargeTarget}}) {
    const std::string name = std::string("BM_GeneratorReplication/") + arg;
    const double ratio = find(name + ":legacy_over_philox");
    if (ratio <= 0.0) continue;
    header();
    std::printf("  one replication, %-14s legacy %8.2f us  philox %7.2f us  ratio %6.1f (target >= %.0f: %s)\n", label,
                find(name + ":legacy_us"), find(name + ":philox_us"), ratio, target, verdict(ratio, target));
  }
  const std::string pair[] = {varrow::bench::methodCase(varrow::kMeanEqu).name,
                              varrow::bench::methodCase(varrow::kPostSmooth).name};
  for (const std::string& method : pair) {
    const std::string name = "BM_GeneratorPlan/" + method + "/iterations:1/real_time";
    const double ratio = find(name + ":legacy_over_philox");
    if (ratio <= 0.0) continue;
    header();
    std::printf("  default plan, %-10s 1 core: legacy %7.2f s  philox %6.2f s  ratio %6.1f (target >= %.0f: %s)\n",
                method.c_str(), find(name + ":legacy_s"), find(name + ":philox_s"), ratio, kPlanTarget,
                verdict(ratio, kPlanTarget));
  }
  // The third entry is mean equating's 20000-replication run, registered under that suffix.
  for (const std::string& run : {pair[0], pair[1], pair[0] + "_20000"}) {
    const std::string name = "BM_PhiloxRunThreads/" + run + "/real_time";
    const double speedup = find(name + ":speedup");
    if (speedup <= 0.0) continue;
    header();
    std::printf("  philox run, %-16s 1 core %8.2f ms  2 cores %8.2f ms  speedup %.2f (target >= %.1f: %s)\n",
                run.c_str(), find(name + ":one_core_ms"), find(name + ":two_cores_ms"), speedup, kThreadsTarget,
                verdict(speedup, kThreadsTarget));
  }
}

// One common-item replication per method against random groups' unsmoothed equipercentile
// equating at the same sizes, under each generator.
void printCommonItem(const std::map<std::string, double>& median) {
  // An upper bound: the common-item replication may cost at most twice the random-groups one.
  constexpr double kEquipercentileTarget = 2.0;
  bool any = false;
  // Walks the whole method table; only methods whose philox ratio was recorded print a row.
  for (const varrow::MethodInfo& m : varrow::methodTable()) {
    const std::string name = std::string("BM_CommonItemReplication/") + m.word;
    const double philox = lookUp(median, name + ":philox_over_rg");
    if (philox <= 0.0) continue;
    if (!any) {
      std::printf("\n  One common-item replication (examples/neat, 36/12 items, its own NP and NQ) against random\n"
                  "  groups' unsmoothed equipercentile equating of the two marginals at the same sizes, each\n"
                  "  without its run's set-up (the last two columns: philox runs' set-up, common items and rg):\n");
      std::printf("  %-14s %11s %9s %8s %11s %9s %8s %11s %9s\n", "method", "philox [us]", "rg [us]", "ratio",
                  "legacy [us]", "rg [us]", "ratio", "set-up [us]", "rg [us]");
      any = true;
    }
    const double legacy = lookUp(median, name + ":legacy_over_rg");
    // Only these two methods are judged against the target; the rest print their figures without a
    // verdict.
    const bool targeted = m.code == varrow::kFrequencyEstimation || m.code == varrow::kChainedEquipercentile;
    std::printf("  %-14s %11.2f %9.2f %8.2f %11.2f %9.2f %8.2f %11.1f %9.1f", m.word, lookUp(median, name + ":philox_us"),
                lookUp(median, name + ":rg_philox_us"), philox, lookUp(median, name + ":legacy_us"),
                lookUp(median, name + ":rg_legacy_us"), legacy, lookUp(median, name + ":setup_philox_us"),
                lookUp(median, name + ":rg_setup_philox_us"));
    if (targeted) {
      std::printf("   (target <= %.0f: philox %s, legacy %s)", kEquipercentileTarget,
                  philox <= kEquipercentileTarget ? "met" : "MISSED", legacy <= kEquipercentileTarget ? "met" : "MISSED");
    }
    std::printf("\n");
  }
}

}  // namespace

// Initialize consumes the library's own flags; anything left over ends the program with 1 before
// any benchmark runs. The summaries read the reporter's maps after Shutdown, and sections whose
// benchmarks were filtered out print nothing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(reporter.median, reporter.fastest);
  printReplications(reporter.median);
  printScaling(reporter.median);
  printComparison(reporter.median, reporter.fastest);
  printPlanSpeedup(reporter.median, reporter.fastest);
  printGenerators(reporter.median);
  printCommonItem(reporter.median);
  return 0;
}
