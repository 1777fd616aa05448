#pragma once
// Shared by the result-window tests: a fixture that fails on any modal dialog a test did not
// ask for, answers for the dialogs it did ask for, and small lookups into a TextEdit.

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "engine/study/run_driver.h"
#include "results/image_collection.h"
#include "results/text_edit.h"

namespace varrow::testing {

// Polls for modal widgets while it lives. Each one is handed to the next expected
// answer; a modal widget nobody expected is recorded and rejected so the test cannot hang.
class ModalDialogs {
 public:
  using Answer = std::function<void(QWidget*)>;

  ModalDialogs() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }

  void expect(Answer answer) { answers_.push_back(std::move(answer)); }
  int unanswered() const { return int(answers_.size()); }
  const QStringList& unexpected() const { return unexpected_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || seen(modal)) return;
    // A job's progress asks nothing and shows or not by the machine's speed; tests that want it
    // look for it by name.
    if (qobject_cast<QProgressDialog*>(modal) != nullptr) return;
    seen_.append(modal);
    if (answers_.empty()) {
      unexpected_ << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(modal->metaObject()->className()),
                                                    modal->windowTitle());
      close(modal);
      return;
    }
    // Answered from an event of its own: a timer does not fire again while its handler runs,
    // and an answer may well open the next dialog (an overwrite question, a failure notice).
    QTimer::singleShot(0, modal, [modal, answer = std::move(answers_.front())] { answer(modal); });
    answers_.pop_front();
  }

  // A dialog that opened another one becomes the active modal widget again for a moment while
  // it finishes; it was handled already.
  bool seen(QWidget* modal) const {
    return std::any_of(seen_.begin(), seen_.end(), [modal](const QPointer<QWidget>& w) { return w == modal; });
  }

  static void close(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }

  QTimer timer_;
  std::deque<Answer> answers_;
  QList<QPointer<QWidget>> seen_;
  QStringList unexpected_;
};

// Types path into a file dialog and accepts it.
inline ModalDialogs::Answer chooseFile(const QString& path) {
  return [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QLineEdit* edit = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (edit == nullptr) {
      QTest::qFail("expected a file dialog", __FILE__, __LINE__);
      modal->close();
      return;
    }
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

// Rejects whatever dialog comes, as the user's Cancel would.
inline ModalDialogs::Answer cancelDialog() {
  return [](QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  };
}

// What a message box showed when it was answered with OK.
struct SeenMessage {
  bool seen = false;
  bool hadParent = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool okIsDefault = false;
};

inline ModalDialogs::Answer pressOk(std::shared_ptr<SeenMessage> seen, std::function<void()> whileOpen = {}) {
  return [seen, whileOpen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      QTest::qFail("expected a message box", __FILE__, __LINE__);
      modal->close();
      return;
    }
    seen->seen = true;
    seen->hadParent = box->parentWidget() != nullptr;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    seen->okIsDefault = box->defaultButton() == box->button(QMessageBox::Ok);
    if (whileOpen) whileOpen();
    QTest::keyClick(box, Qt::Key_Return);
  };
}

// A window plus the modal-dialog watch and a scratch directory, fresh for every test function.
struct ResultWindowFixture {
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<ModalDialogs> dialogs;
  std::unique_ptr<TextEdit> window;

  void setUp() {
    dir = std::make_unique<QTemporaryDir>();
    dialogs = std::make_unique<ModalDialogs>();
    window = std::make_unique<TextEdit>(nullptr, nullptr, QString(), 0);
  }

  // Returns false (after recording the failure) when a dialog was missing or unexpected.
  bool tearDown() {
    window.reset();
    const QStringList unexpected = dialogs->unexpected();
    const int unanswered = dialogs->unanswered();
    dialogs.reset();
    dir.reset();
    if (!unexpected.isEmpty()) {
      QTest::qFail(qPrintable(QStringLiteral("unexpected modal dialog: ") + unexpected.join(QStringLiteral(", "))),
                   __FILE__, __LINE__);
      return false;
    }
    if (unanswered != 0) {
      QTest::qFail("an expected dialog never appeared", __FILE__, __LINE__);
      return false;
    }
    return true;
  }

  QString path(const QString& name) const { return dir->filePath(name); }

  QTabWidget* tabs() const { return window->findChild<QTabWidget*>(QStringLiteral("tabs")); }
  QAction* action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
  QTextEdit* editor() const { return window->activeEditor(); }

  // A new "noname" document holding text, made current through the New action.
  QTextEdit* newDocumentWith(const QString& text) const {
    action("fileNew")->trigger();
    editor()->setPlainText(text);
    return editor();
  }
};

// The 40-item example forms and the settings of its control files, for a method and parameter.
inline const std::string kExampleForms = VARROW_EXAMPLES "/forms40.txt";

inline RunParameters formsParameters(int method, double parameter, int replications) {
  RunParameters p;
  p.method = static_cast<std::int16_t>(method);
  p.smoothingParameter = parameter;
  p.replications = replications;
  p.seed = 20261216;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

// Runs a study on inputPath (empty under the common-item design, whose files p names), its report
// to reportPath, and hands back its results.
inline RunResults runStudyInto(const RunParameters& p, const std::string& inputPath, const QString& reportPath) {
  RunResults results;
  RunObserver observer;
  observer.results = &results;
  const std::string message = runEquatingStudy(p, inputPath, reportPath.toStdString(), observer);
  if (!message.empty()) QTest::qFail(message.c_str(), __FILE__, __LINE__);
  return results;
}

inline RunResults runExampleForms(const RunParameters& p, const QString& reportPath) {
  return runStudyInto(p, kExampleForms, reportPath);
}

// The common-item example's two group files copied into folder (replacing any there, so that a
// test may take one away afterwards), and a run of method over them with the example's seed and
// scale.
inline RunParameters commonItemParameters(const ResultWindowFixture& f, int method, int replications) {
  const QString neat = QStringLiteral(VARROW_EXAMPLES "/neat/");
  for (const char* name : {"xgroup.txt", "ygroup.txt"}) {
    QFile::remove(f.path(QString::fromLatin1(name)));
    if (!QFile::copy(neat + QString::fromLatin1(name), f.path(QString::fromLatin1(name))))
      QTest::qFail("could not copy the common-item example", __FILE__, __LINE__);
  }
  RunParameters p;
  p.design = StudyDesign::commonItem;
  p.commonItem.xGroupPath = QFile::encodeName(f.path(QStringLiteral("xgroup.txt"))).toStdString();
  p.commonItem.yGroupPath = QFile::encodeName(f.path(QStringLiteral("ygroup.txt"))).toStdString();
  p.method = static_cast<std::int16_t>(method);
  p.replications = replications;
  p.seed = 20261217;
  p.scale = {0.0, 36.0, 1.0};
  return p;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return file.readAll();
}

inline void select(QTextEdit* editor, int from, int to) {
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
}

inline void moveCursor(QTextEdit* editor, int position) { select(editor, position, position); }

}  // namespace varrow::testing

// Like QTEST_MAIN, with the named images registered as the program's main does.
#define VARROW_RESULTS_TEST_MAIN(TestObject)          \
  int main(int argc, char** argv) {                   \
    QApplication app(argc, argv);                     \
    varrow::registerImageCollection();                \
    TestObject test;                                  \
    QTEST_SET_MAIN_SOURCE_PATH                        \
    const int status = QTest::qExec(&test, argc, argv); \
    varrow::unregisterImageCollection();              \
    return status;                                    \
  }
