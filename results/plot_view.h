#pragma once
// The result window's Plot tab: charts of a run's equating error per X raw score, drawn from the
// numbers the run handed back, a button that saves them as a PNG or SVG image and one that saves
// the numbers per score as CSV.

#include <QWidget>
#include <string>

#include "engine/equating/analytic_errors.h"
#include "engine/study/run_driver.h"
#include "engine/study/run_parameters.h"
#include "results/plan_task.h"

class QLabel;
class QPushButton;

namespace varrow {

struct RunParameters;
struct RunResults;
class PlanView;

// After a replicated run: a chart "rawChart" of the standard error ("seEquated"), bias ("bias")
// and root mean squared error ("rmse") of the equated raw score, the reference standard error of
// the unsmoothed equipercentile equivalents ("referenceSe", equipercentile-based methods only),
// the run's own method's analytic standard error where its formula holds ("analyticSe", methods
// with one) and a line at 0.5 raw-score points ("halfPoint"); and a chart "scaleChart" of the standard
// errors of the unrounded ("seUnrounded") and rounded ("seRounded") scale scores, with the analytic
// one of the unrounded scale score ("analyticUnrounded") when the run's input reads again. After a
// population pass: one chart "equatingChart" of the equated raw score ("equated") and the
// identity line ("identity"). The names in quotes are object names of the chart views and
// series. Legends give each curve's mean weighted by the population distribution of X.
class PlotView : public QWidget {
  Q_OBJECT

 public:
  // With the path of the run's population file (or after a common-item run, whose parameters name
  // the groups' files) the tab also offers "Compare methods..." (button
  // "compareMethodsButton", see results/compare_dialog.h) and, after a replicated run, "Plan
  // sample size..." (button "planSampleSizeButton"); both work off the window thread and hand
  // their finished page to comparisonReady or planReady.
  PlotView(const RunResults& results, const RunParameters& parameters, QWidget* parent = nullptr,
           const QString& inputPath = QString());

  // Writes the charts as they are shown to path, as PNG or SVG by its suffix (case ignored).
  // Returns false, leaving any existing file as it was, for another suffix or a failed write.
  bool saveImage(const QString& path);

  // Writes the run's table per X raw score to path as the runner's --csv does (see
  // engine/output/csv_export.h), its analytic columns included when the tab knows the run's input.
  // Returns the empty text, or the writer's message when the file could not be written, an
  // existing one then left as it was.
  QString saveCsv(const QString& path);

 signals:
  // A comparison started from this tab finished; the page is not parented yet.
  void comparisonReady(QWidget* page);
  void planReady(varrow::PlanView* view);

 private slots:
  // The "Save Image..." button: asks for a file name, then saves.
  void savePlot();
  // The "Save CSV..." button: asks for a file name (".csv" added when it has no suffix), then saves.
  void saveTable();
  void compareMethods();
  // The "Plan sample size..." button: the population (the groups' files under the common-item
  // design), the plan's dialog, then the plan.
  void planSampleSize();

 private:
  void askForPlan(PlanDesign design);

  RunResults runResults;  // a copy: the tab outlives the run that made it
  QWidget* charts = nullptr;  // the heading and the chart views; what an image shows
  QLabel* heading = nullptr;
  QPushButton* compareButton = nullptr;
  RunParameters run;
  QString inputPath_;
  // Whether the run's input could be looked for again (a population file's path, or the groups'
  // files of a common-item run), and the analytic errors read from it (empty where there are none).
  bool rereadsInput_ = false;
  AnalyticErrors runErrors_;
  QWidget* planButton_ = nullptr;
};

}  // namespace varrow
