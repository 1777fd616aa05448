#pragma once
// A fresh folder for one test of the headless runner, and the runner called in it as a user
// calls it: arguments, exit status, standard output and standard error.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace varrow::testutil {

// Raw score, X and Y frequencies, Y scale score: forms of nine score points.
inline const std::string kPopulation =
    "0 2 1 1.0\n1 6 3 2.5\n2 15 9 4.0\n3 26 20 6.0\n4 30 28 8.5\n5 24 27 11.0\n6 13 18 13.5\n7 5 9 15.0\n8 1 3 16.0\n";

struct Outcome {
  int status = -1;  // exit status; -1 when the runner did not exit on its own (a signal)
  std::string out;
  std::string err;
};

class RunnerFolder {
 public:
  const std::filesystem::path& dir() const { return folder_.path(); }
  std::string path(std::string_view name) const { return folder_.file(name); }

  // Writes the bytes as they are and returns the file's path.
  std::string write(std::string_view name, std::string_view content) const { return folder_.write(name, content); }

  static std::string slurp(const std::string& file) { return readText(file); }
  std::string read(std::string_view name) const { return slurp(path(name)); }

  // The names in the folder, to show that a run left nothing behind.
  std::set<std::string> entries() const { return folder_.entries(); }

  // Runs the runner inside the folder, so relative paths resolve there. prefix goes before the
  // runner (another command that starts it), and so does the environment's
  // VARROW_RUNNER_WRAPPER (a memory checker, say); stdoutTarget replaces the file that collects
  // standard output. A run that hangs is stopped after five minutes and then shows as exit
  // status 124.
  Outcome run(const std::string& args, const std::string& prefix = "", const std::string& stdoutTarget = "") const {
    const char* wrapper = std::getenv("VARROW_RUNNER_WRAPPER");
    const std::string out = stdoutTarget.empty() ? path(".stdout") : stdoutTarget;
    const std::string command = "cd '" + dir().string() + "' && timeout -k 10 300 " + prefix + " " +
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

  // Starts the runner inside the folder with these arguments, its standard output and error
  // thrown away, and returns at once: its process id, or -1 when it could not be started.
  pid_t start(std::vector<std::string> args) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string chdirTo = dir().string();
    posix_spawn_file_actions_addchdir_np(&actions, chdirTo.c_str());
    std::string runner = VARROW_RUNNER;
    std::vector<char*> argv = {runner.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

 private:
  TempDir folder_;
};

}  // namespace varrow::testutil
