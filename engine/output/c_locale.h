#pragma once
// Reading and printing numbers in the engine must not follow the user's locale: the window
// toolkit adopts the environment's locale at start-up, and a decimal comma there would misread
// population files and change the digits of a report.

#include <locale.h>

namespace varrow {

// While alive, the calling thread reads and prints numbers in the "C" locale; the thread's
// previous locale comes back on destruction. Without a "C" locale object (out of memory) it
// changes nothing.
class ClassicNumbersScope {
 public:
  ClassicNumbersScope();
  ~ClassicNumbersScope();
  ClassicNumbersScope(const ClassicNumbersScope&) = delete;
  ClassicNumbersScope& operator=(const ClassicNumbersScope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

}  // namespace varrow
