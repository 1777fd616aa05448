// The program with windows: the parameter form, from which every run opens its result window.

#include <QApplication>

#include "engine/version.h"
#include "results/image_collection.h"
#include "setup/main_widget.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  varrow::registerImageCollection();
  int status = 0;
  {
    varrow::mainWidget form(nullptr, nullptr);
    form.setWindowTitle(QStringLiteral("Equating Program -- %1 ").arg(QLatin1String(varrow::kProgramTitle)));
    // Result windows are kept out of the quit rule, so closing the form ends the event loop.
    form.show();
    status = app.exec();
  }
  varrow::unregisterImageCollection();
  return status;
}
