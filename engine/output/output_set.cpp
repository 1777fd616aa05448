/*
 * Outputs are registered with add, vetted together by check, written one by one through write and
 * made visible by commit. write hands each PathWriter the path it should fill: empty for "-", the
 * path as given for a device or pipe, and otherwise a new temporary beside the link-followed
 * target. The first failing write or rename sets spoiled_, after which every later write and
 * commit only reports failure. abandon unlinks whatever temporaries are still staged, and the
 * destructor calls it, so a set that never commits leaves no temporaries behind.
 */
#include "engine/output/output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/output/output_file.h"

namespace varrow {
namespace {

// What a file is, for telling whether two paths name the same one.
struct Identity {
  bool exists = false;
  bool shareable = false;  // a device or pipe
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonical;
};

// Stats the link-followed target. A file that is not there keeps exists false and is known only by
// its canonical path, for which weakly_canonical resolves the leading parts that do exist. If
// making the path absolute or canonical fails, the followed path is compared as written instead.
Identity identify(const std::string& path) {
  Identity id;
  const std::string target = followLinks(path);
  struct stat status;
  if (::stat(target.c_str(), &status) == 0) {
    id.exists = true;
    id.shareable = !S_ISREG(status.st_mode);
    id.device = status.st_dev;
    id.inode = status.st_ino;
  }
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(target, error), error);
  id.canonical = error ? target : canonical.string();
  return id;
}

// A device or pipe never clashes. Two existing files clash only when device and inode are equal,
// which also catches hard links and other spellings of one file. In every other case, including
// when only one of them exists, the canonical paths decide.
bool sameFile(const Identity& a, const Identity& b) {
  if (a.shareable || b.shareable) return false;
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.canonical == b.canonical;
}

// The writer's words, with the system's reason when there is one: "Error when writing output file:
// No space left on device."
std::string withReason(std::string words, int error) {
  // For example, ("Error when writing output file.", ENOSPC) drops the final period and appends
  // the system's text and a new period. An error of 0 leaves the words as they are.
  if (error == 0) return words;
  if (!words.empty() && words.back() == '.') words.pop_back();
  return words + ": " + std::strerror(error) + ".";
}

}  // namespace

OutputSet::OutputSet(std::string command) : command_(std::move(command)) {}

OutputSet::~OutputSet() { abandon(); }

std::size_t OutputSet::add(std::string name, std::string path, Messages messages) {
  outputs_.push_back(Output{std::move(name), std::move(path), messages, {}, nullptr});
  return outputs_.size() - 1;
}

std::string OutputSet::check(const std::vector<NamedFile>& reads) const {
  const Output* onStandardOutput = nullptr;
  for (const Output& o : outputs_) {
    if (o.path.empty()) return o.name + " needs a path";
    if (o.path != "-") continue;
    if (onStandardOutput != nullptr) return onStandardOutput->name + " and " + o.name + " both write to standard output";
    onStandardOutput = &o;
  }
  std::vector<Identity> ids;
  // "-" gets a shareable identity, so sameFile never pairs it with anything. Each pair of outputs
  // is compared once (j > i), and each output is compared with every read file that has a nonempty
  // path. The first clash found is the answer.
  for (const Output& o : outputs_) ids.push_back(o.path == "-" ? Identity{true, true, 0, 0, {}} : identify(o.path));
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs_.size(); ++j) {
      if (sameFile(ids[i], ids[j])) {
        return outputs_[i].name + " " + outputs_[i].path + " and " + outputs_[j].name + " " + outputs_[j].path +
               " are the same file";
      }
    }
    for (const NamedFile& read : reads) {
      if (!read.path.empty() && sameFile(ids[i], identify(read.path))) {
        return outputs_[i].name + " " + outputs_[i].path + " is " + read.name + " " + read.path;
      }
    }
  }
  return {};
}

std::string OutputSet::failure(const Output& output, const std::string& words, int error) const {
  if (output.messages == Messages::plain) return words;
  const std::string shown = output.path == "-" ? "- (standard output)" : output.path;
  return command_ + ": " + output.name + " " + shown + ": " + withReason(words, error);
}

// Creates the output's temporary beside the file it will replace; the empty text, or why not.
std::string OutputSet::stage(Output& output) {
  output.target = followLinks(output.path);
  struct stat existing;
  if (::stat(output.target.c_str(), &existing) == 0) {
    // Renaming would get past a write-protected file, which opening it for writing would not.
    if (::access(output.target.c_str(), W_OK) != 0) return kOpenOutputError;
    // target, keepMode and mode stay on the output for commit, which renames onto target and
    // restores mode. A write-protected existing file fails here with errno still at access's
    // reason.
    output.keepMode = true;
    output.mode = existing.st_mode & 0777;
  }
  static std::atomic<unsigned long> counter{0};
  // With O_EXCL a name already taken fails with EEXIST, and the loop moves on to the next counter
  // value. Any other error, or 100 taken names, gives kOpenOutputError with errno left at open's
  // reason, which write reads.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tag = "tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    auto name = std::make_unique<TemporaryName>(temporaryNameBeside(output.target, tag));
    // Owner-writable until it is renamed, whatever the mode it will end with.
    const int descriptor = ::open(name->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                  output.keepMode ? 0600 : 0666);
    if (descriptor >= 0) {
      ::close(descriptor);
      // Only the name is kept: the writer opens the temporary again by its path.
      output.staged = std::move(name);
      return {};
    }
    if (errno != EEXIST) break;
  }
  return kOpenOutputError;
}

std::string OutputSet::write(std::size_t k, const PathWriter& writer) {
  if (k == kNoOutput) return {};
  Output& output = outputs_.at(k);
  // Once the set is spoiled no writer runs, so nothing more is staged, and the message carries no
  // system reason.
  if (spoiled_) return failure(output, kWriteOutputError, 0);
  std::string problem;
  // errno is cleared, so a writer that fails without a system error leaves 0 and its message gets
  // no reason appended.
  errno = 0;
  if (output.path == "-") {
    problem = writer("");
  } else if (struct stat status; ::stat(followLinks(output.path).c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    // A device or pipe gets the path as given, so the writer writes to it directly and there is
    // nothing to rename later.
    problem = writer(output.path);
  } else {
    problem = stage(output);
    if (problem.empty()) problem = writer(output.staged->path());
  }
  if (problem.empty()) return {};
  // errno is read before abandon, whose unlink calls could overwrite it.
  const int error = errno;
  abandon();
  spoiled_ = true;
  return failure(output, problem, error);
}

std::string OutputSet::commit() {
  if (spoiled_) return command_ + ": nothing written";
  const SignalsHeldBack held;
  for (Output& output : outputs_) {
    if (output.staged == nullptr) continue;
    const char* staged = output.staged->path().c_str();
    // A kept mode is applied just before the rename. The temporary was created 0600 so that it
    // stayed owner-writable while being written. A new file keeps the mode it was created with,
    // 0666 less the umask.
    if ((output.keepMode && ::chmod(staged, output.mode) != 0) || std::rename(staged, output.target.c_str()) != 0) {
      const std::string message = failure(output, kWriteOutputError, errno);
      // Outputs renamed earlier in this loop already had staged reset, so abandon unlinks only the
      // temporaries not yet moved.
      abandon();
      spoiled_ = true;
      return message;
    }
    output.staged.reset();
  }
  return {};
}

// Resetting staged means a second call, such as the destructor's after a failure, skips the
// outputs already removed.
void OutputSet::abandon() {
  for (Output& output : outputs_) {
    if (output.staged == nullptr) continue;
    ::unlink(output.staged->path().c_str());
    output.staged.reset();
  }
}

}  // namespace varrow
