// The shared back end: a PostgreSQL server that every bench of a lab points at, reached with
// libpq. Each statement is sent with PQexecParams, its values apart from its text.
#include <libpq-fe.h>

#include "journal/sql_connection.h"

namespace qvcal::journal {

namespace {

// Any number, the same in every program: the one lock that orders the writers of the chain.
constexpr const char* kWriterLock = "SELECT pg_advisory_xact_lock(7310027)";

void IgnoreNotice(void*, const char*) {}

class TPostgresConnection final : public TSqlConnection {
 public:
  explicit TPostgresConnection(const std::string& Url) : Shown(UrlWithoutPassword(Url)) {
    // A server that does not answer is reported within seconds, not after the system's TCP
    // time-out. These come before the URL, whose own settings therefore win.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "qvcal", Url.c_str(), nullptr};
    Conn = PQconnectdbParams(keys, values, 1);
    if (!Conn || PQstatus(Conn) != CONNECTION_OK) {
      const std::string why = Conn ? PQerrorMessage(Conn) : "out of memory";
      PQfinish(Conn);  // a constructor that throws runs no destructor
      Conn = nullptr;
      Fail("cannot be reached: " + why);
    }
    PQsetNoticeProcessor(Conn, IgnoreNotice, nullptr);
  }
  ~TPostgresConnection() override { PQfinish(Conn); }

  std::vector<TSqlRow> Run(const std::string& Sql, const std::vector<TSqlValue>& Params) override {
    std::vector<const char*> values;
    values.reserve(Params.size());
    for (const auto& p : Params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* res = PQexecParams(Conn, Sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string why = PQresultErrorMessage(res);
      PQclear(res);
      Fail(PQstatus(Conn) == CONNECTION_BAD ? "the connection was lost: " + why : why);
    }
    std::vector<TSqlRow> rows;
    const int n = PQntuples(res);
    const int columns = PQnfields(res);
    rows.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
      TSqlRow row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(
              std::string(PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(res);
    return rows;
  }

  void BeginWrite() override {
    Run("BEGIN", {});
    Run(kWriterLock, {});
  }
  void Commit() override { Run("COMMIT", {}); }
  void Rollback() noexcept override {
    PGresult* res = PQexec(Conn, "ROLLBACK");
    PQclear(res);
  }

  int SchemaVersion() override {
    Run("CREATE TABLE IF NOT EXISTS qv_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)", {});
    const auto rows = Run("SELECT value FROM qv_meta WHERE key = 'schema_version'", {});
    return rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
  }
  void SetSchemaVersion(int Version) override {
    Run("INSERT INTO qv_meta (key, value) VALUES ('schema_version', $1) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        {std::to_string(Version)});
  }
  std::string Where() const override { return Shown; }

 private:
  [[noreturn]] void Fail(std::string Why) const {
    while (!Why.empty() && (Why.back() == '\n' || Why.back() == ' ')) Why.pop_back();
    // libpq's messages name the host and the user, never the password; the URL shown is
    // stripped of it.
    throw TStoreError("the records server " + Shown + ": " + Why);
  }

  std::string Shown;
  PGconn* Conn = nullptr;
};

}  // namespace

std::unique_ptr<TSqlConnection> OpenPostgres(const std::string& Url) {
  return std::make_unique<TPostgresConnection>(Url);
}

}  // namespace qvcal::journal
