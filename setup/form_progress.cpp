#include "setup/form_progress.h"

#include <QWidget>

namespace varrow {

JobSpec runJobSpec(QWidget* form, std::int32_t replications) {
  JobSpec spec;
  spec.objectName = QStringLiteral("progressDialog");
  if (form != nullptr) spec.title = form->windowTitle();
  spec.label = QStringLiteral("Running %1 replications...").arg(replications);
  // Counts rather than a bare percentage, which sits at 0% for the first minutes of a long run.
  spec.barFormat = QStringLiteral("%v of %m (%p%)");
  spec.minimumWidth = 360;
  spec.minimumDurationMs = RunProgress::kMinimumDurationMs;
  spec.maximum = replications;
  return spec;
}

}  // namespace varrow
