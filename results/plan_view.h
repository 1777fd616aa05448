#pragma once
// The "Sample size" tab: a finished sample-size plan as a chart and a table, with buttons that
// save the chart as a PNG image and the plan's curve as CSV; and the job that runs a plan off the
// window thread.

#include <QFutureWatcher>
#include <QObject>
#include <QWidget>
#include <atomic>
#include <memory>

#include "engine/sample_size_plan.h"

class QProgressDialog;

namespace varrow {

// A chart "planChart": per candidate a series "curve" of the largest judged SE against NX on
// logarithmic axes, a horizontal series "target" at the limit, and per candidate that reached the
// target a point series "needed" at (needed NX, limit) and, above it on a leader
// "neededLabel", a point labelled with the candidate and the size. A
// table "planTable" with one row per candidate: method, needed NX and NY, their uncertainty, the SE at
// the answer and the note. Buttons "savePlanImageButton" and "savePlanCsvButton".
class PlanView : public QWidget {
  Q_OBJECT

 public:
  PlanView(PlanResult result, PlanSettings settings, QWidget* parent = nullptr);

  const PlanResult& result() const { return result_; }

  // Write the chart as a PNG, or the plan's CSV (engine/plan_report.h); false, leaving any
  // existing file as it was, when that fails.
  bool saveImage(const QString& path);
  bool saveCsv(const QString& path);

 private slots:
  void saveImageClicked();
  void saveCsvClicked();

 private:

  PlanResult result_;
  PlanSettings settings_;
  QWidget* chartBlock_ = nullptr;
};

// Runs one plan on a worker thread. A progress dialog shows how far it is; its Cancel stops the
// plan at the next block of replications. Deleting the job stops the plan and waits for it.
class PlanJob : public QObject {
  Q_OBJECT

 public:
  PlanJob(Population population, PlanSettings settings, QWidget* window);
  ~PlanJob() override;

  void start();

 signals:
  // Exactly one of these, on the window thread, when the plan ends.
  void finished(varrow::PlanView* view);
  void failed(const QString& message);
  void cancelled();
  // From the worker; queued to the progress dialog.
  void progressed(qint64 done, qint64 total);

 private:
  struct Outcome;
  void done();

  Population population_;
  PlanSettings settings_;
  QWidget* window_;
  std::atomic<bool> stop_{false};
  QProgressDialog* progress_ = nullptr;
  QFutureWatcher<std::shared_ptr<Outcome>> watcher_;
};

}  // namespace varrow
