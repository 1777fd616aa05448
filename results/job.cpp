#include "results/job.h"

#include <QApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QPromise>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <new>

#include "results/job_progress.h"

namespace varrow {

namespace {

// What a busy window would keep waiting; the rest (paint, resize, close) it still handles.
bool isUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool JobControl::progress(int done, int total) {
  if (total != total_) {
    total_ = total;
    promise_.setProgressRange(0, total);
  }
  promise_.setProgressValue(done);
  return !promise_.isCanceled();
}

bool JobControl::stopRequested() const { return promise_.isCanceled(); }

Job::Job(QWidget* owner, JobSpec spec, Work work, Done done)
    : QObject(owner), owner_(owner), spec_(std::move(spec)), work_(std::move(work)), done_(std::move(done)),
      watcher_(std::make_unique<QFutureWatcher<void>>()) {
  connect(watcher_.get(), &QFutureWatcher<void>::progressValueChanged, this, &Job::showProgress);
  connect(watcher_.get(), &QFutureWatcher<void>::finished, this, &Job::finish);
}

Job::~Job() {
  // The worker writes into this object and calls its work: both must be done with first.
  watcher_->disconnect(this);
  watcher_->cancel();
  watcher_->waitForFinished();
  if (!finished_) {
    qApp->removeEventFilter(this);
    progress_.reset();
    if (busyCursor_) QApplication::restoreOverrideCursor();
  }
}

void Job::start() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  busyCursor_ = true;
  qApp->installEventFilter(this);
  progress_ = std::make_unique<JobProgress>(owner_, spec_);
  connect(progress_->dialog(), &QProgressDialog::canceled, this, &Job::cancel);
  watcher_->setFuture(QtConcurrent::run([this](QPromise<void>& promise) {
    JobControl control(promise);
    outcome_ = runGuarded(work_, control, spec_.outOfMemoryMessage);
  }));
}

void Job::cancel() { watcher_->cancel(); }

Outcome Job::runGuarded(const Work& work, JobControl& control, const std::string& outOfMemoryMessage) {
  try {
    return work(control);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, outOfMemoryMessage);
  } catch (const std::exception& error) {
    return Outcome::failure(Status::methodFailed, std::string("Stopped by an unexpected error: ") + error.what());
  } catch (...) {
    return Outcome::failure(Status::methodFailed, "Stopped by an unexpected error.");
  }
}

bool Job::eventFilter(QObject* watched, QEvent* event) {
  if (!isUserInput(*event) || !watched->isWidgetType() || owner_ == nullptr) return false;
  // Input to the window waits for the job; the dialog (a window of its own) takes it.
  if (static_cast<QWidget*>(watched)->window() != owner_->window()) return false;
  // Claimed, so that the window's shortcuts do not fire either.
  if (event->type() == QEvent::ShortcutOverride) event->accept();
  return true;
}

void Job::showProgress(int value) {
  // The dialog's cancel() slot only raises its flag; the next step finds it.
  if (progress_ && !progress_->update(value, watcher_->progressMaximum())) cancel();
}

void Job::finish() {
  if (finished_) return;
  finished_ = true;
  qApp->removeEventFilter(this);
  progress_.reset();
  QApplication::restoreOverrideCursor();
  busyCursor_ = false;
  // Work that never started (cancelled while it waited for a thread) left no outcome.
  const Outcome outcome = outcome_.value_or(Outcome::failure(Status::cancelled, std::string()));
  if (done_) done_(outcome);
  deleteLater();
}

}  // namespace varrow
