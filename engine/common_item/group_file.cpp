/*
 * Reads a common-item group file into a JointTable of counts. readGroupFile opens the file, and
 * readLines takes each line through nextLine, splits it into cells, fixes the line form (two or
 * three cells) from the first non-blank line, and hands the cells to readCells, which parses and
 * checks them before TableBuilder::add. TableBuilder grows its storage as larger scores appear
 * and, for three-cell files, records each cell's line to refuse repeats; finish copies the used
 * part into a tight table. readGroupFile then sums the counts and assigns input only on success,
 * and alignAnchorScores later widens two groups to one anchor range.
 */
#include "engine/common_item/group_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace varrow {

namespace {

struct FileCloser {
  // Tied to unique_ptr, the file closes on every return and on a thrown bad_alloc.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

enum class LineRead { line, end, tooLong, failed };

// Reads the next line without its line feed. A line longer than the limit is not read on: its
// rest would otherwise come back as lines of their own.
LineRead nextLine(std::FILE* file, std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF) {
      if (std::ferror(file)) return LineRead::failed;
      // A last line without a line feed still comes back as a line; end is reported only when
      // nothing was read.
      return line.empty() && std::feof(file) ? LineRead::end : LineRead::line;
    }
    if (c == '\n') return LineRead::line;
    // Checked before the push, so a line of exactly kGroupMaxLineLength characters is accepted and
    // the next character fails it.
    if (line.size() == kGroupMaxLineLength) return LineRead::tooLong;
    line.push_back(static_cast<char>(c));
  }
}

// '\r' counts as a blank, so the carriage return nextLine leaves in a CRLF line is skipped.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The cells are views into line, so they are valid only until line is read again.
std::vector<std::string_view> cellsOf(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSeparator(line[pos])) ++pos;
    if (pos > start) cells.push_back(line.substr(start, pos - start));
  }
  return cells;
}

// A cell as a message shows it: quoted, cut short, with unprintable bytes as '?'.
std::string shown(std::string_view cell) {
  // A 30-character cell shows its first 24 characters followed by "...".
  constexpr std::size_t kShown = 24;
  std::string text = "\"";
  for (std::size_t i = 0; i < cell.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(cell[i]);
    text.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  if (cell.size() > kShown) text += "...";
  return text + "\"";
}

bool readScore(std::string_view cell, std::size_t& score) {
  // A leading digit is required, which refuses signs and leading blanks before from_chars sees the
  // cell.
  if (cell.empty() || cell.front() < '0' || cell.front() > '9') return false;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // Values that overflow unsigned long fail with an error, and larger ones up to that limit fail
  // the range test.
  if (error != std::errc() || end != cell.data() + cell.size() || value > kGroupMaxScore) return false;
  score = static_cast<std::size_t>(value);
  return true;
}

// from_chars reads the same in every locale.
bool readCount(std::string_view cell, double& count) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // from_chars also reads "1e3", "inf" and "nan"; isfinite refuses the last two.
  if (error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value) || value < 0.0) return false;
  count = value + 0.0;  // no negative zero
  return true;
}

// Collects the cells of a file whose score ranges are known only at its end: the storage grows
// by doubling, and the line of each listed cell is kept to catch a cell listed twice.
class TableBuilder {
 public:
  explicit TableBuilder(bool trackLines) : trackLines_(trackLines) {}

  // Adds count at (score, anchor). Returns the empty text, or the reason the line is refused.
  std::string add(std::size_t score, std::size_t anchor, double count, std::size_t lineNumber) {
    // With each score at most kGroupMaxScore, the product fits in size_t. Score 2000 with anchor
    // 600 needs 2001 by 601 = 1,202,601 cells and is refused.
    const std::size_t scores = std::max(scores_, score + 1);
    const std::size_t anchors = std::max(anchors_, anchor + 1);
    if (scores * anchors > kGroupMaxCells)
      return "the table would have more than " + std::to_string(kGroupMaxCells) + " cells (total scores 0 to " +
             std::to_string(scores - 1) + " by anchor scores 0 to " + std::to_string(anchors - 1) + ")";
    // reserve copies by the old extents, so scores_ and anchors_ are updated only after it.
    reserve(scores, anchors);
    scores_ = scores;
    anchors_ = anchors;
    // Storage is laid out with capacityAnchors_ as the row stride, not anchors_.
    const std::size_t at = score * capacityAnchors_ + anchor;
    if (trackLines_) {
      // Line numbers start at 1, so 0 means the cell has not been listed yet.
      if (lines_[at] != 0)
        return "total score " + std::to_string(score) + " with anchor score " + std::to_string(anchor) +
               " is listed again (first on line " + std::to_string(lines_[at]) + ")";
      lines_[at] = lineNumber;
    }
    // In a two-cell file every examinee line adds 1 to its cell.
    counts_[at] += count;
    return {};
  }

  bool empty() const { return scores_ == 0; }

  JointTable finish() const {
    // Repacks the rows from stride capacityAnchors_ to stride anchors_.
    JointTable table{std::vector<double>(scores_ * anchors_), scores_, anchors_};
    for (std::size_t x = 0; x < scores_; ++x) {
      for (std::size_t v = 0; v < anchors_; ++v) table.cells[x * anchors_ + v] = counts_[x * capacityAnchors_ + v];
    }
    return table;
  }

 private:
  void reserve(std::size_t scores, std::size_t anchors) {
    if (scores <= capacityScores_ && anchors <= capacityAnchors_) return;
    // Each dimension doubles, capped at kGroupMaxScore + 1, or grows to the needed size if that is
    // larger. Starting from capacity 0 gives exactly the needed size; capacity 8 with score 9
    // becomes 16.
    std::size_t newScores = std::max(scores, std::min(2 * capacityScores_, kGroupMaxScore + 1));
    std::size_t newAnchors = std::max(anchors, std::min(2 * capacityAnchors_, kGroupMaxScore + 1));
    // Room to grow may not cost more than the largest table allowed.
    if (newScores * newAnchors > kGroupMaxCells) {
      newScores = scores;
      newAnchors = anchors;
    }
    std::vector<double> counts(newScores * newAnchors, 0.0);
    // Line storage stays empty when repeats are not tracked.
    std::vector<std::uint64_t> lines(trackLines_ ? counts.size() : 0, 0);
    // Only the used extents are copied; the rest of the new storage stays 0.
    for (std::size_t x = 0; x < scores_; ++x) {
      for (std::size_t v = 0; v < anchors_; ++v) {
        counts[x * newAnchors + v] = counts_[x * capacityAnchors_ + v];
        if (trackLines_) lines[x * newAnchors + v] = lines_[x * capacityAnchors_ + v];
      }
    }
    counts_ = std::move(counts);
    lines_ = std::move(lines);
    capacityScores_ = newScores;
    capacityAnchors_ = newAnchors;
  }

  // Storage extents (capacity) are kept apart from the score ranges listed so far (scores_,
  // anchors_).
  bool trackLines_;
  std::vector<double> counts_;
  std::vector<std::uint64_t> lines_;
  std::size_t capacityScores_ = 0;
  std::size_t capacityAnchors_ = 0;
  std::size_t scores_ = 0;
  std::size_t anchors_ = 0;
};

// The reason one line of cells is refused, or the empty text once it is added.
std::string readCells(const std::vector<std::string_view>& cells, AnchorKind anchor, std::size_t lineNumber,
                      TableBuilder& builder) {
  std::size_t score = 0;
  std::size_t anchorScore = 0;
  // A two-cell line stands for one examinee, so its count stays 1.
  double count = 1.0;
  const std::string range = " is not a whole number from 0 to " + std::to_string(kGroupMaxScore);
  if (!readScore(cells[0], score)) return "the total score " + shown(cells[0]) + range;
  if (!readScore(cells[1], anchorScore)) return "the anchor score " + shown(cells[1]) + range;
  if (cells.size() == 3 && !readCount(cells[2], count))
    return "the count " + shown(cells[2]) + " is not a finite number from 0 up";
  // Checked on every line, including lines with count 0.
  if (anchor == AnchorKind::internal && anchorScore > score)
    return "the anchor score " + std::to_string(anchorScore) + " is above the total score " + std::to_string(score) +
           ", which an internal anchor (its items count in the total) cannot be";
  return builder.add(score, anchorScore, count, lineNumber);
}

std::string formOf(std::size_t cells) {
  return cells == 3 ? "'score anchor count'" : "'score anchor'";
}

// Reads every line into the builder; returns the message for the first fault, or the empty text.
std::string readLines(std::FILE* file, const std::string& where, AnchorKind anchor, std::size_t& cellsPerLine,
                      std::unique_ptr<TableBuilder>& builder) {
  std::string line;
  std::size_t lineNumber = 0;
  std::size_t formLine = 0;
  for (;;) {
    const LineRead read = nextLine(file, line);
    // End is checked before the count, so the final empty read adds no line number.
    if (read == LineRead::end) return {};
    ++lineNumber;
    const std::string at = where + ", line " + std::to_string(lineNumber) + ": ";
    // A read error has no useful line, so the message names only the file.
    if (read == LineRead::failed) return where + " could not be read to its end.";
    if (read == LineRead::tooLong)
      return at + "the line is longer than " + std::to_string(kGroupMaxLineLength) + " characters.";
    const std::vector<std::string_view> cells = cellsOf(line);
    // Blank lines are skipped but still counted, so later line numbers match the file.
    if (cells.empty()) continue;
    // The first non-blank line fixes the form; only three-cell files track lines, since a two-cell
    // file lists each cell once per examinee.
    if (cellsPerLine == 0) {
      if (cells.size() != 2 && cells.size() != 3)
        return at + "the line has " + std::to_string(cells.size()) +
               " cells; a group file has lines of 'score anchor count' or of 'score anchor'.";
      cellsPerLine = cells.size();
      formLine = lineNumber;
      builder = std::make_unique<TableBuilder>(cellsPerLine == 3);
    } else if (cells.size() != cellsPerLine) {
      return at + "the line has " + std::to_string(cells.size()) + " cells, but the file's lines are " +
             formOf(cellsPerLine) + " (as line " + std::to_string(formLine) + " shows).";
    }
    const std::string reason = readCells(cells, anchor, lineNumber, *builder);
    if (!reason.empty()) return at + reason + ".";
  }
}

}  // namespace

Outcome readGroupFile(const std::string& path, std::string_view role, AnchorKind anchor, GroupInput& input) {
  const std::string where = std::string(role) + " file \"" + path + "\"";
  const FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return Outcome::failure(Status::badInput, where + " cannot be opened.");
  std::size_t cellsPerLine = 0;
  std::unique_ptr<TableBuilder> builder;
  GroupInput read;
  try {
    const std::string message = readLines(file.get(), where, anchor, cellsPerLine, builder);
    if (!message.empty()) return Outcome::failure(Status::badInput, message);
    // No builder means no non-blank line was found.
    if (!builder || builder->empty())
      return Outcome::failure(Status::badInput, where + " has no line of scores.");
    read.table = builder->finish();
  } catch (const std::bad_alloc&) {
    return Outcome::failure(Status::outOfMemory, where + ": not enough memory for its table.");
  }
  // The sum runs in file order over the finished table.
  for (const double c : read.table.cells) read.total += c;
  // Finite counts can still sum past the largest double and become infinite.
  if (!std::isfinite(read.total))
    return Outcome::failure(Status::badInput, where + ": the counts add up to more than a number can hold.");
  if (!(read.total > 0.0)) return Outcome::failure(Status::badInput, where + ": every count is zero.");
  read.form = cellsPerLine == 3 ? GroupFileForm::frequencyTable : GroupFileForm::examinees;
  // input is written only here, so every failure above leaves it unchanged.
  input = std::move(read);
  return Outcome::success();
}

void alignAnchorScores(GroupInput& x, GroupInput& y) {
  // With 11 anchor scores in X's table and 13 in Y's, both end with 13.
  const std::size_t anchors = std::max(x.table.anchors, y.table.anchors);
  widenAnchors(x.table, anchors);
  widenAnchors(y.table, anchors);
}

}  // namespace varrow
