/*
 * Fits the random-groups design to the Design interface: RandomGroupsSamples holds one
 * replication's X and Y counts and proportions, and RandomGroupsDraws fills them through a
 * ReplicationDraws built on the same Population. RandomGroupsDesign hands out both from its
 * population, and for other sample sizes it makes a copy that owns its own Population.
 */
#include "engine/design/random_groups.h"

#include <array>
#include <vector>

#include "engine/study/run_driver.h"
#include "engine/design/sample_draws.h"

namespace varrow {
namespace {

// Buffers are sized once from the score counts, and the sample sizes are fixed here, so each
// replication's draw only overwrites them.
class RandomGroupsSamples final : public DesignSamples {
 public:
  explicit RandomGroupsSamples(const Population& p)
      : xCounts(static_cast<std::size_t>(p.xCount)),
        yCounts(static_cast<std::size_t>(p.yCount)),
        x(static_cast<std::size_t>(p.xCount)),
        y(static_cast<std::size_t>(p.yCount)),
        xSize(static_cast<double>(p.xSampleSize)),
        ySize(static_cast<double>(p.ySampleSize)) {}

  EquatingInput input() const override { return {x, y, xSize, ySize}; }
  SampleSlots slots() { return {xCounts, yCounts, x, y}; }

 private:
  std::vector<std::int32_t> xCounts, yCounts;
  std::vector<double> x, y;
  double xSize, ySize;
};

class RandomGroupsDraws final : public DesignDraws {
 public:
  RandomGroupsDraws(const Population& population, const DrawSettings& s)
      : draws_(population, s.generator, s.seed, s.legacy) {}

  bool anyOrder() const override { return draws_.anyOrder(); }
  void draw(std::int64_t replication, DesignSamples& samples) override {
    // The cast requires samples to have come from a random-groups design's newSamples; any other
    // DesignSamples would make it undefined.
    draws_.draw(replication, static_cast<RandomGroupsSamples&>(samples).slots());
  }
  void drawRun(std::int64_t first, std::span<DesignSamples* const> samples) override {
    // The empty afterwards function means nothing runs between lane groups; the caller reads the
    // filled samples once drawRun returns.
    drawRunInGroups(
        draws_, first, samples.size(),
        [&](std::size_t i) { return static_cast<RandomGroupsSamples&>(*samples[i]).slots(); }, {});
  }

 private:
  ReplicationDraws draws_;
};

}  // namespace

Outcome readRandomGroups(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input) {
  // A failed read is passed on unchanged with kInputFileError, and only a successful read is
  // checked for score points, so each failure keeps its own message.
  if (Outcome read = readPopulation(path, columns, input); !read.ok()) return read;
  if (!hasEnoughScorePoints(input)) return Outcome::failure(Status::badInput, kPopulationError);
  return Outcome::success();
}

EquatingInput RandomGroupsDesign::populationInput() const {
  return {population_.xProportions, population_.yProportions, static_cast<double>(population_.xSampleSize),
          static_cast<double>(population_.ySampleSize)};
}

std::unique_ptr<DesignSamples> RandomGroupsDesign::newSamples() const {
  return std::make_unique<RandomGroupsSamples>(population_);
}

std::unique_ptr<DesignDraws> RandomGroupsDesign::newDraws(const DrawSettings& settings) const {
  return std::make_unique<RandomGroupsDraws>(population_, settings);
}

std::unique_ptr<Design> RandomGroupsDesign::atSampleSizes(int nx, int ny) const {
  // The resized copy is held by a shared pointer inside the new design, which keeps the lifetime
  // rule of the public constructor without the caller owning anything.
  auto sized = std::make_shared<const Population>(withSampleSizes(population_, nx, ny));
  return std::unique_ptr<Design>(new RandomGroupsDesign(std::move(sized)));
}

}  // namespace varrow
