#include "setup/form_progress.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <algorithm>

namespace varrow {

RunProgress::RunProgress(QWidget* parent, std::int32_t replications) : dialog(new QProgressDialog(parent)) {
  dialog->setObjectName(QStringLiteral("progressDialog"));
  if (parent != nullptr) dialog->setWindowTitle(parent->windowTitle());
  dialog->setLabelText(QStringLiteral("Running %1 replications...").arg(replications));
  // Counts rather than a bare percentage, which sits at 0% for the first minutes of a long run.
  auto* bar = new QProgressBar(dialog);
  bar->setFormat(QStringLiteral("%v of %m (%p%)"));
  dialog->setBar(bar);
  dialog->setMinimumWidth(360);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setMinimumDuration(kMinimumDurationMs);
  // The bar stays full at the end until this object goes; the caller decides what follows.
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setRange(0, std::max<std::int32_t>(replications, 1));
  // Starts the dialog's clock; it shows itself once the run's expected length passes the minimum.
  dialog->setValue(0);
}

RunProgress::~RunProgress() {
  if (arrowCursor) QApplication::restoreOverrideCursor();
  delete dialog;
}

ProgressCallback RunProgress::callback() {
  return [this](std::int32_t done, std::int32_t total) { return update(done, total); };
}

bool RunProgress::update(std::int32_t done, std::int32_t total) {
  if (done < total && sinceUpdate.isValid() && sinceUpdate.elapsed() < 1000 / kUpdatesPerSecond) {
    return !dialog->wasCanceled();
  }
  sinceUpdate.restart();
  if (dialog->maximum() != total) dialog->setMaximum(total);
  dialog->setValue(done);
  if (dialog->isVisible() && !arrowCursor) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    arrowCursor = true;
  }
  return !dialog->wasCanceled();
}

bool RunProgress::wasCancelled() const { return dialog->wasCanceled(); }

bool RunProgress::isShowing() const { return dialog->isVisible(); }

}  // namespace varrow
