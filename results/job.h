#pragma once
// Work off the window thread, the one way the windows run it: a study, a comparison, a plan or the
// reading of a population file. The work runs on QtConcurrent's pool with a QPromise; its progress
// and the window's Cancel travel through the promise's future, which a QFutureWatcher turns into
// signals on the window thread, where the job moves its progress dialog and finally hands the
// work's outcome and result to the caller.
//
// Every job behaves the same towards the user. The window the job belongs to takes no clicks or
// keys while it runs, under a busy cursor, until its progress dialog appears; the dialog is modal
// to that window (other windows stay usable), puts the arrow back, and its Cancel asks the work
// to stop.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/outcome.h"
#include "engine/study/run_driver.h"

template <typename T>
class QFutureWatcher;
template <typename T>
class QPromise;
class QWidget;

namespace varrow {

class JobProgress;

// What a job's progress dialog says, when it appears, and the message for memory running out.
struct JobSpec {
  QString objectName;  // of the QProgressDialog
  QString label;
  QString title;      // empty: the toolkit's default
  QString barFormat;  // empty: the bar's default, the percentage
  int minimumWidth = 0;
  // The dialog appears once the work looks like lasting longer than this; 0 shows it at once.
  int minimumDurationMs = 500;
  int maximum = 1;  // the bar's range until the work reports its own total
  std::string outOfMemoryMessage = kSimulatedDataError;
};

// The work's side of a job, handed to the work on its worker thread. Not to be kept beyond it.
class JobControl {
 public:
  explicit JobControl(QPromise<void>& promise) : promise_(promise) {}

  // Reports done of total (0 <= done <= total). Cheap enough for every replication: the window
  // hears at most 25 values a second, and always the last one. Returns false once the user (or
  // the job's end) asked the work to stop; the work then returns soon with Status::cancelled.
  bool progress(int done, int total);
  bool stopRequested() const;

 private:
  QPromise<void>& promise_;
  int total_ = -1;
};

// One run of work, owned by the widget given at construction (whose window it belongs to).
// Create it with startJob below. Deleting it (with its window, say) asks the work to stop,
// waits for it to end and delivers nothing.
class Job : public QObject {
  Q_OBJECT

 public:
  // Runs on the worker thread. May throw: std::bad_alloc becomes Status::outOfMemory with the
  // JobSpec's out-of-memory message, any other exception Status::methodFailed with its text.
  using Work = std::function<Outcome(JobControl&)>;
  // Runs on the window thread exactly once, after the dialog has gone and the window takes
  // input again: with the work's outcome, or with Status::cancelled when the work never ran.
  using Done = std::function<void(const Outcome&)>;

  Job(QWidget* owner, JobSpec spec, Work work, Done done);
  ~Job() override;

  // Starts the work and the dialog's clock. Once only.
  void start();
  // Asks the work to stop, as the dialog's Cancel does; it still ends through Done.
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showProgress(int value);
  void finish();
  static Outcome runGuarded(const Work& work, JobControl& control, const std::string& outOfMemoryMessage);

  QPointer<QWidget> owner_;
  JobSpec spec_;
  Work work_;
  Done done_;
  std::unique_ptr<QFutureWatcher<void>> watcher_;
  std::unique_ptr<JobProgress> progress_;
  std::optional<Outcome> outcome_;  // written by the worker, read once the future has finished
  bool busyCursor_ = false;
  bool finished_ = false;
};

// Starts work computing a Result on a worker thread as a job owned by owner, and calls done on
// the window thread with the outcome and the result (as the work left it: meaningful when the
// outcome is ok). Returns the started job; it deletes itself after done.
template <typename Result>
Job* startJob(QWidget* owner, JobSpec spec, std::function<Outcome(JobControl&, Result&)> work,
              std::function<void(const Outcome&, Result&&)> done) {
  auto result = std::make_shared<Result>();
  auto* job = new Job(
      owner, std::move(spec), [work = std::move(work), result](JobControl& control) { return work(control, *result); },
      [done = std::move(done), result](const Outcome& outcome) { done(outcome, std::move(*result)); });
  job->start();
  return job;
}

}  // namespace varrow
