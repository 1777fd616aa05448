#pragma once
// How the parameter forms read and show their fields: the same rules on every form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QLineEdit>
#include <QString>

#include "engine/study/run_parameters.h"

namespace varrow {

// A whole number in 32 bits that the engine accepts as a seed.
std::optional<std::int32_t> seedFrom(const QString& text);

// A finite number, blanks around it allowed.
std::optional<double> numberFrom(const QString& text);

// Six significant digits, trailing zeros dropped, as a default text stream writes a double.
QString numberText(double value);

// The seed field into seed; when it is empty or not a seed, its "Please input" line is added to
// messages and seed is left as it was.
void readSeedField(const QLineEdit& edit, std::int32_t& seed, QString& messages);

// The scale's three fields (min, max, inc) into scale; when one is empty or not a number, their
// "Please input" line is added to messages and scale is left as it was.
void readScaleFields(const std::array<QLineEdit*, 3>& edits, ScaleSpec& scale, QString& messages);

// File names go to the C library as the platform spells them in bytes.
std::string pathBytes(const QString& path);
QString pathText(const std::string& path);

}  // namespace varrow
