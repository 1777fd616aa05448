#pragma once
// Runs a study from the form as a job (results/job.h): on a worker thread, with the form's
// progress dialog (see RunProgress) and its Cancel.

#include <functional>
#include <string>

#include "engine/outcome.h"
#include "engine/study/run_driver.h"

class QWidget;

namespace varrow {

class Job;

// Starts the study and returns at once. The form takes no input until done is called on the
// window thread with the run's outcome and, when it is ok, what the run computed: meanwhile the
// progress dialog appears over it once the run looks long, and its Cancel stops the run at its
// next replication (Status::cancelled). The job belongs to form; deleting the form stops the run.
Job* startStudy(QWidget* form, const RunParameters& parameters, const std::string& inputPath,
                const std::string& outputPath, std::function<void(const Outcome&, RunResults&&)> done);

}  // namespace varrow
