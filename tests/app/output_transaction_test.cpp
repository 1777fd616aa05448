// Every command's outputs as one transaction: all written, or none replaced; the same rules for
// paths, "-", links, clashes and messages in the run, compare and plan.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/runner_fixture.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;
using testutil::Outcome;
using testutil::RunnerFolder;
using testutil::kPopulation;

constexpr const char* kControl =
    "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 20\nSeed 11\nScale 1 16 1\n";

// One command as a user types it before the options under test; csvHeader starts its --csv file.
struct Command {
  const char* name;
  const char* words;
  const char* shownAs;  // how its messages start
  const char* csvHeader;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

constexpr Command kCommands[] = {
    {"Run", "", "varrow-run", "score,weight,"},
    {"Compare", "compare --method linear --method mean ", "varrow-run compare", "method,parameter,score,"},
    {"Plan", "plan --method linear --sizes 40 ", "varrow-run plan", "method,parameter,nx,"},
};

class EveryCommand : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override {
    folder_.write("pop.txt", kPopulation);
    folder_.write("run.ctl", kControl);
  }
  // The command's own words come first, then the options under test, then the control file, as a
  // user would type them.
  Outcome run(const std::string& options) const {
    return folder_.run(std::string(GetParam().words) + options + " run.ctl");
  }
  // Every file of the folder with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : folder_.entries()) {
      files[name] = fs::is_symlink(folder_.path(name)) ? "link to " + fs::read_symlink(folder_.path(name)).string()
                                                        : folder_.read(name);
    }
    return files;
  }
  RunnerFolder folder_;
};

TEST_P(EveryCommand, AFailedOutputLeavesEveryFileAsItWas) {
  folder_.write("out.txt", "old summary\n");
  folder_.write("old.csv", "old table\n");
  const auto before = snapshot();
  // Each case makes one output fail, by writing to /dev/full or into a missing folder, while the
  // other is valid. The valid one must not be replaced either.
  for (const char* options : {"--csv old.csv --output /dev/full", "--csv /dev/full --output out.txt",
                              "--csv old.csv --output no/such/folder/out.txt", "--csv no/such/c.csv --output out.txt"}) {
    const Outcome o = run(options);
    EXPECT_EQ(o.status, 1) << options << ": " << o.err;
    EXPECT_EQ(snapshot(), before) << options;
  }
}

TEST_P(EveryCommand, FailuresNameTheOptionThePathAndTheReason) {
  Outcome o = run("--csv no/such/c.csv --output out.txt");
  EXPECT_EQ(o.err, std::string(GetParam().shownAs) +
                       ": --csv no/such/c.csv: Error when opening output file: No such file or directory.\n");
  o = run("--csv /dev/full --output out.txt");
  // Writing to /dev/full fails with ENOSPC, so the message carries that system error text.
  EXPECT_EQ(o.err, std::string(GetParam().shownAs) + ": --csv /dev/full: Error when writing output file: No space "
                                                     "left on device.\n");
}

// Two outputs on one file, or an output on a file the command reads, would lose one of them.
TEST_P(EveryCommand, OneFileNamedTwiceIsAUsageErrorNamingBoth) {
  folder_.write("x.csv", "kept\n");
  fs::create_symlink("x.csv", folder_.path("link.csv"));
  const auto before = snapshot();
  struct Clash {
    const char* options;
    std::vector<const char*> named;
  };
  // The clashes are: the same file by another spelling, a name that does not exist yet, a link to
  // another output, the input file, and the control file. Each is a usage error that names both
  // sides.
  for (const Clash& c : {Clash{"--csv x.csv --output ./x.csv", {"--csv", "--output"}},
                         Clash{"--csv new.csv --output new.csv", {"--csv", "--output"}},
                         Clash{"--csv link.csv --output x.csv", {"--csv", "--output"}},
                         Clash{"--csv pop.txt --output out.txt", {"--csv", "the input file"}},
                         Clash{"--output ./run.ctl", {"--output", "the control file"}}}) {
    const Outcome o = run(c.options);
    EXPECT_EQ(o.status, 2) << c.options << ": " << o.err;
    for (const char* name : c.named) EXPECT_NE(o.err.find(name), std::string::npos) << c.options << ": " << o.err;
    EXPECT_EQ(snapshot(), before) << c.options;
  }
}

TEST_P(EveryCommand, DashIsStandardOutputForOneOutputAtATime) {
  // With --csv "-", the table goes to standard output, no file named "-" is made, and the summary
  // still goes to out.txt.
  Outcome o = run("--csv - --output out.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.rfind(GetParam().csvHeader, 0), 0u) << o.out.substr(0, 80);
  EXPECT_FALSE(fs::exists(folder_.path("-")));
  EXPECT_TRUE(fs::exists(folder_.path("out.txt")));

  // Both outputs on "-" is a usage error, found before anything is printed.
  o = run("--csv - --output -");
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("both write to standard output"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
}

TEST_P(EveryCommand, OptionsReadTheSameWay) {
  EXPECT_EQ(run("-o short.txt").status, 0);
  EXPECT_TRUE(fs::exists(folder_.path("short.txt")));
  for (const char* options : {"--output ''", "--output=", "-o ''", "--csv ''"}) {
    const Outcome o = run(options);
    EXPECT_EQ(o.status, 2) << options;
    EXPECT_NE(o.err.find("needs a path"), std::string::npos) << options << ": " << o.err;
  }
  // A repeated option is refused before any output is opened, so neither file is created.
  const Outcome twice = run("--csv a.csv --csv b.csv");
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("--csv given twice"), std::string::npos) << twice.err;
  EXPECT_FALSE(fs::exists(folder_.path("a.csv")));
  EXPECT_FALSE(fs::exists(folder_.path("b.csv")));
}

TEST_P(EveryCommand, WritesThroughLinksAndTakesLongNames) {
  folder_.write("real.csv", "old\n");
  fs::create_symlink("real.csv", folder_.path("link.csv"));
  fs::create_directory(folder_.path("d"));
  // A dangling link inside d whose target, ../fresh.txt, resolves to fresh.txt in the folder;
  // writing through it must create that file and keep the link.
  fs::create_symlink("../fresh.txt", folder_.path("d/dangling.txt"));
  // A 240-character file name must still be accepted.
  const std::string longName(240, 'n');
  ASSERT_EQ(run("--csv link.csv --output d/dangling.txt").status, 0);
  EXPECT_TRUE(fs::is_symlink(folder_.path("link.csv")));
  EXPECT_TRUE(fs::is_symlink(folder_.path("d/dangling.txt")));
  EXPECT_EQ(folder_.read("real.csv").rfind(GetParam().csvHeader, 0), 0u);
  EXPECT_TRUE(fs::exists(folder_.path("fresh.txt")));

  const Outcome o = run("--output " + longName);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::exists(folder_.path(longName)));
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryCommand, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- signals ---------------------------------------------------------------------------------

class StoppedWhileWriting : public ::testing::TestWithParam<int> {};

// A scale of 150000 points makes the report and the conversions table tens of megabytes, so the
// signal comes while their temporaries are being written.
TEST_P(StoppedWhileWriting, RemovesEveryTemporaryAndExitsWith128PlusTheSignal) {
  RunnerFolder folder;
  folder.write("pop.txt", kPopulation);
  folder.write("big.ctl", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth Linear\nReplications 20\n"
                          "Seed 11\nScale 1 16 0.0001\n");
  // The previous report must outlive the stopped run unchanged.
  folder.write("report.txt", "the previous report\n");
  const std::set<std::string> before = folder.entries();

  // start launches the runner without waiting for it, so the test can signal it while it writes.
  const pid_t pid = folder.start({"--conversions-csv", "conversions.csv", "big.ctl"});
  ASSERT_GT(pid, 0);

  bool writing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 200 microseconds, for up to 60 seconds, until a new entry appears, which is a
  // temporary being written.
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    writing = folder.entries().size() > before.size();
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(writing) << "no temporary file appeared";
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the runner did not end itself";
  // The runner must end itself with 128 plus the signal's number; for example, SIGTERM, number 15,
  // gives 143.
  EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam()) << "the run ended by itself before it was stopped";
  EXPECT_EQ(folder.read("report.txt"), "the previous report\n");
  // The same set of names as before: no temporary is left and no new output appears.
  EXPECT_EQ(folder.entries(), before);
}

// sigabbrev_np gives the signal's short name, such as "INT", for the test's name.
INSTANTIATE_TEST_SUITE_P(Signals, StoppedWhileWriting, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace varrow
