// The progress dialog of a run started from the form: it reaches the total, stays away for short
// runs, and its Cancel button stops the run without a report or a message; a run that completes
// opens its report with a Plot tab beside it.

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "engine/study/run_driver.h"
#include "results/image_collection.h"
#include "results/job.h"
#include "results/text_edit.h"
#include "setup/form_progress.h"
#include "setup/main_widget.h"

using namespace varrow;

namespace {

// Holds the handler that was installed before, so that messages which are not filtered are passed
// on to it.
QtMessageHandler previousHandler = nullptr;

QList<TextEdit*> resultWindows() {
  QList<TextEdit*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TextEdit*>(widget)) windows << window;
  return windows;
}

// An unreadable file yields a marker instead of empty bytes, so it can never equal a real report
// or an empty one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Watches the modal widgets while a run goes on: the progress dialog is handed
// to onProgress each time the interface gets to handle events; any other modal widget is a
// failure and is closed so the test cannot hang.
class RunWatch {
 public:
  // Polls every 5 ms, so progress values and stray dialogs are seen soon after they appear.
  explicit RunWatch(std::function<void(QProgressDialog*)> onProgress) : onProgress_(std::move(onProgress)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  const QStringList& unexpected() const { return unexpected_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // The progress dialog is the one modal widget a run may show; it goes to the callback and is
    // left open.
    if (auto* dialog = qobject_cast<QProgressDialog*>(modal)) {
      onProgress_(dialog);
      return;
    }
    unexpected_ << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(' ') + modal->windowTitle();
    // A stray modal widget is closed after it is recorded, so the run can go on and the test
    // reports the widget instead of hanging.
    modal->close();
  }

  std::function<void(QProgressDialog*)> onProgress_;
  QTimer timer_;
  QStringList unexpected_;
};

}  // namespace

class TestFormProgress : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The offscreen platform warns about every top-level window it shows; nothing to learn there.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (!text.contains(QLatin1String("propagateSizeHints"))) previousHandler(type, context, text);
    });
  }

  void barReachesTheTotal() {
    QWidget form;
    // Constructing RunProgress puts a dialog named "progressDialog" under the given parent, set up
    // for the total.
    RunProgress progress(&form, 5000);
    auto* dialog = form.findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
    QVERIFY(dialog != nullptr);
    QSignalSpy moves(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged);
    const ProgressCallback callback = progress.callback();
    // The callback returns true while the run should continue.
    for (int done = 1; done <= 5000; ++done) QVERIFY(callback(done, 5000));
    QCOMPARE(dialog->maximum(), 5000);
    QCOMPARE(dialog->value(), 5000);
    QVERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(0).toInt(), 5000);
    // Each recorded value is above the one before, so the bar never repeats a value or steps back.
    for (qsizetype i = 1; i < moves.size(); ++i) QVERIFY(moves[i].at(0).toInt() > moves[i - 1].at(0).toInt());
  }

  void quickRunShowsNoDialog() {
    QWidget form;
    RunProgress progress(&form, 100);
    // A hundred updates in a row finish well before the dialog's delay, so it stays hidden.
    for (int done = 1; done <= 100; ++done) QVERIFY(progress.update(done, 100));
    QVERIFY(!form.findChild<QProgressDialog*>(QStringLiteral("progressDialog"))->isVisible());
  }

  void cancelStopsAtTheNextReplication() {
    QWidget form;
    form.show();
    RunProgress progress(&form, 100000);
    auto* dialog = form.findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
    // A slow run: the dialog appears once half a second has passed.
    int done = 0;
    // Each update sleeps 5 ms, so the half-second delay passes after about 100 updates; the count
    // bound stops the loop if the dialog never shows.
    while (!dialog->isVisible() && done < 100000) {
      QTest::qSleep(5);
      QVERIFY(progress.update(++done, 100000));
    }
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    // BitmapCursor stands in when no override cursor is set, so the check fails unless an arrow
    // cursor is really in force.
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::BitmapCursor,
             Qt::ArrowCursor);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    cancel->click();
    QVERIFY(progress.wasCancelled());
    // After Cancel, the next update returns false, which tells the run to stop at that
    // replication.
    QVERIFY(!progress.update(done + 1, 100000));
  }

  void arrowCursorGoesWithTheProgress() {
    // A wait cursor is pushed first, so the test can see the arrow placed over it and then the
    // wait cursor coming back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
      QWidget form;
      form.show();
      RunProgress progress(&form, 1000);
      auto* dialog = form.findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
      for (int done = 1; !dialog->isVisible() && done < 1000; ++done) {
        QTest::qSleep(5);
        progress.update(done, 1000);
      }
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    }
    // Destroying RunProgress removes only its own arrow; the wait cursor pushed beforehand is in
    // force again, and restoring it leaves none.
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // The form, filled for a postsmoothing run on the example forms; every test starts afresh.
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    form = std::make_unique<mainWidget>(nullptr, nullptr);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    edit("seedEdit")->setText(QStringLiteral("20261216"));
    edit("parameterEdit")->setText(QStringLiteral("0.2"));
    edit("scaleEdits0")->setText(QStringLiteral("1"));
    edit("scaleEdits1")->setText(QStringLiteral("36"));
    edit("scaleEdits2")->setText(QStringLiteral("1"));
    edit("inputFileEdit")->setText(QStringLiteral(VARROW_EXAMPLES "/forms40.txt"));
    edit("outputFileEdit")->setText(dir->filePath(QStringLiteral("report.txt")));
    // The three column boxes take the values 2, 3 and 4, which match p.columns in the direct run
    // the cancel test compares against.
    form->findChild<QSpinBox*>(QStringLiteral("columnBoxes0"))->setValue(2);
    form->findChild<QSpinBox*>(QStringLiteral("columnBoxes1"))->setValue(3);
    form->findChild<QSpinBox*>(QStringLiteral("columnBoxes2"))->setValue(4);
    form->findChild<QRadioButton*>(QStringLiteral("methodButtons0"))->setChecked(true);
  }

  void cleanup() {
    // The form is destroyed first; result windows are top-level widgets and must be deleted
    // separately.
    form.reset();
    qDeleteAll(resultWindows());
    dir.reset();
  }

  void longRunFromTheFormShowsProgressUpToTheTotal() {
    // Long enough for the dialog to be worth showing on any machine we run on.
    const int replications = 100000;
    replicationsBox()->setValue(replications);
    int highest = 0;
    QProgressDialog* seen = nullptr;
    // The first poll connects to the bar's valueChanged, so values reached between polls still
    // count toward the highest.
    RunWatch watch([&](QProgressDialog* dialog) {
      if (seen == nullptr) {
        seen = dialog;
        QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                         [&highest](int value) { highest = std::max(highest, value); });
      }
      highest = std::max(highest, dialog->value());
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    QVERIFY(watch.unexpected().isEmpty());
    QVERIFY2(seen != nullptr, "the progress dialog never showed");
    // The bar must have reached exactly the number of replications.
    QCOMPARE(highest, replications);
    // The progress dialog is deleted along with the run, so a later run builds a fresh one.
    QVERIFY(form->findChild<QProgressDialog*>() == nullptr);  // gone with the run
    QVERIFY(QApplication::overrideCursor() == nullptr);

    const QList<TextEdit*> windows = resultWindows();
    QCOMPARE(windows.size(), 1);
    auto* tabs = windows.front()->findChild<QTabWidget*>(QStringLiteral("tabs"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("report.txt"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Plot"));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(1)->findChild<QChartView*>(QStringLiteral("rawChart")) != nullptr);
    QVERIFY(tabs->widget(1)->findChild<QChartView*>(QStringLiteral("scaleChart")) != nullptr);
  }

  // The run computes on a worker: the window thread keeps handling its events from the first
  // replication on, not only once the dialog is up.
  void windowThreadStaysFreeDuringTheRun() {
    // A run this long lasts past the dialog's delay; the test cancels it after its measurement.
    replicationsBox()->setValue(200000);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    // Each tick records how long it has been since the previous one; a long gap would mean the
    // window thread was blocked.
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (sinceTick.isValid()) longestGap = std::max(longestGap, sinceTick.elapsed());
      sinceTick.restart();
      // Long enough to cover the time before the dialog shows, then stop.
      if (++ticks == 100) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) dialog->cancel();
      }
    });
    tick.start();
    RunWatch watch([](QProgressDialog*) {});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    tick.stop();
    QVERIFY(watch.unexpected().isEmpty());
    QVERIFY2(ticks >= 100, qPrintable(QStringLiteral("only %1 ticks during the run").arg(ticks)));
    // No gap between ticks may reach 250 ms.
    QVERIFY2(longestGap < 250, qPrintable(QStringLiteral("the window thread was held for %1 ms").arg(longestGap)));
    QVERIFY(resultWindows().isEmpty());
  }

  void cancelledRunWritesNothingAndSaysNothing() {
    replicationsBox()->setValue(200000);
    const QString report = dir->filePath(QStringLiteral("report.txt"));
    {
      QFile old(report);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("the previous report\n");
    }
    int atCancel = -1;
    RunWatch watch([&](QProgressDialog* dialog) {
      // Only the first poll clicks Cancel; later polls during the shutdown do nothing.
      if (atCancel >= 0) return;
      atCancel = dialog->value();
      QPushButton* cancel = dialog->findChild<QPushButton*>();
      QVERIFY(cancel != nullptr);
      QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
      cancel->click();
    });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);

    QVERIFY2(watch.unexpected().isEmpty(), qPrintable(watch.unexpected().join(QStringLiteral(", "))));
    // The cancel happened before the last replication.
    QVERIFY(atCancel >= 0 && atCancel < 200000);
    QCOMPARE(readAll(report), QByteArray("the previous report\n"));
    // The folder holds only the old report, so the cancelled run left no partial or temporary file
    // behind.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
    QVERIFY(resultWindows().isEmpty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Cancelling leaves the form's fields as they were.
    QCOMPARE(replicationsBox()->value(), 200000);
    QCOMPARE(edit("seedEdit")->text(), QStringLiteral("20261216"));

    // The form is ready for the next run.
    replicationsBox()->setValue(20);
    // With 20 replications the dialog's delay is never reached, so any call to this callback fails
    // the test.
    RunWatch quiet([](QProgressDialog*) { QFAIL("a run of 20 replications showed its progress"); });
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
    QVERIFY(quiet.unexpected().isEmpty());
    QCOMPARE(resultWindows().size(), 1);
    // Watching the run changed no byte of its report.
    RunParameters p;
    // These are the same settings the form was given in init, passed straight to the study without
    // a window.
    p.replications = 20;
    p.seed = 20261216;
    p.smoothingParameter = 0.2;
    p.method = kPostSmooth;
    p.columns = {2, 3, 4};
    p.scale = {1.0, 36.0, 1.0};
    const QString unobserved = dir->filePath(QStringLiteral("unobserved.txt"));
    QCOMPARE(runEquatingStudy(p, VARROW_EXAMPLES "/forms40.txt", unobserved.toStdString()), std::string());
    QVERIFY(readAll(report).startsWith("Varrow 2.0\n"));
    // The report written under the watched window equals the direct run's report byte for byte.
    QCOMPARE(readAll(report), readAll(unobserved));
  }

 private:
  // The click only starts the run; it has ended once its job has delivered and gone.
  bool runEnded() const { return form->findChild<Job*>() == nullptr; }
  QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(QString::fromLatin1(name)); }
  QSpinBox* replicationsBox() { return form->findChild<QSpinBox*>(QStringLiteral("replicationsBox")); }

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<mainWidget> form;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  registerImageCollection();
  TestFormProgress test;
  const int status = QTest::qExec(&test, argc, argv);
  unregisterImageCollection();
  return status;
}
#include "tst_form_progress.moc"
