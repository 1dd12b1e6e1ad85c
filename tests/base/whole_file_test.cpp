// Whole-file replacement: the old contents or all of the new ones, and nothing else changed
// around the target (its permissions, a symbolic link that leads to it, files beside it).
#include "base/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qvcal {
namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    Dir = fs::temp_directory_path() / ("qvcal-whole-file-" + std::to_string(rd()));
    ASSERT_TRUE(fs::create_directory(Dir));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Dir, ignored);
  }

  static void Put(const fs::path& File, const std::string& Text) {
    std::ofstream(File, std::ios::binary) << Text;
  }
  static std::string Get(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static TWholeFileResult Write(const fs::path& File, const std::string& Text) {
    return WriteFileWhole(File, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
  }
  size_t EntryCount() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir)) ++n;
    return n;
  }

  fs::path Dir;
};

TEST_F(WholeFileTest, ReplacesTheContentsAndLeavesNothingBeside) {
  const fs::path target = Dir / "t.trr";
  EXPECT_EQ(Write(target, "new file"), TWholeFileResult::Written);
  EXPECT_EQ(Get(target), "new file");
  EXPECT_EQ(Write(target, "second"), TWholeFileResult::Written);
  EXPECT_EQ(Get(target), "second");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(WholeFileTest, BeginFailsWhereNoFileCanBeCreatedAndLeavesTheTargetAlone) {
  EXPECT_FALSE(TWholeFile(Dir / "missing" / "t.trr").Begin());
  EXPECT_FALSE(TWholeFile(Dir).Begin());  // a folder in the way
  EXPECT_EQ(Write(Dir / "missing" / "t.trr", "x"), TWholeFileResult::CannotCreate);
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(WholeFileTest, EachReplacementHasATemporaryFileOfItsOwn) {
  const fs::path target = Dir / "t.trr";
  Put(target, "old");
  {
    TWholeFile first(target);
    TWholeFile second(target);
    ASSERT_TRUE(first.Begin());
    ASSERT_TRUE(second.Begin());
    EXPECT_EQ(EntryCount(), 3u);  // the target and two temporary files
    const std::string text = "from the second";
    EXPECT_EQ(second.Commit(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              TWholeFileResult::Written);
    EXPECT_EQ(Get(target), text);
  }
  // The first one was never committed: its temporary file goes with it.
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(Get(target), "from the second");
}

#ifndef _WIN32

mode_t ModeOf(const fs::path& File) {
  struct stat st {};
  EXPECT_EQ(stat(File.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(WholeFileTest, AnExistingTargetKeepsItsPermissions) {
  for (const mode_t mode : {0600, 0640, 0664, 0444}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    const fs::path target = Dir / "t.trr";
    fs::remove(target);
    Put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    EXPECT_EQ(Write(target, "new"), TWholeFileResult::Written);
    EXPECT_EQ(Get(target), "new");
    EXPECT_EQ(ModeOf(target), mode);
  }
}

TEST_F(WholeFileTest, ANewFileGetsTheModeOfAnyNewFile) {
  const mode_t previous = umask(027);
  const fs::path target = Dir / "t.trr";
  const TWholeFileResult result = Write(target, "new");
  umask(previous);
  EXPECT_EQ(result, TWholeFileResult::Written);
  EXPECT_EQ(ModeOf(target), 0640u);
}

TEST_F(WholeFileTest, ASymbolicLinkIsWrittenThroughAndStaysALink) {
  fs::create_directory(Dir / "tables");
  const fs::path real = Dir / "tables" / "bench3.trr";
  Put(real, "old");
  struct TCase {
    const char* Name;
    fs::path LinkTo;  // as the link holds it
  };
  const TCase cases[] = {{"absolute", real}, {"relative", fs::path("tables") / "bench3.trr"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path link = Dir / "current.trr";
    fs::remove(link);
    fs::create_symlink(c.LinkTo, link);
    const std::string text = std::string("through the ") + c.Name + " link";
    EXPECT_EQ(Write(link, text), TWholeFileResult::Written);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(Get(real), text);
  }
  // A link to a file that does not exist yet creates that file.
  const fs::path dangling = Dir / "next.trr";
  fs::create_symlink(Dir / "tables" / "next-real.trr", dangling);
  EXPECT_EQ(Write(dangling, "created"), TWholeFileResult::Written);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
  EXPECT_EQ(Get(Dir / "tables" / "next-real.trr"), "created");
  // Nothing is left beside the real file either.
  size_t beside = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir / "tables")) ++beside;
  EXPECT_EQ(beside, 2u);
}

// A FIFO or a device node is never replaced by a file (as root, "saving" over /dev/null would
// leave the machine without it), also when a link leads there; nor is one read, which for a
// FIFO without a writer would block for good.
TEST_F(WholeFileTest, WhatIsNoRegularFileIsNeitherReplacedNorRead) {
  const fs::path fifo = Dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = Dir / "link.trr";
  fs::create_symlink(fifo, link);
  for (const fs::path& target : {fifo, link}) {
    SCOPED_TRACE(target.string());
    EXPECT_FALSE(ReplaceableTarget(target));
    TWholeFile file(target);
    EXPECT_FALSE(file.Begin());
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileStart(target, 16, bytes));
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(EntryCount(), 2u) << "no temporary file either";
  EXPECT_TRUE(ReplaceableTarget(Dir / "new.trr"));
}

TEST(TemporaryName, OnlyTheSaveTemporaryFormCounts) {
  struct TCase {
    const char* Name;
    bool Matches;
    uint64_t Pid;
  };
  const TCase cases[] = {
      {".t.trr.4242-0-17.tmp", true, 4242},
      {".a.b.c.7-12-0.tmp", true, 7},
      {".x.1-0-1.tmp", true, 1},
      {".t.trr.4242-0-17.tmp.bak", false, 0},
      {"t.trr.4242-0-17.tmp", false, 0},   // no leading dot
      {"..4242-0-17.tmp", false, 0},       // no name
      {".t.trr.42a2-0-17.tmp", false, 0},  // not a number
      {".t.trr.4242-0.tmp", false, 0},     // one part short
      {".t.trr.0-0-1.tmp", false, 0},      // no process 0
      {".t.trr.-0-1.tmp", false, 0},
      {".tmp", false, 0},
  };
  for (const TCase& c : cases) {
    uint64_t pid = 0;
    EXPECT_EQ(ParseTemporaryName(c.Name, pid), c.Matches) << c.Name;
    if (c.Matches) {
      EXPECT_EQ(pid, c.Pid) << c.Name;
    }
  }
}

// A save killed halfway leaves its temporary file; the next save in that folder removes it, but
// never one whose process still runs (it may be in the middle of its own save).
TEST_F(WholeFileTest, LeftoversOfKilledRunsGoWithTheNextSaveInTheFolder) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // gone now: its id is free
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  const fs::path leftover = Dir / (".t.trr." + dead + "-0-99.tmp");
  const fs::path running = Dir / (".t.trr." + alive + "-5-99.tmp");
  const fs::path other = Dir / ("notes." + dead + "-0-99.tmp");
  const fs::path folder = Dir / (".d." + dead + "-0-1.tmp");
  for (const fs::path& f : {leftover, running, other}) Put(f, "");
  fs::create_directory(folder);
  EXPECT_EQ(Write(Dir / "t.trr", "new"), TWholeFileResult::Written);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(Get(Dir / "t.trr"), "new");
}

#endif

}  // namespace
}  // namespace qvcal
