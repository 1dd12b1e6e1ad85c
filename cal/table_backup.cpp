/*
 * Chooses the backup folder, the environment variable before the state folder, and a fresh file
 * name in it: a UTC stamp to the millisecond, the family's kind and, on a clash, a counter.
 */
#include "cal/table_backup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/user_folders.h"
#include "base/utc_time.h"

namespace qvcal {

namespace {

std::filesystem::path FromEnv(const char* Name) {
  const char* value = std::getenv(Name);
  // An unset or empty variable gives an empty path, which callers read as not set.
  return (value != nullptr && *value != '\0') ? std::filesystem::path(value)
                                              : std::filesystem::path();
}

}  // namespace

std::filesystem::path TableBackupFolder() {
  if (auto dir = FromEnv("QVCAL_BACKUP_DIR"); !dir.empty()) return dir;
  const std::filesystem::path state = UserStateFolder();
  return state.empty() ? state : state / "backup";
}

std::filesystem::path NewTableBackupPath(int Family) {
  const std::filesystem::path folder = TableBackupFolder();
  if (folder.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    // Only a reported error gives up; permissions are set only on a folder made here.
    if (!std::filesystem::create_directories(folder, ec) && ec) return {};
    // Tables are the user's work: nobody else reads or replaces them.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  const TUtcTime t = UtcTimeOf(std::chrono::system_clock::now());
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Microsecond / 1000);
  const std::string kind = Family == 2 ? "qv2_1" : "qv2";
  std::filesystem::path path = folder / (std::string(stamp) + "-" + kind + ".trr");
  // Two tables read within one millisecond keep both.
  for (int n = 2; std::filesystem::exists(path, ec); ++n) {
    // A clash on "...-123-qv2.trr" tries "...-123-2-qv2.trr", then "-3-", until a name is free.
    path = folder / (std::string(stamp) + "-" + std::to_string(n) + "-" + kind + ".trr");
  }
  return path;
}

}  // namespace qvcal
