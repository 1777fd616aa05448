/*
 * Turns the parameter forms' field text into run values and back: seeds must be base-10 integers
 * within 32 bits that validateSeed also accepts, and numbers must be finite doubles. The read
 * functions write their target only when every field parses. Otherwise they append one line to
 * messages, so a caller can gather every problem before showing one dialog.
 */
#include "setup/form_fields.h"

#include <cmath>
#include <limits>

#include <QFile>

#include "engine/study/run_parameters.h"

namespace varrow {

std::optional<std::int32_t> seedFrom(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok, 10);
  // The range test comes before the cast, so "3000000000" is refused instead of wrapping to a
  // negative seed.
  if (!ok || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  const auto seed = static_cast<std::int32_t>(value);
  if (!validateSeed(seed).ok()) return std::nullopt;
  return seed;
}

std::optional<double> numberFrom(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString numberText(double value) { return QString::number(value, 'g', 6); }

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString pathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void readSeedField(const QLineEdit& edit, std::int32_t& seed, QString& messages) {
  // Only a truly empty field gets this line; "  " is not empty, fails seedFrom and gets the second
  // one.
  if (edit.text().isEmpty()) {
    messages += QStringLiteral("Please input seed.\n");
  } else if (const auto value = seedFrom(edit.text())) {
    seed = *value;
  } else {
    messages += QStringLiteral("Please input a valid seed.\n");
  }
}

void readScaleFields(const std::array<QLineEdit*, 3>& edits, ScaleSpec& scale, QString& messages) {
  std::array<std::optional<double>, 3> values;
  bool empty = false;
  for (std::size_t i = 0; i < 3; ++i) {
    empty = empty || edits[i]->text().isEmpty();
    values[i] = numberFrom(edits[i]->text());
  }
  if (empty) {
    messages += QStringLiteral("Please input scales.\n");
  } else if (!values[0] || !values[1] || !values[2]) {
    messages += QStringLiteral("Please input valid scales.\n");
  } else {
    scale = {*values[0], *values[1], *values[2]};
  }
}

}  // namespace varrow
