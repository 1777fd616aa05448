#pragma once
// The result window's "Comparison" tab: candidates compared on the same draws. Two charts per
// X raw score, the standard error ("seChart") and the RMSE against the criterion ("rmseChart")
// of the equated raw score, with the best candidate bold and coloured, the runner-up coloured, the
// identity dashed and the rest thin and grey, so fifteen curves stay legible; a legend
// ("comparisonLegend") naming every candidate; the summary table ("comparisonTable", sortable by any
// column); and buttons "Save Image..." ("saveComparisonImageButton") and "Save CSV..."
// ("saveComparisonCsvButton"). Every curve's object name is its candidate as written ("post:0.2").

#include <QWidget>
#include <vector>

#include "engine/output/comparison_report.h"

class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace varrow {

class ComparisonView : public QWidget {
  Q_OBJECT

 public:
  // analytic: each candidate's analytic errors (comparedAnalyticErrors), for the table's ratio
  // column and the CSV's last two; empty leaves both out.
  ComparisonView(ComparisonResult result, const ComparisonHeader& header, QWidget* parent = nullptr,
                 std::vector<AnalyticErrors> analytic = {});

  const ComparisonResult& result() const { return result_; }

  // Writes the heading and charts as shown to path as a PNG image; false, leaving any existing
  // file as it was, when writing failed.
  bool saveImage(const QString& path);
  // Writes the per-score CSV (engine/output/comparison_report.h); false when writing failed.
  bool saveCsv(const QString& path);

 private slots:
  void saveImageClicked();
  void saveCsvClicked();

 private:

  ComparisonResult result_;
  std::vector<AnalyticErrors> analytic_;
  QWidget* charts = nullptr;
  QLabel* heading = nullptr;
  QTableView* table = nullptr;
};

}  // namespace varrow
