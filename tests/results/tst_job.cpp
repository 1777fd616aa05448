// The one way the windows run work off the window thread (results/job.h): progress reaches the
// dialog in order, Cancel stops the work and ends it as cancelled, exceptions become failures,
// the outcome and result arrive once on the window thread, and the window waits meanwhile.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "results/job.h"

using namespace varrow;

namespace {

// Holds the handler that was in place before initTestCase installed its filter, so that messages
// the filter lets through still reach it.
QtMessageHandler previousHandler = nullptr;

// What done saw, and how often it was called.
struct Delivery {
  // Counts calls of done: the tests expect 1 for every job that finishes or is cancelled, and 0
  // once the owner window has been deleted.
  int calls = 0;
  Outcome outcome;
  std::vector<int> result;
  // Set from QThread::currentThread() inside done, so a test can check that delivery happened on
  // the application's main thread.
  QThread* thread = nullptr;
};

using Work = std::function<Outcome(JobControl&, std::vector<int>&)>;

// Fixes the result type to std::vector<int> and fills the shared Delivery from done; because the
// lambda captures the shared_ptr, the Delivery lives as long as the callback is held.
Job* startVectorJob(QWidget* owner, JobSpec spec, Work work, std::shared_ptr<Delivery> delivery) {
  return startJob<std::vector<int>>(owner, std::move(spec), std::move(work),
                                    [delivery](const Outcome& outcome, std::vector<int>&& result) {
                                      ++delivery->calls;
                                      delivery->outcome = outcome;
                                      delivery->result = std::move(result);
                                      delivery->thread = QThread::currentThread();
                                    });
}

// The object name is how progress() finds the dialog; the minimum duration and maximum pass
// straight into the spec.
JobSpec spec(int minimumDurationMs, int maximum) {
  JobSpec s;
  s.objectName = QStringLiteral("testProgress");
  s.label = QStringLiteral("Working...");
  s.minimumDurationMs = minimumDurationMs;
  s.maximum = maximum;
  return s;
}

// Reports every step up to total, a little apart, and stops when asked.
Outcome countTo(JobControl& control, std::vector<int>& steps, int total, int microseconds) {
  // Steps run from 1 to total, and each is pushed before it is reported. If progress refuses at
  // step 7, steps holds 1 to 7 and the outcome is cancelled.
  for (int done = 1; done <= total; ++done) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    steps.push_back(done);
    if (!control.progress(done, total)) return Outcome::failure(Status::cancelled, "stopped");
  }
  return Outcome::success();
}

}  // namespace

class TestJob : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window;

  // Searches the window's descendants by object name, so it returns null once the dialog has been
  // destroyed.
  QProgressDialog* progress() const { return window->findChild<QProgressDialog*>(QStringLiteral("testProgress")); }
  // The tests treat a window with no Job child as the sign that the job has finished and removed
  // itself.
  bool jobGone() const { return window->findChild<Job*>() == nullptr; }

 private slots:
  void initTestCase() {
    // The offscreen platform warns about every top-level window it shows; nothing to learn there.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      // Drops only messages containing "propagateSizeHints" and hands every other message to the
      // earlier handler.
      if (!text.contains(QLatin1String("propagateSizeHints"))) previousHandler(type, context, text);
    });
  }

  // Runs before each test so that every job gets a fresh owner window, already exposed.
  void init() {
    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Owner"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }

  void cleanup() {
    window.reset();
    // Checks that every job restored the override cursor it set.
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void progressArrivesInOrderAndTheResultOnce() {
    auto delivery = std::make_shared<Delivery>();
    QThread* workThread = nullptr;
    // 3000 steps of 200 µs each sleep for at least 0.6 s, long enough for the bar to move several
    // times; a minimum duration of 0 shows the dialog at once.
    const int total = 3000;
    startVectorJob(window.get(), spec(0, total),
                   [&workThread, total](JobControl& control, std::vector<int>& steps) {
                     workThread = QThread::currentThread();
                     return countTo(control, steps, total, 200);
                   },
                   delivery);
    // Checked right after startJob returns, without waiting: with a zero minimum duration the
    // dialog must already be up and window-modal.
    QProgressDialog* dialog = progress();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QSignalSpy moves(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged);
    QTRY_VERIFY_WITH_TIMEOUT(jobGone(), 60000);

    QCOMPARE(delivery->calls, 1);
    QVERIFY(delivery->outcome.ok());
    QCOMPARE(int(delivery->result.size()), total);
    QCOMPARE(delivery->result.back(), total);
    QCOMPARE(delivery->thread, QApplication::instance()->thread());
    QVERIFY(workThread != nullptr && workThread != QApplication::instance()->thread());
    // Several moves, each forward, the last one at the total, and the dialog gone with the job.
    QVERIFY2(moves.size() >= 3, qPrintable(QString::number(moves.size())));
    // Each value must be strictly greater than the one before, so repeated or backward moves fail.
    for (qsizetype i = 1; i < moves.size(); ++i) QVERIFY(moves[i].at(0).toInt() > moves[i - 1].at(0).toInt());
    QCOMPARE(moves.last().at(0).toInt(), total);
    QVERIFY(progress() == nullptr);
    // Waits a little and counts again, to catch a second delivery that arrives late.
    QTest::qWait(50);
    QCOMPARE(delivery->calls, 1);
  }

  void cancelStopsTheWorkAndEndsAsCancelled() {
    auto delivery = std::make_shared<Delivery>();
    // -1 means the work never saw a cancel. It sits in a shared atomic because the work thread
    // writes it.
    auto stoppedAt = std::make_shared<std::atomic<int>>(-1);
    // A million steps of 100 µs would take about 100 s, so the job is surely still running when
    // Cancel is clicked.
    startVectorJob(window.get(), spec(0, 1000000),
                   [stoppedAt](JobControl& control, std::vector<int>& steps) {
                     Outcome outcome = countTo(control, steps, 1000000, 100);
                     if (outcome.status == Status::cancelled) *stoppedAt = int(steps.size());
                     return outcome;
                   },
                   delivery);
    // Waits until the bar shows a step, so the work has started before Cancel is clicked.
    QTRY_VERIFY(progress() != nullptr && progress()->value() > 0);
    QPushButton* cancel = progress()->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(jobGone(), 10000);
    QCOMPARE(delivery->calls, 1);
    QCOMPARE(delivery->outcome.status, Status::cancelled);
    // A count strictly between 0 and the total shows that the work stopped partway through.
    QVERIFY(*stoppedAt > 0 && *stoppedAt < 1000000);
  }

  // Cancelled while it still waits for a thread: the work never runs, and done still comes once.
  void cancelBeforeTheWorkStarts() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With one pool thread, the second job must queue behind the first, which holds the thread
    // until release is set.
    pool->setMaxThreadCount(1);
    std::atomic<bool> release{false};
    auto first = std::make_shared<Delivery>();
    auto second = std::make_shared<Delivery>();
    std::atomic<bool> secondRan{false};
    // A 10 s minimum duration keeps both dialogs hidden during this test.
    startVectorJob(window.get(), spec(10000, 1),
                   [&release](JobControl&, std::vector<int>&) {
                     while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     return Outcome::success();
                   },
                   first);
    Job* waiting = startVectorJob(window.get(), spec(10000, 1),
                                  [&secondRan](JobControl&, std::vector<int>&) {
                                    secondRan = true;
                                    return Outcome::success();
                                  },
                                  second);
    // Cancels the queued job while the first still holds the only thread; release then frees that
    // thread for it.
    waiting->cancel();
    release = true;
    // Both jobs must be gone, which also means both done callbacks have run.
    QTRY_VERIFY_WITH_TIMEOUT(jobGone(), 10000);
    // Restores the pool size so later tests get their usual thread count.
    pool->setMaxThreadCount(threads);
    QCOMPARE(first->calls, 1);
    QVERIFY(first->outcome.ok());
    QCOMPARE(second->calls, 1);
    QCOMPARE(second->outcome.status, Status::cancelled);
    QVERIFY(!secondRan);
  }

  void exceptionsBecomeFailures_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // kind 0 throws std::bad_alloc, and the spec's outOfMemoryMessage is expected verbatim.
    QTest::newRow("out of memory") << 0 << int(Status::outOfMemory) << "No room for the test.";
    // kind 1 throws std::runtime_error, and its what() text is expected after the fixed prefix.
    QTest::newRow("standard exception") << 1 << int(Status::methodFailed)
                                        << "Stopped by an unexpected error: the test's error";
    // kind 2 throws an int, which is not a standard exception, and only the fixed text is
    // expected.
    QTest::newRow("anything else") << 2 << int(Status::methodFailed) << "Stopped by an unexpected error.";
  }

  void exceptionsBecomeFailures() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    auto delivery = std::make_shared<Delivery>();
    JobSpec s = spec(500, 10);
    s.outOfMemoryMessage = "No room for the test.";
    startVectorJob(window.get(), s,
                   [kind](JobControl& control, std::vector<int>& steps) -> Outcome {
                     steps.push_back(1);
                     // Reports one step before throwing, so the failure comes from work that has
                     // already begun reporting.
                     control.progress(1, 10);
                     if (kind == 0) throw std::bad_alloc();
                     if (kind == 1) throw std::runtime_error("the test's error");
                     throw 42;
                   },
                   delivery);
    QTRY_VERIFY_WITH_TIMEOUT(jobGone(), 10000);
    QCOMPARE(delivery->calls, 1);
    QCOMPARE(int(delivery->outcome.status), status);
    QCOMPARE(QString::fromStdString(delivery->outcome.message), message);
  }

  // Until a dialog stands between them, the window takes no clicks while its job runs, under the
  // busy cursor; afterwards it takes them again.
  void theWindowWaitsForItsJob() {
    auto* layout = new QVBoxLayout(window.get());
    auto* button = new QPushButton(QStringLiteral("Press"), window.get());
    layout->addWidget(button);
    // Gives the new button time to be laid out and shown before clicks are sent to it.
    QTest::qWait(20);
    QSignalSpy clicks(button, &QPushButton::clicked);
    std::atomic<bool> release{false};
    auto delivery = std::make_shared<Delivery>();
    // A 60 s minimum duration keeps the dialog hidden, so any blocking of clicks must come from
    // the window itself.
    startVectorJob(window.get(), spec(60000, 1),
                   [&release](JobControl&, std::vector<int>&) {
                     while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     return Outcome::success();
                   },
                   delivery);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    // Neither the mouse click nor the space key reached the button while the job ran.
    QCOMPARE(clicks.size(), 0);
    QVERIFY(!progress()->isVisible());
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(jobGone(), 10000);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Once the job is gone, the same click gets through.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
  }

  // The window closing under a running job: the work is told to stop, waited for, and nothing is
  // delivered to the window that has gone.
  void deletingTheOwnerStopsTheWorkAndDeliversNothing() {
    auto delivery = std::make_shared<Delivery>();
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    // QPointer becomes null when the Job is destroyed, which lets the test see that deleting the
    // window deleted the job.
    QPointer<Job> job = startVectorJob(window.get(), spec(0, 1000000),
                                       [sawStop](JobControl& control, std::vector<int>& steps) {
                                         Outcome outcome = countTo(control, steps, 1000000, 100);
                                         *sawStop = outcome.status == Status::cancelled;
                                         return outcome;
                                       },
                                       delivery);
    QTRY_VERIFY(progress() != nullptr && progress()->value() > 0);
    QElapsedTimer timer;
    timer.start();
    // Deleting the window deletes the job as its child; that must stop the work and wait for it
    // before reset returns.
    window.reset();
    // Well under the roughly 100 s a full run would take, so the work was stopped, not waited out.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(job.isNull());
    // Read right after reset, so this passes only if the work had finished before the deletion
    // returned.
    QVERIFY(*sawStop);
    QTest::qWait(50);
    QCOMPARE(delivery->calls, 0);
    // Leaves a fresh window in place for cleanup.
    window = std::make_unique<QWidget>();
  }
};

QTEST_MAIN(TestJob)
#include "tst_job.moc"
