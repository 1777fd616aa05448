#pragma once
// Answers the modal dialogs a test expects while the code under test sits in exec(), and
// closes and records any dialog nobody expected, so a stray box fails the test instead of
// hanging it.

#include <deque>
#include <functional>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace varrow::testing {

class ModalDriver {
 public:
  using Handler = std::function<void(QWidget*)>;

  ModalDriver() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }

  // Handlers answer dialogs in the order they were queued.
  void expect(Handler handler) { handlers_.push_back(std::move(handler)); }

  int pending() const { return static_cast<int>(handlers_.size()); }
  const QStringList& problems() const { return problems_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || busy_) return;
    busy_ = true;
    if (handlers_.empty()) {
      problems_ << QStringLiteral("unexpected dialog: %1").arg(describe(modal));
    } else {
      Handler handler = std::move(handlers_.front());
      handlers_.pop_front();
      QPointer<QWidget> guard(modal);
      handler(modal);
      if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard)
        problems_ << QStringLiteral("dialog left open by its handler: %1").arg(describe(guard));
    }
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        dialog && dialog == modal && dialog->isVisible())
      dialog->reject();
    busy_ = false;
  }

  static QString describe(QWidget* widget) {
    QString text = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                  widget->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(widget)) text += QStringLiteral(": ") + box->text();
    return text;
  }

  QTimer timer_;
  std::deque<Handler> handlers_;
  QStringList problems_;
  bool busy_ = false;
};

// What a message box showed when it was answered.
struct ShownMessage {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QWidget* box = nullptr;
};

// Records the box and presses its OK button.
inline ModalDriver::Handler acknowledge(ShownMessage& shown) {
  return [&shown](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    QVERIFY2(box, qPrintable(QStringLiteral("expected a message box, got %1").arg(widget->metaObject()->className())));
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.icon = box->icon();
    shown.box = box;
    for (QAbstractButton* button : box->buttons()) shown.buttons << button->text();
    QTest::keyClick(box, Qt::Key_Return);
  };
}

// What a file dialog offered when it was answered.
struct ShownFileDialog {
  QString title;
  QStringList filters;
  QString directory;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// Types path into the dialog and presses Return; an empty path cancels it instead.
inline ModalDriver::Handler chooseFile(const QString& path, ShownFileDialog* shown = nullptr) {
  return [path, shown](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    QVERIFY2(dialog, qPrintable(QStringLiteral("expected a file dialog, got %1").arg(widget->metaObject()->className())));
    if (shown) {
      shown->title = dialog->windowTitle();
      shown->filters = dialog->nameFilters();
      shown->directory = dialog->directory().absolutePath();
      shown->mode = dialog->acceptMode();
    }
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

}  // namespace varrow::testing
