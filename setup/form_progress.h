#pragma once
// The progress of a run started from the form: a modal dialog with a Cancel button.

#include <QElapsedTimer>
#include <cstdint>

#include "engine/run_driver.h"

class QProgressDialog;
class QWidget;

namespace varrow {

// Shows a modal progress dialog "progressDialog" over parent once a run of the given number of
// replications looks like lasting more than about half a second, and turns its Cancel button
// into the run's stop request. Create it after any busy cursor and let it go before: while the
// dialog is up it puts the arrow back, so Cancel looks clickable.
class RunProgress {
 public:
  RunProgress(QWidget* parent, std::int32_t replications);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // The callback for RunObserver::progress: see update.
  ProgressCallback callback();

  // Moves the bar to done at most kUpdatesPerSecond times a second, and always for the last
  // replication. Returns false once the user cancelled.
  bool update(std::int32_t done, std::int32_t total);

  bool wasCancelled() const;
  // Whether the dialog is on the screen (it shows itself once the run looks long).
  bool isShowing() const;

  static constexpr int kUpdatesPerSecond = 25;
  static constexpr int kMinimumDurationMs = 500;

 private:
  QProgressDialog* dialog;
  QElapsedTimer sinceUpdate;
  bool arrowCursor = false;
};

}  // namespace varrow
