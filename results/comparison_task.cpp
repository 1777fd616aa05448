/*
 * Builds and starts the background job that compares equating candidates on the same draws.
 * startComparison copies the run's parameters into a header with the request's replications, seed
 * and generator, then hands startJob two lambdas. The worker lambda loads either the common-item
 * design or a plain population, resizes the samples if asked, runs the comparison and computes
 * analytic errors, all into one Comparison value. The completion lambda turns a successful
 * Comparison into a new ComparisonView for ready, or shows a warning unless the job was cancelled.
 */
#include "results/comparison_task.h"

#include <QMessageBox>
#include <QWidget>

#include "engine/common_item/common_item_design.h"
#include "engine/equating/candidates.h"
#include "results/action_helpers.h"
#include "results/comparison_view.h"
#include "results/job.h"

namespace varrow {

namespace {

// Everything the worker fills and the completion lambda consumes. Analytic errors are only
// computed after a successful comparison, so they stay empty on failure.
struct Comparison {
  ComparisonHeader header;
  ComparisonResult result;
  std::vector<AnalyticErrors> analytic;  // per compared candidate, for the CSV and the table
};

// The bar's maximum is the replication count, so it matches the total that the worker's progress
// callback reports; with 200 replications it fills at 200 done.
JobSpec comparisonSpec(const CompareRequest& request) {
  JobSpec spec;
  spec.objectName = QStringLiteral("compareProgress");
  spec.label = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Comparing methods on the same draws..."));
  spec.maximum = request.replications;
  return spec;
}

// The comparison under the common-item design, on the worker: the design reads its groups' files.
Outcome compareCommonItem(const CompareRequest& request, const ComparisonSettings& settings, Comparison& comparison) {
  // A failed read returns at once, leaving the header's totals and design lines unset.
  CommonItemPopulation population;
  if (Outcome read = prepareCommonItem(comparison.header.parameters.commonItem, true, population); !read.ok())
    return read;
  // Only the X size is tested. A positive X size resizes both groups, while 0 keeps the groups'
  // own sizes whatever ySampleSize holds.
  if (request.xSampleSize > 0) setCommonItemSampleSizes(population, request.xSampleSize, request.ySampleSize);
  const CommonItemDesign design(population);
  // The totals are read from the design after any resizing, so the header reports the sizes
  // actually drawn.
  comparison.header.xTotal = design.xSampleSize();
  comparison.header.yTotal = design.ySampleSize();
  comparison.header.designLines = commonItemReportLines(design);
  // Both checks run before the long comparison and fail with badInput. The criterion's problem is
  // prefixed with its candidate text so the message names which candidate it concerns.
  if (std::string problem = checkComparison(design, request.candidates, settings); !problem.empty())
    return Outcome::failure(Status::badInput, problem);
  if (std::string problem = designProblem(request.criterion, design); !problem.empty())
    return Outcome::failure(Status::badInput, candidateText(request.criterion) + ": " + problem);
  Outcome compared = runComparison(design, request.candidates, settings, comparison.result);
  if (compared.ok()) comparison.analytic = comparedAnalyticErrors(design, comparison.result, settings.scale);
  return compared;
}

}  // namespace

Job* startComparison(const std::string& inputPath, const RunParameters& run, const CompareRequest& request,
                     QWidget* parent, std::function<void(ComparisonView*)> ready) {
  // The header keeps the run's parameters but takes replications, seed and generator from the
  // request, so the page and its CSV describe the comparison rather than the run it was opened
  // from.
  ComparisonHeader header;
  header.inputPath = inputPath;
  header.parameters = run;
  header.parameters.replications = request.replications;
  header.parameters.seed = request.seed;
  header.parameters.generator = request.generator;
  // The worker sees only copies, never a widget.
  auto work = [header, request](JobControl& control, Comparison& comparison) {
    comparison.header = header;
    ComparisonSettings settings;
    settings.replications = request.replications;
    settings.seed = request.seed;
    settings.scale = header.parameters.scale;
    settings.criterion = request.criterion;
    settings.generator = request.generator;
    // Each progress report is forwarded to the job control, and the control's answer is returned
    // to the engine.
    settings.progress = [&control](std::int32_t done, std::int32_t total) { return control.progress(done, total); };
    if (header.parameters.design == StudyDesign::commonItem) return compareCommonItem(request, settings, comparison);
    Population population;
    Outcome outcome = loadComparisonPopulation(header.inputPath, header.parameters, population);
    if (!outcome.ok()) return outcome;
    // The totals start as the population's own and are replaced only for a positive X size. A
    // request of 500 and 600 reports 500 and 600, whatever the file held.
    comparison.header.xTotal = population.xTotal;
    comparison.header.yTotal = population.yTotal;
    if (request.xSampleSize > 0) {
      population = withSampleSizes(population, request.xSampleSize, request.ySampleSize);
      comparison.header.xTotal = request.xSampleSize;
      comparison.header.yTotal = request.ySampleSize;
    }
    outcome = runComparison(population, request.candidates, settings, comparison.result);
    if (outcome.ok()) comparison.analytic = comparedAnalyticErrors(population, comparison.result, settings.scale);
    return outcome;
  };
  // ready is moved into the lambda. On failure, parent is dereferenced for the message box's owner
  // and its window title, so it must be non-null.
  auto done = [parent, ready = std::move(ready)](const Outcome& outcome, Comparison&& comparison) {
    if (outcome.ok()) {
      // The view is created without a parent; the ready callback receives it and decides where it
      // goes.
      ready(new ComparisonView(std::move(comparison.result), comparison.header, nullptr, std::move(comparison.analytic)));
    } else if (outcome.status != Status::cancelled) {
      QMessageBox::warning(parent, parent->window()->windowTitle(), QString::fromStdString(outcome.message));
    }
  };
  return startJob<Comparison>(parent, comparisonSpec(request), std::move(work), std::move(done));
}

}  // namespace varrow
