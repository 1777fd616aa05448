/*
 * Checks a run's settings: the scale first, then the seed, but only when replications are asked
 * for, so a population pass accepts any seed.
 */
#include "engine/study/run_parameters.h"

#include <cmath>

#include "engine/random/generator.h"

namespace varrow {

Outcome ScaleSpec::validate() const {
  if (std::isfinite(min) && std::isfinite(max) && std::isfinite(inc) && min <= max && inc > 0.0)
    return Outcome::success();
  return Outcome::failure(Status::badInput, kInvalidScaleError);
}

Outcome validateSeed(std::int32_t seed) {
  // A negative multiple also leaves remainder 0, so it fails the same way 0 does.
  if (seed % kGeneratorModulus != 0) return Outcome::success();
  return Outcome::failure(Status::badInput, kInvalidSeedError);
}

Outcome RunParameters::validate() const {
  Outcome outcome = scale.validate();
  if (outcome.ok() && replications > 0) outcome = validateSeed(seed);
  return outcome;
}

}  // namespace varrow
