#include "engine/output/c_locale.h"

namespace varrow {

namespace {

locale_t classicLocale() {
  // Made once and kept for the life of the process.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

ClassicNumbersScope::ClassicNumbersScope() {
  if (const locale_t classic = classicLocale()) previous_ = uselocale(classic);
}

ClassicNumbersScope::~ClassicNumbersScope() {
  if (previous_ != nullptr) uselocale(previous_);
}

}  // namespace varrow
