#pragma once
// The parameter form: the settings of one run in framed rows, the input and output file names,
// and the buttons that read a control file, start the run and quit.

#include <array>

#include <QPointer>
#include <QWidget>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace varrow {

struct Outcome;
struct RunParameters;
struct RunResults;
class CommonItemForm;

class mainWidget : public QWidget {
  Q_OBJECT

 public:
  // Every child carries its member name as object name, so tests and style sheets can find it.
  explicit mainWidget(QWidget* parent = nullptr, const char* name = nullptr);
  ~mainWidget() override;

  // The other design's form, a window of its own so that this form keeps its look: created on
  // first use with this form's replications, seed, scale and output file, then shown and raised.
  // The action "commonItemAction" (the form's context menu, Ctrl+D) and reading a control file of
  // that design open it.
  CommonItemForm* showCommonItemForm();

 private slots:
  void chooseInputFile_slot();
  void chooseOutputFile_slot();
  void show_outputWindow_slot();
  void readFromFile_slot();

 private:
  void buildRows(QWidget* column);
  void showError(const QString& text);
  // What a finished run leaves: nothing after Cancel, the engine's message after a failure, a
  // new result window with the report and its Plot tab after success.
  void showRun(const Outcome& outcome, const RunResults& results, const RunParameters& parameters,
               const QString& inputPath, const QString& outputPath);
  void fillFields(const RunParameters& parameters, const QString& inputPath, const QString& outputPath);

  QPushButton* okButton = nullptr;
  QSpinBox* replicationsBox = nullptr;
  QLineEdit* seedEdit = nullptr;
  QGroupBox* smoothGroup = nullptr;
  // Index i holds the button of method code i + 1; the group's ids are those indexes.
  std::array<QRadioButton*, 5> methodButtons{};
  std::array<int, 5> buttonCodes{};  // the method code of each button
  QButtonGroup* methodGroup = nullptr;
  QLineEdit* parameterEdit = nullptr;
  // X frequencies, Y frequencies, Y scale scores.
  std::array<QSpinBox*, 3> columnBoxes{};
  // min, max, inc.
  std::array<QLineEdit*, 3> scaleEdits{};
  QLineEdit* inputFileEdit = nullptr;
  QLineEdit* outputFileEdit = nullptr;
  QPushButton* readFromFileButton = nullptr;
  QPushButton* inputFileButton = nullptr;
  QPushButton* outputFileButton = nullptr;
  // Created hidden and reused for every message the form shows.
  QMessageBox* messageBox = nullptr;
  QPushButton* quitButton = nullptr;
  QAction* commonItemAction = nullptr;
  QPointer<CommonItemForm> commonItemForm;
};

}  // namespace varrow
