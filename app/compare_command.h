#pragma once
// varrow-run compare: every candidate asked for on the same draws, summarised in one table.

namespace varrow {

// argv holds the arguments after the word "compare" (argc of them). Returns the exit status:
// 0 written, 1 the control file, the comparison or a file failed (message on standard error),
// 2 a usage error (message naming what was wrong).
int runCompareCommand(int argc, char** argv);

}  // namespace varrow
