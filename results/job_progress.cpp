#include "results/job_progress.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <algorithm>

#include "results/job.h"

namespace varrow {

JobProgress::JobProgress(QWidget* parent, const JobSpec& spec) : dialog_(new QProgressDialog(parent)) {
  dialog_->setObjectName(spec.objectName);
  if (!spec.title.isEmpty()) dialog_->setWindowTitle(spec.title);
  dialog_->setLabelText(spec.label);
  bar_ = new QProgressBar(dialog_);
  if (!spec.barFormat.isEmpty()) bar_->setFormat(spec.barFormat);
  dialog_->setBar(bar_);
  if (spec.minimumWidth > 0) dialog_->setMinimumWidth(spec.minimumWidth);
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setMinimumDuration(spec.minimumDurationMs);
  // The bar stays full at the end until this object goes; the job decides what follows.
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  dialog_->setRange(0, std::max(spec.maximum, 1));
  // Starts the dialog's clock; it shows itself once the work's expected length passes the minimum.
  dialog_->setValue(0);
  if (spec.minimumDurationMs <= 0) {
    dialog_->show();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    arrowCursor_ = true;
  }
}

JobProgress::~JobProgress() {
  if (arrowCursor_) QApplication::restoreOverrideCursor();
  delete dialog_;
}

ProgressCallback JobProgress::callback() {
  return [this](std::int32_t done, std::int32_t total) { return update(done, total); };
}

bool JobProgress::update(std::int32_t done, std::int32_t total) {
  if (dialog_ == nullptr) return false;
  if (done < total && sinceUpdate_.isValid() && sinceUpdate_.elapsed() < 1000 / kUpdatesPerSecond) {
    return !dialog_->wasCanceled();
  }
  sinceUpdate_.restart();
  if (dialog_->maximum() != total) dialog_->setMaximum(total);
  // A modal dialog on the screen handles pending events inside its setValue; the bar alone
  // does not, so nothing can run inside this call.
  if (dialog_->isVisible()) {
    bar_->setValue(done);
  } else {
    dialog_->setValue(done);
  }
  if (dialog_->isVisible() && !arrowCursor_) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    arrowCursor_ = true;
  }
  return !dialog_->wasCanceled();
}

bool JobProgress::wasCancelled() const { return dialog_ == nullptr || dialog_->wasCanceled(); }

QProgressDialog* JobProgress::dialog() const { return dialog_; }

bool JobProgress::isShowing() const { return dialog_ != nullptr && dialog_->isVisible(); }

}  // namespace varrow
