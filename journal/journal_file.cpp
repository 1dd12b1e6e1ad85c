#include "journal/journal_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/user_folders.h"
#include "base/utc_time.h"

namespace qvcal::journal {

namespace {

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

std::string Pad(long Value, int Width) {
  std::string s = std::to_string(Value);
  while (static_cast<int>(s.size()) < Width) s.insert(s.begin(), '0');
  return s;
}

// Ids sort by time and differ between two programs writing in the same microsecond.
std::string NewId(const std::chrono::system_clock::time_point Now) {
  std::random_device rd;
  const unsigned salt = rd() & 0xFFFF;
  static const char kDigits[] = "0123456789abcdef";
  std::string tail;
  for (int shift = 12; shift >= 0; shift -= 4) tail += kDigits[(salt >> shift) & 0xF];
  const TUtcTime t = UtcTimeOf(Now);
  return Pad(t.Year, 4) + Pad(t.Month, 2) + Pad(t.Day, 2) + "-" + Pad(t.Hour, 2) +
         Pad(t.Minute, 2) + Pad(t.Second, 2) + "-" + tail;
}

std::string IsoTime(const std::chrono::system_clock::time_point Now) {
  const TUtcTime t = UtcTimeOf(Now);
  return Pad(t.Year, 4) + "-" + Pad(t.Month, 2) + "-" + Pad(t.Day, 2) + "T" + Pad(t.Hour, 2) +
         ":" + Pad(t.Minute, 2) + ":" + Pad(t.Second, 2) + "." + Pad(t.Microsecond, 6) + "Z";
}

// Writes Line at the end of the file in one call and flushes it to the disk.
std::string AppendLine(const std::string& Path, const std::string& Line) {
#ifdef _WIN32
  const int wlen = MultiByteToWideChar(CP_UTF8, 0, Path.c_str(), -1, nullptr, 0);
  std::wstring wpath(wlen > 0 ? wlen : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Path.c_str(), -1, wpath.data(), wlen);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file, as
  // one unit, whatever other programs append meanwhile.
  HANDLE h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return "the journal " + Path + " cannot be opened (error " + std::to_string(GetLastError()) + ")";
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(h, Line.data(), static_cast<DWORD>(Line.size()), &written, nullptr);
  const BOOL flushed = ok && FlushFileBuffers(h);
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok || written != Line.size() || !flushed) {
    return "the journal " + Path + " cannot be written (error " + std::to_string(err) + ")";
  }
  return "";
#else
  const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return "the journal " + Path + " cannot be opened: " + std::strerror(errno);
  // One write: a second one could land after another program's line.
  ssize_t n;
  do {
    n = ::write(fd, Line.data(), Line.size());
  } while (n < 0 && errno == EINTR);
  const int writeErr = errno;
  std::string error;
  if (n < 0) {
    error = "the journal " + Path + " cannot be written: " + std::strerror(writeErr);
  } else if (static_cast<size_t>(n) != Line.size()) {
    error = "the journal " + Path + " took only part of a record (the disk may be full)";
  } else if (::fsync(fd) != 0) {
    error = "the journal " + Path + " cannot be flushed to the disk: " + std::strerror(errno);
  }
  ::close(fd);
  return error;
#endif
}

}  // namespace

std::string UtcTimeNow() {
  return IsoTime(std::chrono::system_clock::now());
}

TJournalLocation JournalLocation() {
  TJournalLocation loc;
  const std::string setting = Env("QVCAL_JOURNAL");
  if (setting == "off") {
    loc.Off = true;
    return loc;
  }
  if (!setting.empty()) {
    loc.Path = setting;
    return loc;
  }
  const std::filesystem::path dir = UserDataFolder();
  // No home at all: say so when a record is written rather than write one to the working folder.
  if (dir.empty()) return loc;
  loc.Path = (dir / "journal.jsonl").string();
  return loc;
}

std::string AppendRecordTo(const std::string& Path, const TJournalRecord& Record, std::string* Id) {
  const auto now = std::chrono::system_clock::now();
  const std::string id = NewId(now);
  if (Id) *Id = id;
  std::string line;
  try {
    // A transmitter's identification may hold bytes that are not UTF-8; they become U+FFFD
    // rather than costing the record.
    line = RecordToJson(Record, id, IsoTime(now)).dump(-1, ' ', false, TJson::error_handler_t::replace);
  } catch (const std::exception& e) {
    return std::string("the journal record cannot be built: ") + e.what();
  }
  line += '\n';
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(Path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return "the journal folder " + parent.string() + " cannot be created: " + ec.message();
  return AppendLine(Path, line);
}

std::string AppendRecord(const TJournalRecord& Record, std::string* Id) {
  const TJournalLocation loc = JournalLocation();
  if (loc.Off) return "";
  if (loc.Path.empty()) return "the system names no home folder for the journal (set QVCAL_JOURNAL)";
  return AppendRecordTo(loc.Path, Record, Id);
}

std::string BeginOperation(const TJournalRecord& Record, std::string& StartedId) {
  StartedId.clear();
  TJournalRecord started = Record;
  started.State = "started";
  started.Completes.clear();
  return AppendRecord(started, &StartedId);
}

std::string CompleteOperation(const std::string& StartedId, const TJournalRecord& Record,
                              std::string* Id) {
  TJournalRecord done = Record;
  done.State.clear();
  done.Completes = StartedId;
  return AppendRecord(done, Id);
}

TJournalContents ReadJournal(const std::string& Path) {
  TJournalContents contents;
  std::error_code ec;
  if (!std::filesystem::exists(Path, ec)) {
    contents.Missing = true;
    return contents;
  }
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("the journal " + Path + " cannot be read");
  std::string line;
  long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    TJson record = TJson::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record.contains("id")) {
      contents.Warnings.push_back("journal line " + std::to_string(number) +
                                  " is damaged and skipped");
      continue;
    }
    contents.Records.push_back(std::move(record));
  }
  if (in.bad()) throw std::runtime_error("the journal " + Path + " cannot be read");
  return contents;
}

}  // namespace qvcal::journal
