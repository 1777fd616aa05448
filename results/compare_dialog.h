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
};

// The candidate lines the dialog starts with: the comparison's default candidates, one method to a
// line, with the run's own candidate joining its method's line. Under the common-item design, the
// rows that equate under it, one candidate to a line, and the run's own when it is none of them.
QStringList dialogCandidateLines(const RunParameters& run);

// Child object names: "compareCandidates" (one candidate line per line), "compareCriterion",
// "compareReplications", "compareSeed", "compareGenerator", "compareProblem" (why OK did nothing).
class CompareDialog : public QDialog {
  Q_OBJECT

 public:
  CompareDialog(const RunParameters& run, QWidget* parent = nullptr);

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
  QLabel* problem = nullptr;
};

}  // namespace varrow
