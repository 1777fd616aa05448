// The headless runner as a user calls it: arguments, exit statuses, standard output and error.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using varrow::testutil::Outcome;
using varrow::testutil::RunnerFolder;

// Each test writes the nine-score population and few.txt, a four-score file with a dash in its X
// column, which the TooFewScores case expects to fail when the population is read.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("pop.txt", varrow::testutil::kPopulation);
    folder_.write("few.txt", "0 5 5 1\n1 5 5 2\n2 5 5 3\n3 - 5 4\n");
  }

  std::string path(const std::string& name) const { return folder_.path(name); }

  // Writes text under name, run.ctl by default, and returns the full path; studyFor writes through
  // this as well, so later tests can name run.ctl directly.
  std::string control(const std::string& text, const std::string& name = "run.ctl") const {
    return folder_.write(name, text);
  }

  static std::string slurp(const std::string& file) { return RunnerFolder::slurp(file); }

  Outcome run(const std::string& args) const { return folder_.run(args); }

  // Like run, but with standard error on a pseudo-terminal; err is what the terminal received.
  Outcome runOnTerminal(const std::string& args) const {
    // openpty returns the terminal's controlling end in terminal and the end the child writes to
    // in side.
    int terminal = -1;
    int side = -1;
    if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    // exec makes the runner replace the shell, so the exit status waitpid sees is the runner's
    // own; standard output goes to a file and standard error is left on the descriptor set up in
    // the child.
    const std::string command = "cd '" + folder_.dir().string() + "' && exec '" + VARROW_RUNNER + "' " + args + " > '" +
                                path("stdout") + "' < /dev/null";
    const pid_t child = ::fork();
    // In the child, the terminal end becomes descriptor 2, and both original descriptors are
    // closed so that only standard error holds the terminal.
    if (child == 0) {
      ::dup2(side, 2);
      ::close(side);
      ::close(terminal);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(side);
    // The parent has already closed its copy of side, so once the runner exits no writer is left
    // and the read loop ends.
    Outcome o;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got > 0) {
        o.err.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child's end has closed
      }
    }
    ::close(terminal);
    // waitpid comes only after the terminal has been drained, so the child is never left blocked
    // on a full terminal buffer.
    int raw = 0;
    ::waitpid(child, &raw, 0);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(path("stdout"));
    return o;
  }

  // Every study uses Seed 1234 and Scale 1 16 1 with the chosen method, parameter and replication
  // count, and the control file is written as run.ctl.
  std::string studyFor(const std::string& method, const std::string& parameter, int replications) const {
    return control("Input pop.txt\nOutput report.txt\nColumns 2 3 4\nSmooth " + method + "\nParameter " + parameter +
                   "\nReplications " + std::to_string(replications) + "\nSeed 1234\nScale 1 16 1\n");
  }

  RunnerFolder folder_;
};

// word is written after Smooth in the control file, and reportName is the text the report must
// print as the type of equating function.
struct MethodCase {
  const char* word;
  const char* parameter;
  const char* reportName;
};

class RunnerMethods : public RunnerTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(RunnerMethods, WritesTheReportAndNothingElse) {
  const MethodCase& m = GetParam();
  const Outcome o = run(studyFor(m.word, m.parameter, 50));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  const std::string report = slurp(path("report.txt"));
  // The report has to start with the version line, a blank line, the input file and the columns
  // read.
  EXPECT_EQ(report.rfind("Varrow 2.0\n\nInput file:\tpop.txt\nColumns read:\t2\t3\t4\n", 0), 0u) << report;
  EXPECT_NE(report.find(std::string("Type of equating function:\t") + m.reportName + "\n"), std::string::npos);
  EXPECT_NE(report.find("Seed:\t1234\n"), std::string::npos);
  EXPECT_NE(report.find("\nMean\t"), std::string::npos);

  // The population pass of the same method.
  const Outcome p = run(studyFor(m.word, m.parameter, 0));
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string pass = slurp(path("report.txt"));
  // With zero replications the report states 0 and has no Seed line and no Mean rows, since
  // nothing was drawn.
  EXPECT_NE(pass.find("Number of replications:\t0\n"), std::string::npos);
  EXPECT_EQ(pass.find("Seed:"), std::string::npos);
  EXPECT_EQ(pass.find("Mean\t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Methods, RunnerMethods,
                         ::testing::Values(MethodCase{"Post", "0.2", "Post-Smoothing"},
                                           MethodCase{"Pre", "2", "Pre-Smoothing"},
                                           MethodCase{"None", "0.25", "Unsmoothed equipercentile"},
                                           MethodCase{"Linear", "0.25", "Linear"},
                                           MethodCase{"Mean", "0.25", "Mean"}),
                         [](const auto& info) { return std::string(info.param.word); });

// The same control file run twice must write byte-identical reports.
TEST_F(RunnerTest, SameSeedSameBytes) {
  const std::string ctl = studyFor("Post", "0.3", 200);
  ASSERT_EQ(run(ctl).status, 0);
  const std::string first = slurp(path("report.txt"));
  ASSERT_EQ(run(ctl).status, 0);
  EXPECT_EQ(first, slurp(path("report.txt")));
}

TEST_F(RunnerTest, OutputOptionReplacesTheControlFilesPath) {
  const std::string ctl = studyFor("Mean", "0.25", 20);
  // --output replaces the control file's Output path, so report.txt is never created; the value -
  // sends the same report to standard output.
  const Outcome toFile = run("--output other.txt " + ctl);
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_FALSE(fs::exists(path("report.txt")));
  const std::string report = slurp(path("other.txt"));

  const Outcome toStdout = run("--output - " + ctl);
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, report);
  EXPECT_EQ(toStdout.err, "");
  EXPECT_FALSE(fs::exists(path("report.txt")));
}

struct MessageCase {
  const char* name;
  const char* control;  // nullptr: no control file at all
  const char* message;
};

class RunnerMessages : public RunnerTest, public ::testing::WithParamInterface<MessageCase> {};

// Every message case starts with an existing report holding old and requires it to be left as it
// was after the failure.
TEST_P(RunnerMessages, PrintsTheMessageWithOneLineEndAndExitsWithOne) {
  const MessageCase& m = GetParam();
  std::ofstream(path("report.txt")) << "old\n";
  // absent.ctl is never written, so the runner cannot open its control file.
  const std::string ctl = m.control ? control(m.control) : path("absent.ctl");
  const Outcome o = run(ctl);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, std::string(m.message) + "\n");
  EXPECT_EQ(slurp(path("report.txt")), "old\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RunnerMessages,
    ::testing::Values(
        MessageCase{"NoControlFile", nullptr, "Can't open the control file"},
        MessageCase{"BadKeyword", "Xyz\n", "Error format of control file."},
        MessageCase{"SmoothingParameter", "Smooth pre\n", "Invalid parameter for smoothing."},
        MessageCase{"NoInput", "Output report.txt\n", "Please choose input and output files."},
        MessageCase{"NoOutput", "Input pop.txt\n", "Please choose input and output files."},
        MessageCase{"MissingInput", "Input none.txt\nOutput report.txt\n", "Error when opening the input file."},
        MessageCase{"TooFewScores", "Input few.txt\nOutput report.txt\nColumns 2 3 4\n",
                    "Error when reading population distributions and population equating function."},
        MessageCase{"WrongColumns", "Input pop.txt\nOutput report.txt\nColumns 2 3 9\n",
                    "Error when opening the input file."},
        MessageCase{"UnwritableOutput", "Input pop.txt\nOutput no/such/dir/r.txt\nColumns 2 3 4\nSeed 5\n",
                    "Error when opening output file."},
        MessageCase{"Scale", "Input pop.txt\nOutput report.txt\nColumns 2 3 4\nScale 10 1 1\n",
                    "Invalid scale: the minimum must not exceed the maximum and the increment must be positive."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, CountsReplicationsOnATerminalAndWipesTheLine) {
  const std::string ctl = studyFor("Post", "0.2", 400);
  // The piped run gives the reference report; the run with standard error on a terminal must write
  // the same bytes.
  ASSERT_EQ(run(ctl).status, 0);
  const std::string piped = slurp(path("report.txt"));

  const Outcome o = runOnTerminal(ctl);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(slurp(path("report.txt")), piped);
  // The first replication is shown at once, later counts at most ten times a second, and the
  // line is blanked at the end.
  const std::string first = "\r1/400 replications";
  EXPECT_EQ(o.err.rfind(first, 0), 0u) << o.err;
  // The first count takes 19 characters: a carriage return and 18 visible characters, so the wipe
  // is a carriage return, 18 spaces and a carriage return, 20 characters long.
  std::string wipe(first.size() + 1, ' ');
  wipe.front() = '\r';
  wipe.back() = '\r';
  ASSERT_GE(o.err.size(), wipe.size());
  EXPECT_EQ(o.err.substr(o.err.size() - wipe.size()), wipe);
  EXPECT_EQ(o.err.find('\n'), std::string::npos);
  // No newline is written, and the final 400/400 count is expected never to appear.
  EXPECT_EQ(o.err.find("400/400"), std::string::npos);

  // A population pass has no replications to count.
  const Outcome pass = runOnTerminal(studyFor("Post", "0.2", 0));
  ASSERT_EQ(pass.status, 0);
  EXPECT_EQ(pass.err, "");
}

TEST_F(RunnerTest, UsageErrorsExitWithTwo) {
  // Cases: no arguments, an unknown option, two control files, --output with no value, an unknown
  // generator, a non-numeric thread count, and --generator with no value.
  for (const char* args : {"", "--bogus x.ctl", "a.ctl b.ctl", "--output", "--generator lcg x.ctl", "--threads x x.ctl",
                            "--generator"}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find("Usage: varrow-run"), std::string::npos) << args;
    EXPECT_EQ(o.out, "") << args;
  }
}

TEST_F(RunnerTest, HelpAndVersion) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: varrow-run [--output PATH] [--csv PATH] [--conversions-csv PATH] [--sample-sizes NX NY] [--generator legacy|philox] [--threads K] CONTROL_FILE"),
            std::string::npos);
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Varrow 2.0\n");
}

// With philox the report names its generator, and it is the same bytes on one core as on two;
// a control file's Generator line is read, and --generator overrides it.
TEST_F(RunnerTest, PhiloxRunIsTheSameOnAnyThreadsAndNamesItsGenerator) {
  studyFor("Post", "0.2", 200);
  ASSERT_EQ(run("--generator philox --threads 1 --output one.txt run.ctl").status, 0);
  // The --option=value form is accepted as well as the form with a separate value.
  ASSERT_EQ(run("--generator=philox --threads=2 --output two.txt run.ctl").status, 0);
  ASSERT_EQ(run("--output legacy.txt run.ctl").status, 0);
  const std::string one = slurp(path("one.txt"));
  EXPECT_EQ(one, slurp(path("two.txt")));
  EXPECT_NE(one.find("Seed:\t1234\nGenerator:\tphilox\n"), std::string::npos);
  // A run with the default generator writes no Generator line.
  EXPECT_EQ(slurp(path("legacy.txt")).find("Generator"), std::string::npos);

  // philox.ctl has no Output line, so every run of it gives the path with --output.
  control("Input pop.txt\nColumns 2 3 4\nSmooth Post\nParameter 0.2\nReplications 200\nSeed 1234\nScale 1 16 1\n"
          "Generator philox\n", "philox.ctl");
  ASSERT_EQ(run("--output file.txt philox.ctl").status, 0);
  EXPECT_EQ(slurp(path("file.txt")), one);
  // --generator legacy overrides the file's Generator philox, and the result matches the run with
  // the default generator byte for byte.
  ASSERT_EQ(run("--generator legacy --output back.txt philox.ctl").status, 0);
  EXPECT_EQ(slurp(path("back.txt")), slurp(path("legacy.txt")));
}

}  // namespace
