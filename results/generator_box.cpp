/*
 * Builds the generator combo box, one item per entry of kGeneratorKinds in that order, labelled by
 * generatorWord and carrying its kind as int item data. chosenGenerator casts the current item's
 * data back to GeneratorKind.
 */
#include "results/generator_box.h"

#include <QComboBox>

#include "results/action_helpers.h"

namespace varrow {

QComboBox* makeGeneratorBox(QWidget* parent, const char* objectName, GeneratorKind current) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  for (const GeneratorKind kind : kGeneratorKinds) {
    const std::string_view word = generatorWord(kind);
    box->addItem(QString::fromLatin1(word.data(), qsizetype(word.size())), int(kind));
  }
  // findData returns -1 if current is missing from the list, and that leaves the box with no
  // current item.
  box->setCurrentIndex(box->findData(int(current)));
  box->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "legacy: the report's generator, one draw per examinee; philox: counter-based streams, "
                  "a draw per score point whatever the size, on every core")));
  return box;
}

GeneratorKind chosenGenerator(const QComboBox* box) { return static_cast<GeneratorKind>(box->currentData().toInt()); }

}  // namespace varrow
