#pragma once
// Runs a study from the form on a worker thread while the window thread shows its progress.

#include <string>

#include "engine/outcome.h"
#include "engine/run_driver.h"

class QWidget;

namespace varrow {

// Starts the study on a worker thread and returns when it has ended, the window thread handling
// events meanwhile: the progress dialog (see RunProgress) over parent once the run looks long,
// and its Cancel button, which stops the run at its next replication. Until that dialog is up,
// clicks and keys wait, as they would for a window that is busy, so the form cannot start a
// second run. results receives what a successful run computed.
Outcome runStudyWithProgress(QWidget* parent, const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath, RunResults& results);

}  // namespace varrow
