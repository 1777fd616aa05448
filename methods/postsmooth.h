#pragma once
// Equipercentile equating with cubic-spline postsmoothing in both directions, averaged.

#include <cstdint>
#include <memory>
#include <span>

namespace varrow {

// The vectors of one postsmoothing call, kept by the caller from call to call so that the
// replications of a run, all of the same sizes, take them once. Every call writes each entry it
// later reads, so results never depend on earlier calls. One workspace serves one thread.
class PostsmoothWorkspace {
 public:
  PostsmoothWorkspace();
  ~PostsmoothWorkspace();
  PostsmoothWorkspace(PostsmoothWorkspace&&) noexcept;
  PostsmoothWorkspace& operator=(PostsmoothWorkspace&&) noexcept;

  struct Storage;
  // The storage for these score ranges, made anew when they change. Throws std::bad_alloc.
  Storage& storageFor(int hiX, int hiY);

 private:
  std::unique_ptr<Storage> storage_;
};

// Score ranges loX..hiX and loY..hiY (lower bounds must be 0); gX, gY relative frequencies
// over them (read only); NX, NY the sample sizes. For each smoothing parameter S[k] (finite,
// >= 0), outputs[k] (hiX + 1 entries) receives the equating: the average of the smoothed
// X-to-Y equivalents and the inverse of the smoothed Y-to-X function. The splines are fitted
// to the scores whose percentile ranks lie strictly between prCut and 1 - prCut (the run
// passes 0.005) and continued by straight lines to half a score beyond the scale ends.
// Returns 0 on success (the opposite sense of the other methods) and 1, with outputs
// untouched, when the call cannot be served: a lower bound other than 0 (also caught by a
// check in checked builds), fewer than two Y scores or no X score, arrays shorter than the
// ranges, fewer outputs than parameters, a non-finite parameter, or an empty fitted range.
// Memory running out throws std::bad_alloc.
std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut, PostsmoothWorkspace& workspace);
// The same with a workspace of its own, for a single call.
std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut);

}  // namespace varrow
