#include "setup/study_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "setup/form_progress.h"

namespace varrow {

Outcome runStudyWithProgress(QWidget* parent, const RunParameters& parameters, const std::string& inputPath,
                             const std::string& outputPath, RunResults& results) {
  std::atomic<std::int32_t> done{0};
  std::atomic<bool> stop{false};
  const RunObserver observer{[&done, &stop](std::int32_t replications, std::int32_t) {
                               done.store(replications, std::memory_order_relaxed);
                               return !stop.load(std::memory_order_relaxed);
                             },
                             &results};

  RunProgress progress(parent, parameters.replications);
  const auto show = [&] {
    if (!progress.update(done.load(std::memory_order_relaxed), parameters.replications)) stop = true;
  };
  QTimer ticks;
  ticks.setInterval(1000 / RunProgress::kUpdatesPerSecond);
  QObject::connect(&ticks, &QTimer::timeout, show);

  QFutureWatcher<Outcome> watcher;
  watcher.setFuture(QtConcurrent::run([&] { return runStudy(parameters, inputPath, outputPath, observer); }));
  ticks.start();
  while (!watcher.isFinished()) {
    // Input waits while no dialog stands between the user and the form; once the modal dialog
    // is up, it alone takes input.
    const auto input = progress.isShowing() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(input | QEventLoop::WaitForMoreEvents);
  }
  ticks.stop();
  Outcome outcome = watcher.result();
  if (outcome.ok()) show();
  return outcome;
}

}  // namespace varrow
