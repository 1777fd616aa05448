#pragma once
// printf onto an open file for the engine's text outputs, remembering whether any print of a
// series failed, so that one check at the end covers a whole file.

#include <cstdarg>
#include <cstdio>

namespace varrow {

class ReportStream {
 public:
  explicit ReportStream(std::FILE* file) : file_(file) {}

  [[gnu::format(printf, 2, 3)]] void print(const char* format, ...) {
    if (failed_) return;
    std::va_list args;
    va_start(args, format);
    if (std::vfprintf(file_, format, args) < 0) failed_ = true;
    va_end(args);
  }

  bool failed() const { return failed_; }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

}  // namespace varrow
