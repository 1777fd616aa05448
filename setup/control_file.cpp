#include "setup/control_file.h"

namespace varrow {

RunParameters controlFileDefaults() {
  RunParameters p;
  p.replications = 10;
  p.seed = 0;
  p.smoothingParameter = 0.25;
  p.method = kPostSmooth;
  p.columns = {1, 2, 3};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

}  // namespace varrow
