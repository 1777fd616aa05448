#include "results/comparison_task.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <new>

#include "results/action_helpers.h"
#include "results/comparison_view.h"

namespace varrow {

ComparisonTask::ComparisonTask(const std::string& inputPath, const RunParameters& run, const CompareRequest& request,
                               QWidget* parent)
    : QObject(parent), window_(parent), request_(request) {
  header_.inputPath = inputPath;
  header_.parameters = run;
  header_.parameters.replications = request.replications;
  header_.parameters.seed = request.seed;
  header_.parameters.generator = request.generator;
  connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, &ComparisonTask::workerDone);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &ComparisonTask::showProgress);
}

ComparisonTask::~ComparisonTask() {
  // The worker writes into this object; it must be gone first.
  cancelled_ = true;
  watcher_.waitForFinished();
}

void ComparisonTask::start() {
  progress_ = new QProgressDialog(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Comparing methods on the same draws...")),
                                  trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Cancel")), 0, request_.replications,
                                  window_);
  progress_->setObjectName(QStringLiteral("compareProgress"));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setMinimumDuration(500);
  progress_->setAutoReset(false);
  progress_->setAutoClose(false);
  connect(progress_, &QProgressDialog::canceled, this, &ComparisonTask::cancel);

  // The worker sees only copies and this task's atomics and result, never a widget.
  watcher_.setFuture(QtConcurrent::run([this] {
    try {
      Population population;
      Outcome outcome = loadComparisonPopulation(header_.inputPath, header_.parameters, population);
      if (!outcome.ok()) return outcome;
      header_.xTotal = population.xTotal;
      header_.yTotal = population.yTotal;
      ComparisonSettings settings;
      settings.replications = request_.replications;
      settings.seed = request_.seed;
      settings.scale = header_.parameters.scale;
      settings.criterion = request_.criterion;
      settings.generator = request_.generator;
      settings.progress = [this](std::int32_t done, std::int32_t) {
        done_ = done;
        return !cancelled_;
      };
      return runComparison(population, request_.candidates, settings, result_);
    } catch (const std::bad_alloc&) {
      return Outcome::failure(Status::outOfMemory, "Error when allocating space for simulated data.");
    }
  }));
  timer_.start();
  showProgress();
}

void ComparisonTask::cancel() { cancelled_ = true; }

void ComparisonTask::showProgress() {
  if (progress_ != nullptr && !cancelled_) progress_->setValue(done_);
}

void ComparisonTask::workerDone() {
  timer_.stop();
  delete progress_;
  progress_ = nullptr;
  const Outcome outcome = watcher_.result();
  if (outcome.ok()) {
    emit finished(new ComparisonView(std::move(result_), header_));
  } else if (outcome.status != Status::cancelled) {
    QMessageBox::warning(window_, window_->window()->windowTitle(), QString::fromStdString(outcome.message));
  }
  deleteLater();
}

}  // namespace varrow
