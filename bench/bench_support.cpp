/*
 * Gives the benchmarks one shared copy of the example forms, the example control files and a pool
 * of sample frequencies, each built on first use in a function-local static. Control files are
 * read from the examples directory, sorted by file name, and for each method of the method table
 * the first file that runs it becomes its MethodCase. Any failure to read or prepare an example
 * prints a message and exits with status 1 rather than letting a benchmark run on missing data.
 * The other helpers draw samples, equate them through the method table, copy run parameters, add a
 * minimum statistic and read this thread's processor time.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/equating/candidates.h"
#include "engine/design/population.h"
#include "engine/design/population_input.h"
#include "engine/random/sampling.h"
#include "setup/control_file.h"

namespace varrow::bench {

namespace {

// Marked noreturn so that methodCase can end after its loop without a return.
[[noreturn]] void cannotRun(const std::string& what) {
  std::fprintf(stderr, "varrow_bench: %s\n", what.c_str());
  std::exit(1);
}

ExampleForms loadExample() {
  ExampleForms forms;
  forms.inputPath = VARROW_EXAMPLES "/forms40.txt";
  PopulationInput input;
  if (!readPopulation(forms.inputPath, {2, 3, 4}, input).ok()) cannotRun("cannot read " + forms.inputPath);
  if (!preparePopulation(input, true, forms.population).ok()) cannotRun("cannot prepare " + forms.inputPath);
  return forms;
}

// Every example control file, by file name.
std::vector<MethodCase> readExampleControls() {
  // A directory iterator's order is unspecified; sorting makes "the first file by name" hold when
  // several files run one method.
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(VARROW_EXAMPLES))
    if (entry.path().extension() == ".ctl") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<MethodCase> controls;
  for (const std::filesystem::path& path : paths) {
    // Each case starts from the control-file defaults, which the file then overrides; the input
    // and output paths it names are read but not kept.
    MethodCase c{path.stem().string(), controlFileDefaults()};
    std::string input, output;
    const std::string message = readControlFile(path.string(), c.parameters, input, output);
    if (!message.empty()) cannotRun(path.string() + ": " + message);
    controls.push_back(std::move(c));
  }
  return controls;
}

std::vector<MethodCase> caseOfEachMethod() {
  const std::vector<MethodCase> controls = readExampleControls();
  std::vector<MethodCase> cases;
  for (const MethodInfo& method : methodTable()) {
    // Cases follow the method table's order; a method that no example runs simply has no case.
    const auto runs = [&](const MethodCase& c) { return c.parameters.method == method.code; };
    const auto found = std::find_if(controls.begin(), controls.end(), runs);
    if (found != controls.end()) cases.push_back(*found);
  }
  return cases;
}

}  // namespace

Candidate MethodCase::candidate() const { return runCandidate(parameters); }

const std::vector<MethodCase>& methodCases() {
  // Built once, on the first call, and shared by every later call.
  static const std::vector<MethodCase> cases = caseOfEachMethod();
  return cases;
}

const MethodCase& methodCase(int code) {
  for (const MethodCase& c : methodCases())
    if (c.parameters.method == code) return c;
  cannotRun("no example control file runs " + methodName(code));
}

// findMethod returns null for an unknown code, which counts as not smoothing; a negative
// formParameter does too.
bool smooths(const MethodCase& method) {
  const MethodInfo* info = findMethod(method.parameters.method);
  return info != nullptr && info->formParameter >= 0;
}

bool equipercentileBased(const MethodCase& method) {
  const MethodInfo* info = findMethod(method.parameters.method);
  return info != nullptr && info->equipercentileBased;
}

const ExampleForms& exampleForms() {
  static const ExampleForms forms = loadExample();
  return forms;
}

void drawExampleRun(std::vector<std::int32_t>& xCounts, std::vector<std::int32_t>& yCounts) {
  const ExampleForms& forms = exampleForms();
  Generator generator(kExampleSeed);
  // The generator starts from kExampleSeed on each call, so every call repeats the same draws.
  for (std::int32_t r = 0; r < kExampleReplications; ++r) {
    drawMultinomialSample(generator, forms.population.xSampleSize, 10.0, forms.population.xCumulative, forms.population.xTable,
                          xCounts);
    drawMultinomialSample(generator, forms.population.ySampleSize, 10.0, forms.population.yCumulative, forms.population.yTable,
                          yCounts);
    // These calls keep the compiler from dropping draws whose counts nothing else reads.
    benchmark::DoNotOptimize(xCounts.data());
    benchmark::DoNotOptimize(yCounts.data());
    benchmark::ClobberMemory();
  }
}

bool equateSample(const MethodCase& method, double xSize, double ySize, std::span<const double> xSample,
                  std::span<const double> ySample, EquatingWorkspace& workspace, std::span<double> equated) {
  // The candidate is rebuilt from the parameters on each call, and only the success of the
  // equating is kept.
  const EquatingInput input{xSample, ySample, xSize, ySize};
  return equateMethod(method.candidate(), input, workspace, equated).ok();
}

RunParameters exampleParameters(const MethodCase& method, std::int32_t replications) {
  RunParameters p = method.parameters;
  p.replications = replications;
  return p;
}

// Adds a "min" row beside the mean, median and other statistics computed over a benchmark's
// repetitions.
benchmark::internal::Benchmark* withMinimum(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min",
                              [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const SamplePool& samplePool() {
  static const SamplePool pool = [] {
    const ExampleForms& forms = exampleForms();
    SamplePool p;
    std::vector<std::int32_t> xCounts(forms.population.xCumulative.size());
    std::vector<std::int32_t> yCounts(forms.population.yCumulative.size());
    Generator generator(kExampleSeed);
    // Seeded and ordered like drawExampleRun, x then y each replication, so the pool holds that
    // run's first 64 samples.
    for (int r = 0; r < 64; ++r) {
      drawMultinomialSample(generator, forms.population.xSampleSize, 10.0, forms.population.xCumulative, forms.population.xTable,
                            xCounts);
      drawMultinomialSample(generator, forms.population.ySampleSize, 10.0, forms.population.yCumulative, forms.population.yTable,
                            yCounts);
      std::vector<double> xs, ys;
      // Counts become relative frequencies: 30 of a sample of 1500 gives 0.02.
      for (const std::int32_t c : xCounts) xs.push_back(c / static_cast<double>(forms.population.xSampleSize));
      for (const std::int32_t c : yCounts) ys.push_back(c / static_cast<double>(forms.population.ySampleSize));
      p.x.push_back(std::move(xs));
      p.y.push_back(std::move(ys));
    }
    return p;
  }();
  return pool;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Joins seconds and nanoseconds: 2 s and 500000000 ns give 2.5.
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace varrow::bench
