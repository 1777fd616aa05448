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

// The lines of a control file that readControlFile reads back to the same parameters and file
// names (a seed of 0 aside, which reading replaces). Returns the empty text and fills text, or a
// message when a setting cannot be written: a file name with a blank or too long for a line, a
// method whose candidate does not read back.
std::string controlFileText(const RunParameters& parameters, const std::string& inputPath,
                            const std::string& outputPath, std::string& text);

// The defaults the form's "Read from File" action and the headless runner start from.
RunParameters controlFileDefaults();

}  // namespace varrow
