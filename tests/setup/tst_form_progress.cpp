// The progress dialog of a run started from the form: it reaches the total, stays away for short
// runs, and its Cancel button stops the run.

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "setup/form_progress.h"

using namespace varrow;

class TestFormProgress : public QObject {
  Q_OBJECT

 private slots:
  void barReachesTheTotal() {
    QWidget form;
    RunProgress progress(&form, 5000);
    auto* dialog = form.findChild<QProgressDialog*>(QStringLiteral("progressDialog"));
    QVERIFY(dialog != nullptr);
    QSignalSpy moves(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged);
    const ProgressCallback callback = progress.callback();
    for (int done = 1; done <= 5000; ++done) QVERIFY(callback(done, 5000));
    QCOMPARE(dialog->maximum(), 5000);
    QCOMPARE(dialog->value(), 5000);
    QVERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(0).toInt(), 5000);
    for (qsizetype i = 1; i < moves.size(); ++i) QVERIFY(moves[i].at(0).toInt() > moves[i - 1].at(0).toInt());
  }

  void quickRunShowsNoDialog() {
    QWidget form;
    RunProgress progress(&form, 100);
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
    while (!dialog->isVisible() && done < 100000) {
      QTest::qSleep(5);
      QVERIFY(progress.update(++done, 100000));
    }
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::BitmapCursor,
             Qt::ArrowCursor);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    cancel->click();
    QVERIFY(progress.wasCancelled());
    QVERIFY(!progress.update(done + 1, 100000));
  }

  void arrowCursorGoesWithTheProgress() {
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
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
};

QTEST_MAIN(TestFormProgress)
#include "tst_form_progress.moc"
