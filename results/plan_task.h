#pragma once
// The jobs (results/job.h) behind "Plan sample size...": reading the run's population file, and
// the plan itself.

#include <QString>
#include <functional>
#include <memory>

#include "engine/outcome.h"
#include "engine/design/design.h"
#include "engine/design/population.h"
#include "engine/study/run_parameters.h"
#include "engine/study/sample_size_plan.h"

class QWidget;

namespace varrow {

class Job;
class PlanView;

// Reads and prepares the population at inputPath with run's columns off the window thread, with
// the dialog "populationProgress" should that take long. ready receives the population; when the
// file cannot be used, a warning "Could not read <path>." over parent's window says so instead.
Job* readPlanPopulation(const QString& inputPath, const RunParameters& run, QWidget* parent,
                        std::function<void(Population&&)> ready);

// A design that owns the population it draws from, so the dialog and the worker may share it.
using PlanDesign = std::shared_ptr<const Design>;

// The random-groups design of population.
PlanDesign randomGroupsPlanDesign(Population population);

// Reads and prepares a common-item run's two group files as readPlanPopulation does the
// population file; when they cannot be used, a warning over parent's window gives the reason.
Job* readPlanCommonItem(const RunParameters& run, QWidget* parent, std::function<void(PlanDesign)> ready);

// Runs one plan with the dialog "planProgress", shown at once; its Cancel stops the plan at the
// next block of replications. done receives the outcome and, when it is ok, a new "Sample size"
// page, not yet parented (otherwise nullptr), with the plan from the analytic standard errors,
// made first on the same worker, beside it.
Job* startPlan(PlanDesign design, PlanSettings settings, QWidget* parent,
               std::function<void(const Outcome&, PlanView*)> done);
// The same under the random-groups design.
Job* startPlan(Population population, PlanSettings settings, QWidget* parent,
               std::function<void(const Outcome&, PlanView*)> done);

}  // namespace varrow
