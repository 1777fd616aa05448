#pragma once
// How the parameter forms read and show their fields: the same rules on every form.

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

namespace varrow {

// A whole number in 32 bits that the engine accepts as a seed.
std::optional<std::int32_t> seedFrom(const QString& text);

// A finite number, blanks around it allowed.
std::optional<double> numberFrom(const QString& text);

// Six significant digits, trailing zeros dropped, as a default text stream writes a double.
QString numberText(double value);

// File names go to the C library as the platform spells them in bytes.
std::string pathBytes(const QString& path);
QString pathText(const std::string& path);

}  // namespace varrow
