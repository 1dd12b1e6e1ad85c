// The embedded back end: one SQLite database file, in WAL mode (readers do not stop a writer),
// with a busy time-out so that two programs writing at once wait for each other instead of
// failing, and every statement prepared once per connection.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include "journal/sql_connection.h"

namespace qvcal::journal {

namespace {

// Long enough for another bench program's record or import to finish; short enough that a
// program holding the database for good is reported rather than waited for.
constexpr int kBusyTimeoutMs = 15000;

class TSqliteConnection final : public TSqlConnection {
 public:
  explicit TSqliteConnection(const std::string& File) : Path(File) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(Path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) Fail("its folder cannot be created: " + ec.message());
    const int rc = sqlite3_open_v2(
        Path.c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
      const std::string why = Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc);
      sqlite3_close(Db);
      Db = nullptr;
      Fail("cannot be opened: " + why);  // NOLINT
    }
    sqlite3_busy_timeout(Db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(Db, 1);
    try {
      // WAL: readers and one writer at a time without blocking each other; FULL: a record
      // reported written is on the disk.
      SetWalMode();
      Exec("PRAGMA synchronous=FULL");
    } catch (...) {
      sqlite3_close(Db);  // a constructor that throws runs no destructor
      Db = nullptr;
      throw;
    }
  }
  ~TSqliteConnection() override {
    for (auto& [sql, stmt] : Prepared) sqlite3_finalize(stmt);
    sqlite3_close(Db);
  }

  std::vector<TSqlRow> Run(const std::string& Sql, const std::vector<TSqlValue>& Params) override {
    sqlite3_stmt* stmt = Statement(Sql);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < Params.size(); ++i) {
      // Not "$" + to_string(): GCC 12 at -O3 warns of an overlapping copy there that cannot
      // happen (-Wrestrict).
      std::string name = "$";
      name += std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;
      const int rc = Params[i]
                         ? sqlite3_bind_text(stmt, index, Params[i]->data(),
                                             static_cast<int>(Params[i]->size()), SQLITE_TRANSIENT)
                         : sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) Fail(sqlite3_errmsg(Db));
    }
    std::vector<TSqlRow> rows;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        const std::string why = sqlite3_errmsg(Db);
        sqlite3_reset(stmt);
        Fail(why);
      }
      TSqlRow row;
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    return rows;
  }

  void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() noexcept override { sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr); }

  int SchemaVersion() override {
    const auto rows = Run("PRAGMA user_version", {});
    return rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
  }
  void SetSchemaVersion(int Version) override {
    Exec("PRAGMA user_version=" + std::to_string(Version));
  }
  std::string Where() const override { return Path; }

 private:
  [[noreturn]] void Fail(const std::string& Why) const {
    throw TStoreError("the records database " + Path + ": " + Why);
  }
  void Exec(const std::string& Sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(Db);
      sqlite3_free(message);
      Fail(why);
    }
  }
  // The journal mode is kept in the file, so only its first opening changes it; that change
  // takes the file for itself and is not covered by the busy time-out, so it is tried again
  // while another program holds the file (two programs creating one database at once).
  void SetWalMode() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const int rc = sqlite3_exec(Db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) Fail(sqlite3_errmsg(Db));
      if (std::chrono::steady_clock::now() > deadline) Fail(sqlite3_errmsg(Db));
      sqlite3_sleep(10);
    }
  }
  sqlite3_stmt* Statement(const std::string& Sql) {
    const auto it = Prepared.find(Sql);
    if (it != Prepared.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errmsg(Db));
    }
    Prepared.emplace(Sql, stmt);
    return stmt;
  }

  std::string Path;
  sqlite3* Db = nullptr;
  std::map<std::string, sqlite3_stmt*> Prepared;
};

}  // namespace

std::unique_ptr<TSqlConnection> OpenSqlite(const std::string& Path) {
  return std::make_unique<TSqliteConnection>(Path);
}

}  // namespace qvcal::journal
