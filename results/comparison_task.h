#pragma once
// A comparison run as a job (results/job.h): a worker reads the population and equates the
// candidates while a progress dialog follows the replications; its Cancel stops the worker at the
// next block of replications.

#include <functional>
#include <string>

#include "engine/output/comparison_report.h"
#include "results/compare_dialog.h"

class QWidget;

namespace varrow {

class ComparisonView;
class Job;

// run gives the input's columns and the scale; request the candidates, criterion, replications
// and seed. The job belongs to parent, over whose window the progress dialog "compareProgress"
// and any failure message are shown. On success ready receives a new "Comparison" page, not yet
// parented; after a cancel nothing happens.
Job* startComparison(const std::string& inputPath, const RunParameters& run, const CompareRequest& request,
                     QWidget* parent, std::function<void(ComparisonView*)> ready);

}  // namespace varrow
