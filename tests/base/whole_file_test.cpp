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

#endif

}  // namespace
}  // namespace qvcal
