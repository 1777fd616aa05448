#pragma once
// A comparison run off the window thread: a worker reads the population and equates the candidates
// while a progress dialog on the window thread follows the replications; its Cancel stops the
// worker at the next block of replications.

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>

#include "engine/comparison_report.h"
#include "results/compare_dialog.h"

class QProgressDialog;
class QWidget;

namespace varrow {

class ComparisonView;

class ComparisonTask : public QObject {
  Q_OBJECT

 public:
  // run gives the input's columns and the scale; request the candidates, criterion, replications
  // and seed. The task belongs to parent, whose window the progress dialog and any failure
  // message are shown over.
  ComparisonTask(const std::string& inputPath, const RunParameters& run, const CompareRequest& request, QWidget* parent);
  ~ComparisonTask() override;

  // Starts the worker; the progress dialog shows when the work takes longer than a moment.
  void start();
  // Asks the worker to stop; it ends with neither a view nor a message.
  void cancel();

 signals:
  // The comparison succeeded: a new "Comparison" page, not yet parented. The task deletes
  // itself after emitting it or after a failure or cancel has been dealt with.
  void finished(ComparisonView* view);

 private:
  void showProgress();
  void workerDone();

  QWidget* window_;
  ComparisonHeader header_;
  CompareRequest request_;
  ComparisonResult result_;  // written by the worker, read once it is done
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int32_t> done_{0};
  QFutureWatcher<Outcome> watcher_;
  QProgressDialog* progress_ = nullptr;
  QTimer timer_;
};

}  // namespace varrow
