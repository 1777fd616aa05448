#pragma once
// The result window's Plot tab: charts of a run's equating error per X raw score, drawn from the
// numbers the run handed back, and a button that saves them as a PNG or SVG image.

#include <QWidget>

#include "engine/run_parameters.h"

class QLabel;

namespace varrow {

struct RunResults;
class PlanView;

// After a replicated run: a chart "rawChart" of the standard error ("seEquated"), bias ("bias")
// and root mean squared error ("rmse") of the equated raw score, the reference standard error of
// the unsmoothed equipercentile equivalents ("referenceSe", equipercentile-based methods only)
// and a line at 0.5 raw-score points ("halfPoint"); and a chart "scaleChart" of the standard
// errors of the unrounded ("seUnrounded") and rounded ("seRounded") scale scores. After a
// population pass: one chart "equatingChart" of the equated raw score ("equated") and the
// identity line ("identity"). The names in quotes are object names of the chart views and
// series. Legends give each curve's mean weighted by the population distribution of X.
class PlotView : public QWidget {
  Q_OBJECT

 public:
  // With the path of the run's population file, a replicated run also offers "Plan sample
  // size..." (button "planSampleSizeButton"), which plans off the window thread and hands the
  // finished plan to planReady.
  PlotView(const RunResults& results, const RunParameters& parameters, QWidget* parent = nullptr,
           const QString& inputPath = QString());

  // Writes the charts as they are shown to path, as PNG or SVG by its suffix (case ignored).
  // Returns false, leaving any existing file as it was, for another suffix or a failed write.
  bool saveImage(const QString& path);

 signals:
  void planReady(varrow::PlanView* view);

 private slots:
  // The "Save Image..." button: asks for a file name, then saves.
  void savePlot();
  // The "Plan sample size..." button: the plan's dialog, then the plan.
  void planSampleSize();

 private:
  QWidget* charts = nullptr;  // the heading and the chart views; what an image shows
  QLabel* heading = nullptr;
  RunParameters parameters_;
  QString inputPath_;
  QWidget* planButton_ = nullptr;
};

}  // namespace varrow
