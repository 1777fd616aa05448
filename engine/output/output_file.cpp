#include "engine/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

#include "engine/output/c_locale.h"
#include "engine/output/temporary_files.h"

namespace varrow {
namespace {

OutputWrite failed(OutputWrite::Failure failure, int error) { return {failure, error}; }

// The first failure of a series of steps, with its error number.
class Steps {
 public:
  void check(bool done) {
    if (!done && ok_) {
      ok_ = false;
      error_ = errno;
    }
  }
  bool ok() const { return ok_; }
  OutputWrite result() const { return ok_ ? OutputWrite{} : failed(OutputWrite::write, error_); }

 private:
  bool ok_ = true;
  int error_ = 0;
};

// Devices and pipes cannot be replaced by renaming; they are written directly.
OutputWrite writeInPlace(const std::string& path, const ContentWriter& write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return failed(OutputWrite::open, errno);
  errno = 0;
  Steps steps;
  steps.check(write(file));
  steps.check(std::fflush(file) == 0);
  steps.check(std::fclose(file) == 0);
  return steps.result();
}

// A new file beside target under a name no other writer has, registered so that a signal
// removes it; created with 0666 so that the kernel applies the umask, which the program never has
// to read (reading it means setting it, which other threads would see).
int createTemporary(const std::string& target, std::unique_ptr<TemporaryName>& temporary) {
  static std::atomic<unsigned long> counter{0};
  const auto stamp = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(stamp % 1000000007UL) + "-" +
                            std::to_string(counter.fetch_add(1));
    temporary = std::make_unique<TemporaryName>(temporaryNameBeside(target, tag));
    const int descriptor = ::open(temporary->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// A regular file is replaced only once the new content is complete, so a failed write leaves the
// old file as it was.
OutputWrite writeReplacing(const std::string& path, const ContentWriter& write) {
  // Replace the file a link points to rather than the link.
  const std::string target = followLinks(path);
  bool keepMode = false;
  mode_t mode = 0;
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0) {
    // Renaming would get past a write-protected file, which opening it for writing would not.
    if (::access(path.c_str(), W_OK) != 0) return failed(OutputWrite::open, errno);
    // Keep the file's permissions, as truncating it in place would.
    keepMode = true;
    mode = existing.st_mode & 0777;
  }

  std::unique_ptr<TemporaryName> name;
  const int descriptor = createTemporary(target, name);
  const char* temporary = name->path().c_str();
  if (descriptor < 0) return failed(OutputWrite::open, errno);
  std::FILE* file = nullptr;
  if ((keepMode && ::fchmod(descriptor, mode) != 0) || (file = ::fdopen(descriptor, "w")) == nullptr) {
    const int error = errno;
    ::close(descriptor);
    ::unlink(temporary);
    return failed(OutputWrite::open, error);
  }

  errno = 0;
  Steps steps;
  steps.check(write(file));
  steps.check(std::fflush(file) == 0);
  // Some file systems cannot sync; the data then stays where the system keeps it.
  steps.check(::fsync(::fileno(file)) == 0 || errno == EINVAL);
  steps.check(std::fclose(file) == 0);
  if (steps.ok()) steps.check(std::rename(temporary, target.c_str()) == 0);
  if (!steps.ok()) ::unlink(temporary);
  return steps.result();
}

OutputWrite writeAnyOutput(const std::string& path, const ContentWriter& write) {
  const ClassicNumbersScope classicNumbers;
  if (path.empty()) {
    errno = 0;
    Steps steps;
    steps.check(write(stdout));
    steps.check(std::fflush(stdout) == 0);
    return steps.result();
  }
  // The paths of the file and its temporary take memory before anything is opened.
  try {
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return writeInPlace(path, write);
    return writeReplacing(path, write);
  } catch (const std::bad_alloc&) {
    return failed(OutputWrite::open, ENOMEM);
  }
}

}  // namespace

std::string followLinks(const std::string& path) {
  std::string current = path;
  // The system's own limit on links in one lookup; a longer chain is left for open to refuse.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return current;
    link.resize(static_cast<std::size_t>(length));
    const std::size_t slash = current.rfind('/');
    current = link.front() == '/' || slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
  }
  return current;
}

OutputWrite writeOutput(const std::string& path, const ContentWriter& write) {
  const OutputWrite result = writeAnyOutput(path, write);
  errno = result.error;
  return result;
}

std::string writeOutputFile(const std::string& path, const ContentWriter& write) {
  switch (writeOutput(path, write).failure) {
    case OutputWrite::none: return {};
    case OutputWrite::open: return kOpenOutputError;
    case OutputWrite::write: return kWriteOutputError;
  }
  return kWriteOutputError;
}

}  // namespace varrow
