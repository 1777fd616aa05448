#pragma once
// Control files: keyword lines with a run's settings and file names; "#" starts a comment line
// and an empty line ends the file.

#include <ctime>
#include <functional>
#include <string>

#include "engine/study/run_parameters.h"

namespace varrow {

using Clock = std::function<std::time_t()>;

// Overwrites the fields of parameters, inputPath and outputPath that the file sets; the caller
// fills them with defaults first. Returns the empty text on success or one message. A seed of
// 0 is replaced by now() (the calendar time by default), then a negative seed by its absolute
// value.
std::string readControlFile(const std::string& path, RunParameters& parameters, std::string& inputPath,
                            std::string& outputPath, const Clock& now = {});

// The defaults the form's "Read from File" action and the headless runner start from.
RunParameters controlFileDefaults();

}  // namespace varrow
