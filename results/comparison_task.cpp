#include "results/comparison_task.h"

#include <QMessageBox>
#include <QWidget>

#include "results/action_helpers.h"
#include "results/comparison_view.h"
#include "results/job.h"

namespace varrow {

namespace {

struct Comparison {
  ComparisonHeader header;
  ComparisonResult result;
};

JobSpec comparisonSpec(const CompareRequest& request) {
  JobSpec spec;
  spec.objectName = QStringLiteral("compareProgress");
  spec.label = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Comparing methods on the same draws..."));
  spec.maximum = request.replications;
  return spec;
}

}  // namespace

Job* startComparison(const std::string& inputPath, const RunParameters& run, const CompareRequest& request,
                     QWidget* parent, std::function<void(ComparisonView*)> ready) {
  ComparisonHeader header;
  header.inputPath = inputPath;
  header.parameters = run;
  header.parameters.replications = request.replications;
  header.parameters.seed = request.seed;
  header.parameters.generator = request.generator;
  // The worker sees only copies, never a widget.
  auto work = [header, request](JobControl& control, Comparison& comparison) {
    comparison.header = header;
    Population population;
    Outcome outcome = loadComparisonPopulation(header.inputPath, header.parameters, population);
    if (!outcome.ok()) return outcome;
    comparison.header.xTotal = population.xTotal;
    comparison.header.yTotal = population.yTotal;
    ComparisonSettings settings;
    settings.replications = request.replications;
    settings.seed = request.seed;
    settings.scale = header.parameters.scale;
    settings.criterion = request.criterion;
    settings.generator = request.generator;
    settings.progress = [&control](std::int32_t done, std::int32_t total) { return control.progress(done, total); };
    return runComparison(population, request.candidates, settings, comparison.result);
  };
  auto done = [parent, ready = std::move(ready)](const Outcome& outcome, Comparison&& comparison) {
    if (outcome.ok()) {
      ready(new ComparisonView(std::move(comparison.result), comparison.header));
    } else if (outcome.status != Status::cancelled) {
      QMessageBox::warning(parent, parent->window()->windowTitle(), QString::fromStdString(outcome.message));
    }
  };
  return startJob<Comparison>(parent, comparisonSpec(request), std::move(work), std::move(done));
}

}  // namespace varrow
