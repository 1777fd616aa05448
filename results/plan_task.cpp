/*
 * Wraps the planning steps as jobs. Two readers turn a run's input files into a population or a
 * common-item design off the window thread, and startPlan runs the analytic plan and then the
 * bootstrap plan in a worker and hands the result to done as a PlanView. Each job pairs a work
 * lambda, given a JobControl and an out-value, with a finishing lambda given its Outcome; a
 * cancelled outcome gets no warning. ownDesign keeps each design beside the population it refers
 * to, so a PlanDesign can outlive the reader's locals.
 */
#include "results/plan_task.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

#include "engine/common_item/common_item_design.h"
#include "engine/design/population_input.h"
#include "engine/design/random_groups.h"
#include "results/action_helpers.h"
#include "results/job.h"
#include "results/plan_view.h"

namespace varrow {

namespace {

// The plan counts replications over its whole sweep in 64 bits; the bar counts in steps.
constexpr std::int64_t kProgressSteps = 1000;

// What the plan job passes from its worker to the finishing lambda: the bootstrap result and the
// analytic one.
struct Plan {
  PlanResult result;
  AnalyticPlanResult analytic;
};

// A design kept in one allocation with the population it refers to.
template <typename PopulationType, typename DesignType>
struct Owned {
  // population is declared before design, so it is built first and design binds to the member, not
  // to the moved-from argument; swapping the members would bind design to a population not yet
  // built.
  explicit Owned(PopulationType&& p) : population(std::move(p)), design(population) {}
  PopulationType population;
  DesignType design;
};

template <typename DesignType, typename PopulationType>
PlanDesign ownDesign(PopulationType population) {
  auto owned = std::make_shared<Owned<PopulationType, DesignType>>(std::move(population));
  // Aliasing constructor: the pointer aims at design but shares ownership of the whole Owned
  // block, so the population lives as long as any copy of the PlanDesign.
  return PlanDesign(owned, &owned->design);
}

}  // namespace

Job* readPlanPopulation(const QString& inputPath, const RunParameters& run, QWidget* parent,
                        std::function<void(Population&&)> ready) {
  JobSpec spec;
  spec.objectName = QStringLiteral("populationProgress");
  spec.label = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Reading the population file..."));
  // The path is encoded for the file system and captured by value together with the columns, so
  // the work keeps nothing of the caller's.
  auto work = [path = QFile::encodeName(inputPath).toStdString(), columns = run.columns](JobControl& control,
                                                                                          Population& population) {
    PopulationInput input;
    // A read that returns 0 counts as bad input with an empty message; the warning in done names
    // the file instead.
    if (readPopulationFile(path, columns, input) == 0) return Outcome::failure(Status::badInput, std::string());
    Outcome outcome = preparePopulation(input, true, population);
    // The read itself cannot stop half-way; a Cancel meanwhile still means no plan.
    if (outcome.ok() && control.stopRequested()) return Outcome::failure(Status::cancelled, std::string());
    return outcome;
  };
  auto done = [inputPath, parent, ready = std::move(ready)](const Outcome& outcome, Population&& population) {
    if (outcome.ok()) {
      ready(std::move(population));
    } else if (outcome.status != Status::cancelled) {
      QMessageBox::warning(parent, parent->window()->windowTitle(),
                           trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Could not read %1."))
                               .arg(QDir::toNativeSeparators(inputPath)));
    }
  };
  return startJob<Population>(parent, std::move(spec), std::move(work), std::move(done));
}

PlanDesign randomGroupsPlanDesign(Population population) {
  return ownDesign<RandomGroupsDesign>(std::move(population));
}

Job* readPlanCommonItem(const RunParameters& run, QWidget* parent, std::function<void(PlanDesign)> ready) {
  JobSpec spec;
  spec.objectName = QStringLiteral("populationProgress");
  spec.label = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Reading the group files..."));
  auto work = [settings = run.commonItem](JobControl& control, PlanDesign& design) {
    CommonItemPopulation population;
    Outcome outcome = prepareCommonItem(settings, true, population);
    if (!outcome.ok()) return outcome;
    design = ownDesign<CommonItemDesign>(std::move(population));
    if (control.stopRequested()) return Outcome::failure(Status::cancelled, std::string());
    return outcome;
  };
  auto done = [parent, ready = std::move(ready)](const Outcome& outcome, PlanDesign&& design) {
    if (outcome.ok()) {
      ready(std::move(design));
    } else if (outcome.status != Status::cancelled) {
      QMessageBox::warning(parent, parent->window()->windowTitle(), QString::fromStdString(outcome.message));
    }
  };
  return startJob<PlanDesign>(parent, std::move(spec), std::move(work), std::move(done));
}

Job* startPlan(Population population, PlanSettings settings, QWidget* parent,
               std::function<void(const Outcome&, PlanView*)> done) {
  return startPlan(randomGroupsPlanDesign(std::move(population)), std::move(settings), parent, std::move(done));
}

Job* startPlan(PlanDesign design, PlanSettings settings, QWidget* parent,
               std::function<void(const Outcome&, PlanView*)> done) {
  JobSpec spec;
  spec.objectName = QStringLiteral("planProgress");
  spec.label = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Planning the sample size..."));
  spec.maximum = int(kProgressSteps);
  spec.minimumDurationMs = 0;
  spec.outOfMemoryMessage = "Not enough memory for the plan.";
  // Worked out here, because the work lambda below takes design by move.
  const PlanSizeNames names = design->designBit() == kCommonItem ? PlanSizeNames::groups : PlanSizeNames::forms;
  auto work = [design = std::move(design), settings](JobControl& control, Plan& plan) {
    PlanSettings observed = settings;
    observed.progress = [&control](std::int64_t done, std::int64_t total) {
      // Example: 2500 done of 10000 gives step 250 of 1000, and the product is formed in 64 bits.
      // With a total of 0 or less there is nothing to scale, so only the stop request is passed
      // on.
      if (total <= 0) return !control.stopRequested();
      return control.progress(int(done * kProgressSteps / total), int(kProgressSteps));
    };
    // The first answer beside the bootstrap's; a formula that cannot be had leaves it out.
    if (!runAnalyticPlan(*design, settings, plan.analytic).ok()) plan.analytic = AnalyticPlanResult{};
    // observed carries the progress hook, while the analytic plan above gets settings without it.
    return runPlan(*design, observed, plan.result);
  };
  auto finished = [settings, names, done = std::move(done)](const Outcome& outcome, Plan&& plan) {
    // The view takes the settings captured when the job began, so later changes in the dialog do
    // not reach it.
    done(outcome,
         outcome.ok() ? new PlanView(std::move(plan.result), settings, std::move(plan.analytic), names) : nullptr);
  };
  return startJob<Plan>(parent, std::move(spec), std::move(work), std::move(finished));
}

}  // namespace varrow
