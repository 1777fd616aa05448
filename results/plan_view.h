#pragma once
// The "Sample size" tab: a finished sample-size plan as a chart and a table, with buttons that
// save the chart as a PNG image and the plan's curve as CSV. results/plan_task.h runs the plan.

#include <QObject>
#include <QWidget>

#include "engine/study/analytic_plan.h"
#include "engine/study/sample_size_plan.h"

namespace varrow {

// A chart "planChart": per candidate a series "curve" of the largest judged SE against NX on
// logarithmic axes, a horizontal series "target" at the limit, and per candidate that reached the
// target a point series "needed" at (needed NX, limit) and, above it on a leader
// "neededLabel", a point labelled with the candidate and the size. A
// table "planTable" with one row per candidate: method, needed NX and NY, their uncertainty, the SE at
// the answer and the note. Buttons "savePlanImageButton" and "savePlanCsvButton".
//
// Given the same plan from the analytic standard errors (engine/study/analytic_plan.h), the first answer
// that the bootstrap confirms: per candidate with a formula a dashed series "analyticCurve" of its
// largest judged analytic SE at the swept sizes, and the table's column "Analytic NX" (its needed
// NX, or why it has none).
// What the sizes are called: random groups' forms (NX, NY) or the common-item design's groups (NP, NQ).
enum class PlanSizeNames { forms, groups };

class PlanView : public QWidget {
  Q_OBJECT

 public:
  PlanView(PlanResult result, PlanSettings settings, QWidget* parent = nullptr);
  PlanView(PlanResult result, PlanSettings settings, AnalyticPlanResult analytic, QWidget* parent = nullptr);
  PlanView(PlanResult result, PlanSettings settings, AnalyticPlanResult analytic, PlanSizeNames names,
           QWidget* parent = nullptr);

  const PlanResult& result() const { return result_; }
  const AnalyticPlanResult& analytic() const { return analytic_; }

  // Write the chart as a PNG, or the plan's CSV (engine/output/plan_report.h); false, leaving any
  // existing file as it was, when that fails.
  bool saveImage(const QString& path);
  bool saveCsv(const QString& path);

 private slots:
  void saveImageClicked();
  void saveCsvClicked();

 private:

  PlanResult result_;
  PlanSettings settings_;
  AnalyticPlanResult analytic_;  // no candidates: none was made
  QWidget* chartBlock_ = nullptr;
};

}  // namespace varrow
