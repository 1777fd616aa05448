#pragma once
// The progress dialog of a job (results/job.h): modal to its window, with a Cancel button.

#include <QElapsedTimer>
#include <QPointer>
#include <cstdint>

#include "engine/study/run_driver.h"

class QProgressBar;
class QProgressDialog;
class QWidget;

namespace varrow {

struct JobSpec;

// Shows a progress dialog over parent's window once the work looks like lasting longer than the
// JobSpec's minimum duration (at once for 0), and turns its Cancel button into the work's stop
// request. Create it after any busy cursor and let it go before: while the dialog is up it puts
// the arrow back, so Cancel looks clickable.
class JobProgress {
 public:
  JobProgress(QWidget* parent, const JobSpec& spec);
  ~JobProgress();
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // The callback for RunObserver::progress: see update.
  ProgressCallback callback();

  // Moves the bar to done at most kUpdatesPerSecond times a second, and always for the last
  // step. Returns false once the user cancelled. Never handles events itself, so it is safe in
  // any slot.
  bool update(std::int32_t done, std::int32_t total);

  bool wasCancelled() const;
  // Whether the dialog is on the screen (it shows itself once the work looks long).
  bool isShowing() const;
  QProgressDialog* dialog() const;

  static constexpr int kUpdatesPerSecond = 25;

 private:
  QPointer<QProgressDialog> dialog_;
  QProgressBar* bar_ = nullptr;
  QElapsedTimer sinceUpdate_;
  bool arrowCursor_ = false;
};

}  // namespace varrow
