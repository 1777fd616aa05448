#pragma once
// The progress of a run started from the form: a modal dialog with a Cancel button.

#include <cstdint>

#include "results/job.h"
#include "results/job_progress.h"

class QWidget;

namespace varrow {

// The form's dialog "progressDialog": the form's title, "Running N replications...", and a bar
// that counts the replications ("2537 of 200000 (1%)"), shown once the run looks like lasting
// more than about half a second.
JobSpec runJobSpec(QWidget* form, std::int32_t replications);

// The form's dialog on its own, as a job of the form shows it.
class RunProgress : public JobProgress {
 public:
  RunProgress(QWidget* parent, std::int32_t replications) : JobProgress(parent, runJobSpec(parent, replications)) {}

  static constexpr int kMinimumDurationMs = 500;
};

}  // namespace varrow
