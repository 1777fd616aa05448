#pragma once
// The "Compare methods..." dialog of the Plot tab: which candidates to compare on the same
// draws, against which criterion, with how many replications and which seed. Prefilled from the
// run the Plot tab shows.

#include <QDialog>
#include <QStringList>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/study/run_parameters.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

namespace varrow {

// What the dialog asks for.
struct CompareRequest {
  std::vector<Candidate> candidates;
  Candidate criterion{kUnsmoothed, 0.0};
  std::int32_t replications = 0;
  std::int32_t seed = 1;
  GeneratorKind generator = GeneratorKind::legacy;
  // Examinees a replication draws for X's group and Y's (NP and NQ under the common-item design);
  // 0 keeps the population's own sizes, as a run draws them.
  int xSampleSize = 0;
  int ySampleSize = 0;
};

// The candidate lines the dialog starts with: the comparison's default candidates, one method to a
// line, with the run's own candidate joining its method's line. Under the common-item design, the
// rows that equate under it, one candidate to a line, and the run's own when it is none of them.
QStringList dialogCandidateLines(const RunParameters& run);

// Child object names: "compareCandidates" (one candidate line per line), "compareCriterion",
// "compareReplications", "compareSeed", "compareGenerator", "compareXSize" and "compareYSize" (the
// sample sizes), "compareProblem" (why OK did nothing).
class CompareDialog : public QDialog {
  Q_OBJECT

 public:
  // xSize and ySize: the sizes the run drew, where the size fields start; sizes left there (or
  // not given, 0) are the population's own.
  explicit CompareDialog(const RunParameters& run, QWidget* parent = nullptr, int xSize = 0, int ySize = 0);

  // The request as the widgets stand; the empty text when it can run, otherwise what is wrong
  // (a line that is no candidate, no candidate at all, an invalid seed).
  QString request(CompareRequest& out) const;

  void accept() override;

 private:
  QPlainTextEdit* candidates = nullptr;
  QComboBox* criterion = nullptr;
  QSpinBox* replications = nullptr;
  QSpinBox* seed = nullptr;
  QComboBox* generator = nullptr;
  QSpinBox* xSize = nullptr;
  QSpinBox* ySize = nullptr;
  int runXSize = 0;
  int runYSize = 0;
  QLabel* problem = nullptr;
};

}  // namespace varrow
