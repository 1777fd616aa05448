#pragma once
// A fresh folder for one test of the headless runner, and the runner called in it as a user
// calls it: arguments, exit status, standard output and standard error.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace varrow::testutil {

struct Outcome {
  int status = -1;  // exit status; -1 when the runner did not exit on its own (a signal)
  std::string out;
  std::string err;
};

class RunnerFolder {
 public:
  RunnerFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varrow-runner-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    dir_ = pattern;
  }
  ~RunnerFolder() {
    std::error_code ignored;
    // A test may have made a folder read-only; make it removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                                  std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(dir_, ignored);
  }
  RunnerFolder(const RunnerFolder&) = delete;
  RunnerFolder& operator=(const RunnerFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(std::string_view name) const { return (dir_ / name).string(); }

  // Writes the bytes as they are and returns the file's path.
  std::string write(std::string_view name, std::string_view content) const {
    const std::string file = path(name);
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string read(std::string_view name) const { return slurp(path(name)); }

  // The names in the folder, to show that a run left nothing behind.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Runs the runner inside the folder, so relative paths resolve there. prefix goes before the
  // runner (another command that starts it), and so does the environment's
  // VARROW_RUNNER_WRAPPER (a memory checker, say); stdoutTarget replaces the file that collects
  // standard output. A run that hangs is stopped after five minutes and then shows as exit
  // status 124.
  Outcome run(const std::string& args, const std::string& prefix = "", const std::string& stdoutTarget = "") const {
    const char* wrapper = std::getenv("VARROW_RUNNER_WRAPPER");
    const std::string out = stdoutTarget.empty() ? path(".stdout") : stdoutTarget;
    const std::string command = "cd '" + dir_.string() + "' && timeout -k 10 300 " + prefix + " " +
                                (wrapper != nullptr ? wrapper : "") + " '" + VARROW_RUNNER + "' " + args + " > '" +
                                out + "' 2> '" + path(".stderr") + "' < /dev/null";
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = read(".stdout");
    o.err = read(".stderr");
    std::error_code ignored;
    std::filesystem::remove(path(".stdout"), ignored);
    std::filesystem::remove(path(".stderr"), ignored);
    return o;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace varrow::testutil
