#pragma once
// The jobs (results/job.h) behind "Plan sample size...": reading the run's population file, and
// the plan itself.

#include <QString>
#include <functional>

#include "engine/outcome.h"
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

// Runs one plan with the dialog "planProgress", shown at once; its Cancel stops the plan at the
// next block of replications. done receives the outcome and, when it is ok, a new "Sample size"
// page, not yet parented (otherwise nullptr), with the plan from the analytic standard errors,
// made first on the same worker, beside it.
Job* startPlan(Population population, PlanSettings settings, QWidget* parent,
               std::function<void(const Outcome&, PlanView*)> done);

}  // namespace varrow
