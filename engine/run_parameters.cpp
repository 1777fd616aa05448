/*
 * Maps each method code to its display name; any code not listed maps to the empty text.
 */
#include "engine/run_parameters.h"

namespace varrow {

std::string methodName(int code) {
  switch (code) {
    case kPostSmooth: return "Post-Smoothing";
    case kPreSmooth: return "Pre-Smoothing";
    case kUnsmoothed: return "Unsmoothed equipercentile";
    case kLinear: return "Linear";
    case kMeanEqu: return "Mean";
    default: return {};
  }
}

}  // namespace varrow
