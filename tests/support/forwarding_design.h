#pragma once
// A design that answers every question by another design it owns, for tests that replace one part
// of a design (its samples, its draws) and must keep the rest exactly as the real one has it.

#include <memory>
#include <span>
#include <utility>

#include "engine/design/design.h"

namespace varrow::testutil {

class ForwardingDesign : public Design {
 public:
  explicit ForwardingDesign(std::unique_ptr<Design> inner) : inner_(std::move(inner)) {}

  DesignBits designBit() const override { return inner_->designBit(); }
  const char* name() const override { return inner_->name(); }
  int xCount() const override { return inner_->xCount(); }
  int yCount() const override { return inner_->yCount(); }
  int xSampleSize() const override { return inner_->xSampleSize(); }
  int ySampleSize() const override { return inner_->ySampleSize(); }
  std::span<const double> xWeights() const override { return inner_->xWeights(); }
  std::span<const double> yScale() const override { return inner_->yScale(); }
  EquatingInput populationInput() const override { return inner_->populationInput(); }
  std::unique_ptr<DesignSamples> newSamples() const override { return inner_->newSamples(); }
  std::unique_ptr<DesignDraws> newDraws(const DrawSettings& settings) const override {
    return inner_->newDraws(settings);
  }
  std::unique_ptr<Design> atSampleSizes(int nx, int ny) const override { return inner_->atSampleSizes(nx, ny); }

 protected:
  const Design& inner() const { return *inner_; }

 private:
  std::unique_ptr<Design> inner_;
};

}  // namespace varrow::testutil
