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

#include "engine/output/temporary_files.h"

namespace varrow {

// Writes one output to the path it is given (empty: standard output); returns the empty text or
// its message (kOpenOutputError or kWriteOutputError, engine/output/output_file.h), with errno left at
// the system's reason, as writeOutputFile leaves them.
using PathWriter = std::function<std::string(const std::string& path)>;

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

  // The first usage problem, or the empty text: an empty path, more than one output on standard
  // output, two outputs that are one file, or an output that is one of the files read. Files are
  // the same when device and inode agree, or, for one not there yet, when their paths with links
  // followed agree. Devices and pipes may be shared.
  std::string check(const std::vector<NamedFile>& reads) const;

  // Writes output k (kNoOutput: nothing) through writer: to its temporary, to the device, or to standard output.
  // Returns the empty text, or the failure message; the set is then spoiled and commits nothing.
  std::string write(std::size_t k, const PathWriter& writer);

  // Renames every written temporary into place, an existing file's permissions kept; a signal
  // meanwhile is acted on afterwards. Returns the empty text or the failure message.
  std::string commit();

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

  std::string failure(const Output& output, const std::string& words, int error) const;
  std::string stage(Output& output);
  void abandon();

  std::string command_;
  std::vector<Output> outputs_;
  bool spoiled_ = false;
};

}  // namespace varrow
