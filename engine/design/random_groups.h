#pragma once
// The random-groups design: forms X and Y taken by two random samples of one population, so each
// replication draws two independent samples, one from each form's score distribution, and the
// methods equate the two marginal distributions. The population file is read by
// engine/design/population_input.h and prepared by engine/design/population.h; samples are drawn by
// engine/design/sample_draws.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/design/design.h"
#include "engine/design/population.h"

namespace varrow {

// Reads the population file and checks that both forms have enough score points: fails with
// badInput and "Error when opening the input file." when the file cannot be read, or with
// kPopulationError. Preparing (preparePopulation) follows once the caller has checked its other
// settings, in the order its messages promise.
Outcome readRandomGroups(const std::string& path, const std::array<std::int16_t, 3>& columns, PopulationInput& input);

class RandomGroupsDesign final : public Design {
 public:
  // The population must outlive the design and everything made from it.
  explicit RandomGroupsDesign(const Population& population) : population_(population) {}

  const Population& population() const { return population_; }

  DesignBits designBit() const override { return kRandomGroups; }
  const char* name() const override { return "random groups"; }
  int xCount() const override { return population_.xCount; }
  int yCount() const override { return population_.yCount; }
  int xSampleSize() const override { return population_.xSampleSize; }
  int ySampleSize() const override { return population_.ySampleSize; }
  std::span<const double> xWeights() const override { return population_.xProportions; }
  std::span<const double> yScale() const override { return population_.yScale; }
  EquatingInput populationInput() const override;
  std::unique_ptr<DesignSamples> newSamples() const override;
  std::unique_ptr<DesignDraws> newDraws(const DrawSettings& settings) const override;
  std::unique_ptr<Design> atSampleSizes(int nx, int ny) const override;

 private:
  explicit RandomGroupsDesign(std::shared_ptr<const Population> owned) : owned_(std::move(owned)), population_(*owned_) {}

  std::shared_ptr<const Population> owned_;  // set only in a copy made by atSampleSizes
  const Population& population_;
};

}  // namespace varrow
