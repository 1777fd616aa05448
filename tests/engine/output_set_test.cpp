/*
 * Tests the output set, which registers each output under its option, has a path writer write it
 * somewhere other than the target, and puts files in place only on commit. A failed write makes
 * commit fail, leaving earlier targets unchanged and no stray files. A set dropped without commit
 * leaves nothing. Commit keeps an existing file's permissions. Check reports outputs that are one
 * file under two names, or that are an input, while devices may be shared.
 */
#include "engine/output/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>

#include "engine/output/output_file.h"
#include "engine/output/temporary_files.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using testutil::readText;
using testutil::TempDir;

// The returned writer writes the text to whatever path the set hands it; a non-negative fputs
// result counts as success.
PathWriter writes(const std::string& content) {
  return [content](const std::string& path) {
    return writeOutputFile(path, [&](std::FILE* file) { return std::fputs(content.c_str(), file) >= 0; });
  };
}

// A target already NAME_MAX long still gets a distinct temporary that fits the limit and keeps the
// suffix, so the name must be shortened rather than lengthened.
TEST(TemporaryNameBeside, StaysInTheFolderAndWithinTheNameLimit) {
  const TempDir dir;
  for (const std::size_t length : {std::size_t{1}, std::size_t{200}, std::size_t{NAME_MAX}}) {
    const std::string target = dir.file(std::string(length, 'r'));
    const std::string temporary = temporaryNameBeside(target, "tmp123-4");
    const std::filesystem::path p(temporary);
    EXPECT_EQ(p.parent_path(), dir.path()) << length;
    EXPECT_LE(p.filename().string().size(), std::size_t{NAME_MAX}) << length;
    EXPECT_TRUE(p.filename().string().ends_with(".tmp123-4")) << length;
    EXPECT_NE(temporary, target);
  }
}

TEST(OutputSet, ALaterFailureLeavesEarlierFilesAsTheyWere) {
  const TempDir dir;
  const std::string kept = dir.write("kept.txt", "old\n");
  OutputSet outputs("tool");
  const std::size_t first = outputs.add("--output", kept);
  const std::size_t second = outputs.add("--csv", dir.file("new.csv"));
  ASSERT_EQ(outputs.write(first, writes("new\n")), "");
  // The writer fakes a full disk: errno is set to ENOSPC and the message shows the system's text
  // for it after the tool, option and path.
  const std::string message = outputs.write(second, [](const std::string&) {
    errno = ENOSPC;
    return std::string(kWriteOutputError);
  });
  EXPECT_EQ(message, "tool: --csv " + dir.file("new.csv") +
                         ": Error when writing output file: No space left on device.");
  EXPECT_NE(outputs.commit(), "");
  EXPECT_EQ(readText(kept), "old\n");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"kept.txt"});
}

TEST(OutputSet, CommitRenamesEveryFileKeepingItsPermissions) {
  const TempDir dir;
  const std::string kept = dir.write("kept.txt", "old\n");
  // 0640 is not a default mode, so the test can see commit carry it over to the replacement.
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  OutputSet outputs("tool");
  const std::size_t first = outputs.add("--output", kept, OutputSet::Messages::plain);
  const std::size_t second = outputs.add("--csv", dir.file("new.csv"));
  ASSERT_EQ(outputs.check({{"the input file", dir.file("input.txt")}}), "");
  ASSERT_EQ(outputs.write(first, writes("new\n")), "");
  ASSERT_EQ(outputs.write(second, writes("a,b\n")), "");
  EXPECT_EQ(readText(kept), "old\n") << "nothing is in place before the commit";
  ASSERT_EQ(outputs.commit(), "");
  EXPECT_EQ(readText(kept), "new\n");
  EXPECT_EQ(readText(dir.file("new.csv")), "a,b\n");
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"kept.txt", "new.csv"}));
  struct stat status;
  ASSERT_EQ(::stat(kept.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(OutputSet, AnUncommittedSetLeavesNothingBehind) {
  const TempDir dir;
  {
    OutputSet outputs("tool");
    ASSERT_EQ(outputs.write(outputs.add("--csv", dir.file("a.csv")), writes("x\n")), "");
  }
  // Leaving scope without commit removes what was written.
  EXPECT_EQ(dir.entryCount(), 0u);
}

TEST(OutputSet, CheckNamesClashesAndLeavesDevicesShared) {
  const TempDir dir;
  dir.write("x.csv", "x");
  // A hard link names the same file, so it must clash with x.csv.
  std::filesystem::create_hard_link(dir.file("x.csv"), dir.file("hard.csv"));
  struct Case {
    std::string first, second;
    bool clash;
  };
  // A path through "." also clashes, /dev/null twice does not, and "-" clashes only with itself.
  for (const Case& c : {Case{dir.file("x.csv"), dir.file("hard.csv"), true},
                        Case{dir.file("new.csv"), dir.file(".") + "/new.csv", true},
                        Case{dir.file("a.csv"), dir.file("b.csv"), false}, Case{"/dev/null", "/dev/null", false},
                        Case{"-", dir.file("a.csv"), false}, Case{"-", "-", true}}) {
    OutputSet outputs("tool");
    outputs.add("--output", c.first);
    outputs.add("--csv", c.second);
    EXPECT_EQ(outputs.check({}).empty(), !c.clash) << c.first << " " << c.second;
  }
  OutputSet outputs("tool");
  outputs.add("--csv", dir.file("x.csv"));
  EXPECT_EQ(outputs.check({{"the input file", dir.file("hard.csv")}}),
            "--csv " + dir.file("x.csv") + " is the input file " + dir.file("hard.csv"));
}

}  // namespace
}  // namespace varrow
