/*
 * Wraps runStudy as a job. The worker lambda gets copies of the parameters and paths, and its
 * RunObserver passes each replication count and the total to the job's progress control while also
 * carrying a pointer to the job's results. The job uses the same dialog spec as RunProgress.
 */
#include "setup/study_worker.h"

#include "results/job.h"
#include "setup/form_progress.h"

namespace varrow {

Job* startStudy(QWidget* form, const RunParameters& parameters, const std::string& inputPath,
                const std::string& outputPath, std::function<void(const Outcome&, RunResults&&)> done) {
  // The worker sees only copies, never a widget.
  auto work = [parameters, inputPath, outputPath](JobControl& control, RunResults& results) {
    const RunObserver observer{[&control](std::int32_t replications, std::int32_t total) {
                                 return control.progress(replications, total);
                               },
                               &results};
    return runStudy(parameters, inputPath, outputPath, observer);
  };
  return startJob<RunResults>(form, runJobSpec(form, parameters.replications), std::move(work), std::move(done));
}

}  // namespace varrow
