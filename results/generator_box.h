#pragma once
// The choice of random numbers in the compare and plan dialogs.

#include "engine/random/generator_kind.h"

class QComboBox;
class QWidget;

namespace varrow {

// A combo box of the generators, each item's data its GeneratorKind, current set.
QComboBox* makeGeneratorBox(QWidget* parent, const char* objectName, GeneratorKind current);

// The generator the box shows.
GeneratorKind chosenGenerator(const QComboBox* box);

}  // namespace varrow
