/*
 * Prepares the common-item design from two group files and an optional scale table, and supplies
 * the samples and draws that a replication loop uses. prepareCommonItem reads both groups, aligns
 * their anchor ranges, reads or defaults Y's scale, and builds a Population whose two "forms" are
 * the flattened joint count tables, along with relative cells and score marginals. CommonItemDraws
 * fills a CommonItemSamples's counts through ReplicationDraws, and tabulate must then run before
 * input() reads the drawn tables. CommonItemDesign refers to a population it does not own, or owns
 * a copy made by atSampleSizes, and fixes w1 at construction.
 */
#include "engine/common_item/common_item_design.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/output/c_locale.h"
#include "engine/design/sample_draws.h"
#include "methods/common_item/linear.h"

namespace varrow {
namespace {

Outcome tableError(const std::string& path, int line, const std::string& reason) {
  std::string message = "Error when reading table file " + path;
  if (line > 0) message += ", line " + std::to_string(line);
  return Outcome::failure(Status::badInput, message + ": " + reason + ".");
}

// The whole cell must parse, so "1.5x" fails because ptr stops short of end; infinities and NaN
// are refused by isfinite.
bool readNumber(const std::string& cell, double& value) {
  const char* end = cell.data() + cell.size();
  const auto [ptr, ec] = std::from_chars(cell.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Flattened joint cells as relative frequencies.
std::vector<double> relative(const GroupInput& g) {
  // Divides by the group's total, which readGroupFile leaves positive; counts 2 and 6 with total 8
  // become 0.25 and 0.75.
  std::vector<double> cells(g.table.cells);
  for (double& c : cells) c /= g.total;
  return cells;
}

// Both groups' flattened cells as the two "forms" of a Population, so the samplers draw from them.
Outcome cellsPopulation(const CommonItemPopulation& c, bool forSampling, Population& cells) {
  PopulationInput input;
  const std::size_t pCells = c.p.table.cells.size(), qCells = c.q.table.cells.size();
  // The shorter group's frequencies are padded with zeros up to lineCount. With 10 P cells and 6 Q
  // cells, lineCount is 10, yCount stays 6, and the last 4 y frequencies are 0.
  const std::size_t lines = std::max(pCells, qCells);
  input.lineCount = static_cast<int>(lines);
  input.xCount = static_cast<int>(pCells);
  input.yCount = static_cast<int>(qCells);
  input.xFrequencies.assign(lines, 0.0);
  input.yFrequencies.assign(lines, 0.0);
  input.yScaleScores.assign(lines, 0.0);
  // The raw counts go in, not the relative cells, so the Population carries the groups' own
  // weights.
  std::copy(c.p.table.cells.begin(), c.p.table.cells.end(), input.xFrequencies.begin());
  std::copy(c.q.table.cells.begin(), c.q.table.cells.end(), input.yFrequencies.begin());
  return preparePopulation(input, forSampling, cells);
}

class CommonItemSamples final : public DesignSamples {
 public:
  // The count buffers are sized to each group's cell count, and x_ and y_ to its total scores,
  // ready for the marginals.
  CommonItemSamples(const CommonItemPopulation& c, double w1)
      : pCounts_(c.pCells.size()), qCounts_(c.qCells.size()), pCells_(c.pCells.size()), qCells_(c.qCells.size()),
        x_(c.p.table.scores), y_(c.q.table.scores), population_(c), w1_(w1) {
    // A sample's cells are 0 wherever the population's are.
    setJointBounds({c.pCells, c.p.table.scores, c.p.table.anchors}, pSums_);
    setJointBounds({c.qCells, c.q.table.scores, c.q.table.anchors}, qSums_);
    // The share tables come from NP and NQ and are handed to proportionsAndSums on every tabulate.
    pShares_ = sharesOf(pSize(), kShares);
    qShares_ = sharesOf(qSize(), kShares);
  }

  // The counts alone: tabulate forms the proportions where the population's cells are positive,
  // and the others stay 0 as they began.
  SampleSlots slots() { return {pCounts_, qCounts_, {}, {}}; }

  // The proportions, sums and marginals of the joint tables last drawn, which every method reads.
  void tabulate() {
    const CommonItemPopulation& c = population_;
    // Proportions and sums must come first: the marginals below are formed from the proportions
    // just written.
    proportionsAndSums(pCounts_, pSize(), pShares_, c.p.table.anchors, pCells_, pSums_);
    proportionsAndSums(qCounts_, qSize(), qShares_, c.q.table.anchors, qCells_, qSums_);
    scoreMarginal(pView(), x_);
    scoreMarginal(qView(), y_);
  }

  // The joint views point at this object's buffers, the sums by pointer, so the input follows the
  // next draw and tabulate.
  EquatingInput input() const override {
    EquatingInput in{x_, y_, static_cast<double>(population_.cells.xSampleSize),
                     static_cast<double>(population_.cells.ySampleSize)};
    in.p = pView();
    in.q = qView();
    in.w1 = w1_;
    in.anchor = population_.settings.anchor;
    return in;
  }

 private:
  // Counts below this are the most common in a sample's cells.
  static constexpr std::size_t kShares = 64;

  // NP as a double, the divisor for P's proportions; qSize is NQ.
  double pSize() const { return static_cast<double>(population_.cells.xSampleSize); }
  double qSize() const { return static_cast<double>(population_.cells.ySampleSize); }
  JointView pView() const { return {pCells_, population_.p.table.scores, population_.p.table.anchors, &pSums_}; }
  JointView qView() const { return {qCells_, population_.q.table.scores, population_.q.table.anchors, &qSums_}; }

  // Drawn counts per cell, written by the sampler through slots().
  std::vector<std::int32_t> pCounts_, qCounts_;
  // pCells_ and qCells_ hold the drawn proportions; x_ and y_ hold the marginals of X and Y taken
  // from them.
  std::vector<double> pCells_, qCells_, x_, y_;
  JointSums pSums_, qSums_;
  std::vector<double> pShares_, qShares_;  // k / sample size for small counts k
  // A reference: the population must outlive every sample set made from it.
  const CommonItemPopulation& population_;
  double w1_;
};

class CommonItemDraws final : public DesignDraws {
 public:
  CommonItemDraws(const Population& cells, const DrawSettings& s)
      : draws_(cells, s.generator, s.seed, s.legacy, PhiloxSampling::mixed) {}

  bool anyOrder() const override { return draws_.anyOrder(); }
  void draw(std::int64_t replication, DesignSamples& samples) override {
    // The cast holds only for samples made by a CommonItemDesign's newSamples.
    auto& s = static_cast<CommonItemSamples&>(samples);
    // Counts are drawn first, then tabulated into proportions, sums and marginals.
    draws_.draw(replication, s.slots());
    s.tabulate();
  }
  void drawRun(std::int64_t first, std::span<DesignSamples* const> samples) override {
    auto sample = [&](std::size_t i) -> CommonItemSamples& { return static_cast<CommonItemSamples&>(*samples[i]); };
    // drawRunInGroups takes a getter for each sample's slots and a callback that tabulates that
    // sample once it is drawn.
    drawRunInGroups(
        draws_, first, samples.size(), [&](std::size_t i) { return sample(i).slots(); },
        [&](std::size_t i) { sample(i).tabulate(); });
  }

 private:
  ReplicationDraws draws_;
};

}  // namespace

Outcome readScaleTable(const std::string& path, int yCount, std::vector<double>& scale) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return tableError(path, 0, "the file cannot be opened");
  // Scale scores by raw score, with a flag per score to catch both repeats and gaps.
  std::vector<double> read(static_cast<std::size_t>(yCount), 0.0);
  std::vector<bool> seen(read.size(), false);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::istringstream cells(line);
    std::string rawCell, scaleCell, extra;
    // A line with no cell is blank and is skipped, though it still advances the line number.
    if (!(cells >> rawCell)) continue;
    double raw = 0.0, value = 0.0;
    // Exactly two cells, both finite numbers; a third cell fails the line.
    if (!(cells >> scaleCell) || (cells >> extra) || !readNumber(rawCell, raw) || !readNumber(scaleCell, value))
      return tableError(path, number, "a line is a Y raw score and its scale score");
    // With yCount 41, "40" is accepted, while "41", "-1" and "2.5" are refused.
    if (raw != std::floor(raw) || raw < 0.0 || raw >= yCount)
      return tableError(path, number, "raw score " + rawCell + " is not one of form Y's 0 to " +
                                          std::to_string(yCount - 1));
    const auto k = static_cast<std::size_t>(raw);
    if (seen[k]) return tableError(path, number, "raw score " + rawCell + " is listed twice");
    seen[k] = true;
    read[k] = value;
  }
  // bad() marks a read error; reaching end of file normally sets only eof and fail.
  if (file.bad()) return tableError(path, 0, "the file cannot be read");
  // Every raw score from 0 to yCount - 1 must have been listed.
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (!seen[k]) return tableError(path, 0, "raw score " + std::to_string(k) + " has no scale score");
  }
  // scale is replaced only on success and left as it was on any failure.
  scale = std::move(read);
  return Outcome::success();
}

Outcome prepareCommonItem(const CommonItemRun& settings, bool forSampling, CommonItemPopulation& c) {
  c.settings = settings;
  if (Outcome o = readGroupFile(settings.xGroupPath, "Xgroup", settings.anchor, c.p); !o.ok()) return o;
  if (Outcome o = readGroupFile(settings.yGroupPath, "Ygroup", settings.anchor, c.q); !o.ok()) return o;
  // Aligned before anything else reads anchors, so both tables and both views share one anchor
  // range.
  alignAnchorScores(c.p, c.q);
  // Checked after reading because a group file can list only total score 0.
  if (c.p.table.scores < 2 || c.q.table.scores < 2) return Outcome::failure(Status::badInput, kPopulationError);
  const int yCount = static_cast<int>(c.q.table.scores);
  if (!settings.tablePath.empty()) {
    if (Outcome o = readScaleTable(settings.tablePath, yCount, c.yScale); !o.ok()) return o;
  } else {
    // Without a Table file, Y's scale is the identity: raw score k has scale score k.
    c.yScale.resize(c.q.table.scores);
    for (std::size_t k = 0; k < c.yScale.size(); ++k) c.yScale[k] = static_cast<double>(k);
  }
  if (Outcome o = cellsPopulation(c, forSampling, c.cells); !o.ok()) return o;
  c.pCells = relative(c.p);
  c.qCells = relative(c.q);
  // The marginals are sized to each form's score count and filled from the count tables.
  c.xMarginal.resize(c.p.table.scores);
  c.yMarginal.resize(c.q.table.scores);
  scoreMarginal(c.p.table.view(), c.xMarginal);
  scoreMarginal(c.q.table.view(), c.yMarginal);
  return Outcome::success();
}

// No check is made here; the sizes are stored as given.
void setCommonItemSampleSizes(CommonItemPopulation& c, int np, int nq) {
  c.cells.xSampleSize = np;
  c.cells.ySampleSize = nq;
}

namespace {

double designWeight(const CommonItemPopulation& c) {
  // kProportionalWeight asks for w1 from the two sample sizes; any other value is used as it
  // stands.
  return c.settings.w1 == kProportionalWeight ? proportionalWeight(c.cells.xSampleSize, c.cells.ySampleSize)
                                              : c.settings.w1;
}

}  // namespace

CommonItemDesign::CommonItemDesign(const CommonItemPopulation& population)
    : population_(population), w1_(designWeight(population)) {}

// owned_ is declared before population_, so it is already set when population_ binds to *owned_.
CommonItemDesign::CommonItemDesign(std::shared_ptr<const CommonItemPopulation> owned)
    : owned_(std::move(owned)), population_(*owned_), w1_(designWeight(population_)) {}

std::unique_ptr<Design> CommonItemDesign::atSampleSizes(int nx, int ny) const {
  // The copy carries every prepared vector; only the sample sizes change, and the new design
  // computes w1 again from them.
  auto sized = std::make_shared<CommonItemPopulation>(population_);
  setCommonItemSampleSizes(*sized, nx, ny);
  // new is used because this constructor is private and make_unique cannot reach it.
  return std::unique_ptr<Design>(new CommonItemDesign(std::shared_ptr<const CommonItemPopulation>(std::move(sized))));
}

// The population's own relative cells and marginals, with no sums pointer, stand in for a sample.
EquatingInput CommonItemDesign::populationInput() const {
  const CommonItemPopulation& c = population_;
  EquatingInput in{c.xMarginal, c.yMarginal, static_cast<double>(c.cells.xSampleSize),
                   static_cast<double>(c.cells.ySampleSize)};
  in.p = {c.pCells, c.p.table.scores, c.p.table.anchors};
  in.q = {c.qCells, c.q.table.scores, c.q.table.anchors};
  in.w1 = w1_;
  in.anchor = c.settings.anchor;
  return in;
}

std::string commonItemReportLines(const CommonItemDesign& design) {
  // Held for the whole function, so every snprintf below formats its numbers under it.
  const ClassicNumbersScope classic;
  const CommonItemPopulation& c = design.population();
  const bool proportional = c.settings.w1 == kProportionalWeight;
  char buffer[160];
  std::string text = "Design:\tcommon items (Neat)\n";
  text += "Xgroup file:\t" + c.settings.xGroupPath + "\n";
  text += "Ygroup file:\t" + c.settings.yGroupPath + "\n";
  std::snprintf(buffer, sizeof buffer, "Group sizes (P, Q):\t%lf\t%lf\n", c.p.total, c.q.total);
  text += buffer;
  // anchors - 1 is the largest anchor score; a group file that reads successfully has at least one
  // anchor score.
  std::snprintf(buffer, sizeof buffer, "Anchor scores:\t0\t%zu\t%s\n", c.p.table.anchors - 1,
                c.settings.anchor == AnchorKind::internal ? "internal" : "external");
  text += buffer;
  std::snprintf(buffer, sizeof buffer, "Weight w1:\t%lf%s\n", design.w1(), proportional ? "\tproportional" : "");
  text += buffer;
  if (!c.settings.tablePath.empty()) text += "Table file:\t" + c.settings.tablePath + "\n";
  return text;
}

std::unique_ptr<DesignSamples> CommonItemDesign::newSamples() const {
  // Samples carry the design's w1, so a design made by atSampleSizes passes on its recomputed
  // weight.
  return std::make_unique<CommonItemSamples>(population_, w1_);
}

std::unique_ptr<DesignDraws> CommonItemDesign::newDraws(const DrawSettings& settings) const {
  return std::make_unique<CommonItemDraws>(population_.cells, settings);
}

}  // namespace varrow
