// The one rule for the user's folders: an absolute XDG_* folder, else under an absolute home,
// and never a path relative to the working folder.
#include "base/user_folders.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvcal {
namespace {

// Snapshots every variable in kNames before each test and puts it back afterwards, so setting and
// unsetting them here leaves the process environment as it found it.
class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // Absent and empty are kept apart, so a variable that was unset is unset again rather than
      // restored as an empty string.
      Saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    // Saved was filled in kNames order, so index i restores the same variable.
    for (size_t i = 0; i < Saved.size(); ++i)
      Set(kNames[i], Saved[i] ? Saved[i]->c_str() : nullptr);
  }
  // A null Value unsets the variable, which is how both the tests and TearDown express "absent".
  static void Set(const char* Name, const char* Value) {
    if (Value) {
      setenv(Name, Value, 1);
    } else {
      unsetenv(Name);
    }
  }
  static constexpr const char* kNames[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                           "XDG_STATE_HOME", "QVCAL_PORT_DIR",  "XDG_RUNTIME_DIR"};
  std::vector<std::optional<std::string>> Saved;
};

TEST_F(UserFolders, eachFolderFollowsTheSameRule) {
  struct TFolder {
    const char* Xdg;
    const char* UnderHome;
    std::function<std::filesystem::path()> Get;
  };
  const std::vector<TFolder> folders = {
      {"XDG_CONFIG_HOME", "/h/.config/qvcal", UserSettingsFolder},
      {"XDG_DATA_HOME", "/h/.local/share/qvcal", UserDataFolder},
      {"XDG_STATE_HOME", "/h/.local/state/qvcal", UserStateFolder},
  };
  const passwd* pw = getpwuid(getuid());
  // Only an absolute home from the password database is kept; when there is none, the prefix check
  // below is skipped.
  const std::string account = (pw && pw->pw_dir && pw->pw_dir[0] == '/') ? pw->pw_dir : "";
  for (const auto& f : folders) {
    Set("HOME", "/h");
    Set(f.Xdg, "/x");
    EXPECT_EQ(f.Get(), "/x/qvcal") << f.Xdg;
    Set(f.Xdg, "relative");
    EXPECT_EQ(f.Get(), f.UnderHome) << f.Xdg << " relative is ignored";
    unsetenv(f.Xdg);
    EXPECT_EQ(f.Get(), f.UnderHome) << f.Xdg;
    // An empty HOME and a relative HOME are both unusable, so the result must fall back to the
    // account's home or be empty.
    for (const char* home : {"", "relative/home"}) {
      Set("HOME", home);
      const std::filesystem::path got = f.Get();
      // The account's home from the password database, or nothing: never the working folder.
      EXPECT_TRUE(got.empty() || got.is_absolute()) << got;
      if (!account.empty()) {
        EXPECT_EQ(got.string().rfind(account, 0), 0u) << got;
      }
    }
    unsetenv("HOME");
    EXPECT_TRUE(f.Get().empty() || f.Get().is_absolute()) << f.Get();
  }
  Set("HOME", "/h");
  // The settings file is qvcal.conf inside the settings folder, here /h/.config/qvcal.
  EXPECT_EQ(UserSettingsFile(), "/h/.config/qvcal/qvcal.conf");
}

TEST_F(UserFolders, thePortFolderIsTheSettingElseTheRuntimeFolderElseOnePerUser) {
  Set("QVCAL_PORT_DIR", "/p");
  Set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(PortFolder(), "/p");
  unsetenv("QVCAL_PORT_DIR");
  EXPECT_EQ(PortFolder(), "/run/user/7/qvcal-ports");
  unsetenv("XDG_RUNTIME_DIR");
  // Without either setting, the folder is per user in /tmp, named with the real user id.
  EXPECT_EQ(PortFolder(), "/tmp/qvcal-ports-" + std::to_string(getuid()));
}

}  // namespace
}  // namespace qvcal
#endif
