#pragma once
// Work on the task scheduler's threads, in one place: the comparison and the sample-size planner
// both hand their independent tasks over here.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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

}  // namespace varrow
