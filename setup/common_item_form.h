#pragma once
// The form of a common-item study: each group's file, the anchor, the synthetic population's
// weight and the method, beside the settings every run has (replications, seed, scale, output).
// A window of its own, so that the random-groups form keeps its look; the random-groups form
// opens it (see mainWidget::showCommonItemForm).

#include <array>

#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace varrow {

struct Outcome;
struct RunParameters;
struct RunResults;

// Every child carries an object name ("xGroupEdit", "methodCombo", "okButton", ...) for tests.
class CommonItemForm : public QWidget {
  Q_OBJECT

 public:
  explicit CommonItemForm(QWidget* parent = nullptr);

  // Fills every field from a common-item run, as read from a control file.
  void fillFields(const RunParameters& parameters, const QString& outputPath);
  // The settings both designs share, as the random-groups form shows them.
  void fillSharedFields(int replications, const QString& seed, const std::array<QString, 3>& scale,
                        const QString& outputPath);

  // The run the fields describe, with the output file's name; or the messages of what is
  // missing or wrong, one to a line, the run then unset.
  QString readFields(RunParameters& parameters, QString& outputPath) const;

 public slots:
  // OK: checks the fields and starts the run; its report opens in a result window.
  void run_slot();
  void readFromFile_slot();
  void saveToFile_slot();

 private:
  void buildFields();
  void buildButtons();
  QLineEdit* fileRow(int row, const char* label, const char* name, bool save);
  QString readCommonFields(RunParameters& parameters) const;
  void showMessage(const QString& title, const QString& text);
  void showRun(const Outcome& outcome, const RunResults& results, const RunParameters& parameters,
               const QString& outputPath);

  QLineEdit* xGroupEdit = nullptr;
  QLineEdit* yGroupEdit = nullptr;
  QLineEdit* tableEdit = nullptr;
  QRadioButton* internalButton = nullptr;
  QRadioButton* externalButton = nullptr;
  QLineEdit* weightEdit = nullptr;
  QComboBox* methodCombo = nullptr;
  QSpinBox* replicationsBox = nullptr;
  QLineEdit* seedEdit = nullptr;
  std::array<QLineEdit*, 3> scaleEdits{};  // min, max, inc
  QLineEdit* outputFileEdit = nullptr;
  QPushButton* okButton = nullptr;
  // Created hidden and reused for every message the form shows.
  QMessageBox* messageBox = nullptr;
};

}  // namespace varrow
