#pragma once
// The group files of the common-item design (Xgroup: form X and the anchor, taken by population
// P; Ygroup: form Y and the anchor, taken by Q), read into a validated joint table.
//
// A group file is a blank-separated table in one of two long forms, told apart by how many
// cells its first non-blank line has:
//   score anchor count   one line per cell of the bivariate frequency table; counts may be
//                        fractional or zero, and a cell may be listed once only;
//   score anchor         one line per examinee, as score data arrive.
// Every non-blank line must then have the same number of cells. Blank lines (blanks, tabs,
// carriage returns only) are skipped anywhere. Scores are whole numbers written with digits
// only, 0 to kGroupMaxScore; counts are finite numbers from 0 up, read with a decimal point
// whatever the locale. The table's total scores run from 0 to the largest total score the
// file lists, its anchor scores from 0 to the largest anchor score it lists (a listed cell with
// count 0 still extends the range). With an internal anchor the anchor items count in the total
// score, so an anchor score above the total score on the same line is a reading error.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/outcome.h"
#include "methods/common_item/joint_table.h"

namespace varrow {

inline constexpr std::size_t kGroupMaxScore = 32766;
// The table may hold at most this many cells (total scores times anchor scores).
inline constexpr std::size_t kGroupMaxCells = std::size_t{1} << 20;
// A longer line is refused rather than read piecemeal.
inline constexpr std::size_t kGroupMaxLineLength = 1000;

enum class GroupFileForm { frequencyTable, examinees };

struct GroupInput {
  JointTable table;  // counts; total scores are rows
  GroupFileForm form = GroupFileForm::frequencyTable;
  double total = 0.0;  // the number of examinees (the sum of the counts), positive
};

// Reads the group file at path. role ("Xgroup" or "Ygroup") names the file in messages. On
// success input holds the table; on failure input is left as it was and the outcome is badInput
// with a message naming the file and, for a fault in a line, the line number (1 for the first
// line), or outOfMemory when the table cannot be had.
Outcome readGroupFile(const std::string& path, std::string_view role, AnchorKind anchor, GroupInput& input);

// Gives both groups' tables the same anchor scores (the larger range of the two), as the
// common-item kernels require.
void alignAnchorScores(GroupInput& x, GroupInput& y);

}  // namespace varrow
