#pragma once
// Work on the task scheduler's threads, in one place: the comparison and the sample-size planner
// both hand their independent tasks over here.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstddef>

namespace varrow {

// Calls task(k) once for every k in [0, count) on the arena's threads, in no fixed order, and
// returns when all are done. Each task must touch only what is its own (its k's slots), so that
// the results cannot depend on which thread ran which task, or how many there were.
template <class Task>
void forEachOnArena(tbb::task_arena& arena, std::size_t count, const Task& task) {
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t k = range.begin(); k != range.end(); ++k) task(k);
    });
  });
}

// Blocks 0 .. count - 1 through three steps: prepare(block, slot) one block at a time in block
// order, produce(block, slot) on the arena's threads, several blocks at once, then consume(block,
// slot) one block at a time in block order. A block holds its slot (block % slots) from its
// prepare to the end of its consume; since blocks finish in order and at most slots are under
// way, no two blocks under way share a slot. Once consume returns false no further block is
// prepared, produced or consumed. What prepare and consume see, and in what order, is the same for
// any count of threads.
template <class Prepare, class Produce, class Consume>
void inOrderBlocksOnArena(tbb::task_arena& arena, std::size_t count, std::size_t slots, const Prepare& prepare,
                          const Produce& produce, const Consume& consume) {
  std::size_t next = 0;
  std::atomic<bool> stopped{false};
  // The scheduler orders every step after the ones it depends on, but ThreadSanitizer cannot see
  // it do so (the library is not built for it). Each step therefore starts and ends with a
  // read-modify-write of this counter, as does the caller around the whole, which makes the same
  // order visible: slots filled by one thread and read or freed by another are then no race.
  std::atomic<std::size_t> handOver{0};
  const auto seam = [&handOver] { handOver.fetch_add(1, std::memory_order_acq_rel); };
  seam();
  arena.execute([&] {
    tbb::parallel_pipeline(
        slots,
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control& control) -> std::size_t {
                                              if (next == count || stopped.load()) {
                                                control.stop();
                                                return 0;
                                              }
                                              seam();
                                              prepare(next, next % slots);
                                              seam();
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, std::size_t>(tbb::filter_mode::parallel,
                                                       [&](std::size_t block) {
                                                         seam();
                                                         if (!stopped.load()) produce(block, block % slots);
                                                         seam();
                                                         return block;
                                                       }) &
            tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, [&](std::size_t block) {
              seam();
              if (!stopped.load() && !consume(block, block % slots)) stopped.store(true);
              seam();
            }));
  });
  seam();
}

}  // namespace varrow
