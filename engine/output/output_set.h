#pragma once
// The files one command writes, as one transaction: each regular file is written to a temporary
// file beside it (registered for removal on a signal, engine/output/temporary_files.h), and only when
// every output was written are they renamed into place. A failure, or the set's end without
// commit, removes the temporaries, so every existing file keeps its bytes and no new file appears.
// "-" is standard output, written when its turn comes; a device or pipe is written in place.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/output/temporary_files.h"

namespace varrow {

// Writes one output to the path it is given (empty: standard output); returns success or the
// failure with its message (kOpenOutputError or kWriteOutputError, engine/output/output_file.h), with
// errno left at the system's reason, as writeOutputFile leaves them. The reason travels in errno
// because the report's writer keeps a signature that returns its text alone (engine/output/report.h).
using PathWriter = std::function<Outcome(const std::string& path)>;

// A file a command reads, so that no output may replace it: what to call it and its path.
struct NamedFile {
  std::string name;  // "the input file"
  std::string path;
};

// The index of an output that was not asked for; writing it writes nothing.
inline constexpr std::size_t kNoOutput = static_cast<std::size_t>(-1);

class OutputSet {
 public:
  // command starts every message ("varrow-run plan").
  explicit OutputSet(std::string command);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // Adds an output and returns its index. name is the option that named it ("--csv") or what
  // stands for one ("the control file's Output"). A plain output's failures are the writer's
  // message alone (a report whose messages are fixed); others read "COMMAND: NAME PATH: REASON".
  enum class Messages { named, plain };
  std::size_t add(std::string name, std::string path, Messages messages = Messages::named);

  // Success, or badInput with the first usage problem: an empty path, more than one output on
  // standard output, two outputs that are one file, or an output that is one of the files read.
  // Files are the same when device and inode agree, or, for one not there yet, when their paths
  // with links followed agree. Devices and pipes may be shared.
  Outcome check(const std::vector<NamedFile>& reads) const;

  // Writes output k (kNoOutput: nothing) through writer: to its temporary, to the device, or to standard output.
  // Returns success, or the writer's failure (writeFailed when the set's own step failed) with the
  // message as add() describes; the set is then spoiled and commits nothing.
  Outcome write(std::size_t k, const PathWriter& writer);

  // Renames every written temporary into place, an existing file's permissions kept; a signal
  // meanwhile is acted on afterwards. Returns success, or writeFailed with the message.
  Outcome commit();

 private:
  struct Output {
    std::string name;
    std::string path;
    Messages messages;
    std::string target;                       // path with links followed
    std::unique_ptr<TemporaryName> staged;    // written, not yet renamed
    bool keepMode = false;
    unsigned mode = 0;
  };

  // The writer's words as the set shows them: alone for a plain output, else after the command,
  // option and path, with the system's reason.
  Outcome failure(const Output& output, Status status, const std::string& words, int error) const;
  Outcome stage(Output& output);
  void abandon();

  std::string command_;
  std::vector<Output> outputs_;
  bool spoiled_ = false;
};

}  // namespace varrow
