#pragma once
// A file in a private temporary folder that a fuzz target rewrites for every input, so the
// readers see the bytes through the same stdio calls as a user's file. The folder goes when
// the process exits normally.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace varrow::fuzz {

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/varrow-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    for (const std::string& name : written_) ::unlink(name.c_str());
    ::rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Replaces the file's content with the given bytes and returns its path.
  std::string write(const char* name, const void* data, std::size_t size) {
    const std::string path = path_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    remember(path);
    return path;
  }

 private:
  void remember(const std::string& path) {
    for (const std::string& name : written_) {
      if (name == path) return;
    }
    written_.push_back(path);
  }

  std::string path_;
  std::vector<std::string> written_;
};

// One folder for the whole process.
inline ScratchFolder& scratch() {
  static ScratchFolder folder;
  return folder;
}

}  // namespace varrow::fuzz
