// A run that fails or is stopped never costs the user the report already on disk, and a report
// that cannot be written completely is a failure with its own message.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "app/runner_fixture.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;
using testutil::Outcome;
using testutil::RunnerFolder;
using testutil::kPopulation;

constexpr const char* kOldReport = "the previous report\n";

std::string controlFor(const std::string& input, const std::string& output, int replications) {
  return "Input " + input + "\nOutput " + output + "\nColumns 2 3 4\nSmooth Post\nParameter 0.3\nReplications " +
         std::to_string(replications) + "\nSeed 11\nScale 1 16 1\n";
}

class ReportKeeping : public ::testing::Test {
 protected:
  void SetUp() override { folder_.write("pop.txt", kPopulation); }
  RunnerFolder folder_;
};

class InterruptedRun : public ReportKeeping, public ::testing::WithParamInterface<int> {};

// The report is written only once the replications are done, and then through a temporary file
// renamed into place, so a run stopped on its way leaves the previous report whole.
TEST_P(InterruptedRun, LeavesTheExistingReportUntouched) {
  folder_.write("report.txt", kOldReport);
  const std::string control =
      folder_.write("run.ctl", controlFor(folder_.path("pop.txt"), folder_.path("report.txt"), 2000000000));
  const std::set<std::string> before = folder_.entries();

  const pid_t pid = folder_.start({control});
  ASSERT_GT(pid, 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The runner ends itself on the signals it can catch, with the status a shell gives a killed command.
  if (GetParam() == SIGKILL) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended by itself before it was stopped";
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  } else {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam()) << "the run ended by itself before it was stopped";
  }
  EXPECT_EQ(folder_.read("report.txt"), kOldReport);
  EXPECT_EQ(folder_.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Permission bits do not stop the superuser, so as root the runner runs as nobody.
std::string asOrdinaryUser() {
  if (::geteuid() != 0) return "";
  return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

struct ProtectionCase {
  const char* name;
  mode_t folderMode;
  mode_t reportMode;
};

void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }

class Protected : public ReportKeeping, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(Protected, FolderOrReportGivesTheOpenMessageAndKeepsTheReport) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
  ASSERT_EQ(::chmod(folder_.dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder_.path("pop.txt").c_str(), 0644), 0);
  fs::create_directory(folder_.path("out"));
  const std::string report = folder_.write("out/report.txt", kOldReport);
  ASSERT_EQ(::chmod(report.c_str(), GetParam().reportMode), 0);
  ASSERT_EQ(::chmod(folder_.path("out").c_str(), GetParam().folderMode), 0);
  const std::string control = folder_.write("run.ctl", controlFor("pop.txt", "out/report.txt", 20));
  ASSERT_EQ(::chmod(control.c_str(), 0644), 0);
  // Standard output and error go to files in the folder, which the other user must be able to create.
  ASSERT_EQ(::chmod(folder_.dir().c_str(), 0777), 0);

  const Outcome o = folder_.run("run.ctl", asOrdinaryUser());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error when opening output file.\n");
  EXPECT_EQ(folder_.read("out/report.txt"), kOldReport);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_.path("out"))) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"report.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, Protected,
                         ::testing::Values(ProtectionCase{"ReadOnlyFolder", 0555, 0666},
                                           ProtectionCase{"WriteProtectedReport", 0777, 0444}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportKeeping, FullDeviceGivesTheWriteMessage) {
  folder_.write("run.ctl", controlFor("pop.txt", "/dev/full", 20));
  const Outcome o = folder_.run("run.ctl");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error when writing output file.\n");
  EXPECT_EQ(o.out, "");
}

TEST_F(ReportKeeping, FullStandardOutputGivesTheWriteMessage) {
  folder_.write("run.ctl", controlFor("pop.txt", "unused.txt", 20));
  const Outcome o = folder_.run("--output - run.ctl", "", "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error when writing output file.\n");
  EXPECT_FALSE(fs::exists(folder_.path("unused.txt")));
}

}  // namespace
}  // namespace varrow
