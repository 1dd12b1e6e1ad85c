// Table transfers with a transmitter: write (the window's "Загрузить таблицу" for the rows of a
// file), save and load.
#include "cli/table_commands.h"

#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/table_build.h"
#include "link/failure.h"
#include "link/pause_guard.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal::cli {

namespace {

constexpr int kProgressMax = 15;

TProgressEvent ProgressTo(TConsole& Con) {
  return [&Con](int Value) { Con.Progress(Value, kProgressMax); };
}

// A transmitter that stopped answering is status 3; one that answered and refused, status 1.
[[noreturn]] void WriteFailed(TFailure Why) {
  if (Why == TFailure::NoReply) {
    throw TCliError(kExitNoDevice, std::string("the transmitter did not answer (table write): ") +
                                       kWriteErrorText);
  }
  throw TCliError(kExitRefused, kWriteErrorText);
}

// The first family's download, as the window's: the poll job held back, the points of the
// rows, the write, and the point list emptied again whatever the result.
size_t DownloadFirstFamily(qv2::QV2Dev& Dev, const std::vector<TRow>& Rows, bool Mode24,
                           TConsole& Con) {
  std::string message;
  bool built = false;
  bool written = false;
  TFailure why = TFailure::None;
  size_t points = 0;
  {
    TPauseGuard<qv2::QV2Dev> pause(Dev);
    built = BuildTable1(Dev.Table, Rows, Mode24, message);
    points = Dev.Table.Points.size();
    if (built) {
      written = Dev.WriteTable(ProgressTo(Con), &why);
      Con.EndProgress();
    }
    Dev.Table.Clear();
  }
  if (!built) throw TCliError(kExitRefused, message);
  if (!written) WriteFailed(why);
  return points;
}

// The second family's download: the rows' points (or, with none ticked, the pairs of the image
// the table holds), the image, and the write. The table lock covers the whole rebuild so that
// the poll job never converts with a half-built table.
size_t DownloadSecondFamily(qv2_1::QV2_1Dev& Dev, const std::vector<TRow>& Rows, TConsole& Con) {
  TPauseGuard<qv2_1::QV2_1Dev> pause(Dev);
  std::string message;
  bool written = false;
  TFailure why = TFailure::None;
  size_t points = 0;
  {
    auto tableLock = Dev.LockTable();
    if (!BuildTable2(Dev.Table, Rows, true, message)) throw TCliError(kExitRefused, message);
    for (const auto& p : Dev.Table.Points) {
      points += (p.InputCode == qv2_1::kFillerCode && p.OutputCode == qv2_1::kFillerCode) ? 0 : 1;
    }
    written = Dev.WriteTable(ProgressTo(Con), &why);
    Con.EndProgress();
  }
  if (!written) WriteFailed(why);
  return points;
}

// Points: the number of points written, or -1 for a table taken whole from a file.
void PrintWritten(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, long Points) {
  std::string json = "{\"written\": true";
  std::string text = Points < 0 ? "table loaded from " + Opt.File : "table written";
  if (Points >= 0) {
    json += ", \"points\": " + std::to_string(Points);
    text += " (" + std::to_string(Points) + " points)";
  }
  // The window refreshes its table state after a download; so does the report.
  if (Session.Family() == 1) {
    const bool active = Session.Dev2()->IsTableActive();
    json += ", \"table_active\": " + JsonBool(active);
    text += std::string("; ") + (active ? "Таблица активна" : "Таблица не активна");
  }
  Con.Print(Opt.Json ? json + "}" : text);
}

}  // namespace

void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows) {
  const size_t points = Session.Family() == 1
                            ? DownloadFirstFamily(*Session.Dev2(), Rows, Opt.Mode24, Con)
                            : DownloadSecondFamily(*Session.Dev2_1(), Rows, Con);
  PrintWritten(Opt, Con, Session, static_cast<long>(points));
}

void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, TWholeFile& File) {
  // The table is read first; the file, whose temporary copy already exists beside the target,
  // is then renamed into place whole, or the target is left as it was.
  TTrrFile file;
  bool read = false;
  if (Session.Family() == 1) {
    qv2::TTableImage image{};
    read = Session.Dev2()->ReadTable(image);
    if (read) {
      CheckWritten(Opt.File, qv2::WriteTableFile(File, image.data()));
      file = TrrFileOf(1, image.data());
    }
  } else {
    qv2_1::TTableImage image{};
    read = Session.Dev2_1()->ReadDeviceImage(image);
    if (read) {
      CheckWritten(Opt.File, qv2_1::WriteTableFile(File, image.data()));
      file = TrrFileOf(2, image.data());
    }
  }
  if (!read) {
    throw TCliError(kExitNoDevice,
                    "the transmitter did not send its table; " + Opt.File + " is left as it was");
  }
  const char* check = file.Family == 1 ? "checksum " : "CRC ";
  if (Opt.Json) {
    Con.Print("{\"file\": " + JsonString(Opt.File) + ", \"family\": " +
              std::to_string(file.Family) + ", \"size\": " + std::to_string(file.FileSize) +
              ", \"check_ok\": " + JsonBool(file.CheckOk()) + "}");
  } else {
    Con.Print(Opt.File + ": " + file.Magic() + " table saved (" + std::to_string(file.FileSize) +
              " bytes, " + check + Hex4(file.StoredCheck) + (file.CheckOk() ? " ok)" : ")"));
  }
  if (!file.CheckOk()) {
    Con.Error("warning: the transmitter's table does not match its own " + std::string(check) +
              "(" + Hex4(file.ComputedCheck) + "); it is saved as the transmitter sent it");
  }
}

void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File) {
  const int family = Session.Family();
  if (File.Family != family) {
    throw TCliError(kExitUsage, Opt.File + ": " + qv2_1::kWrongFileKindText + " (a " +
                                    (File.Family == 1 ? "first" : "second") + "-family \"" +
                                    File.Magic() + "\" table; the transmitter is of the " +
                                    (family == 1 ? "first" : "second") + " family)");
  }
  if (family == 1) {
    TFailure why = TFailure::None;
    const bool written = Session.Dev2()->LoadTableFile(Opt.File, ProgressTo(Con), &why);
    Con.EndProgress();
    if (why == TFailure::File) {
      throw TCliError(kExitUsage, Opt.File + ": the table could not be read from the file");
    }
    if (!written) WriteFailed(why);
    PrintWritten(Opt, Con, Session, -1);
    return;
  }
  // The window's load only fills the image; its next download with no row ticked sends it.
  qv2_1::QV2_1Dev& dev = *Session.Dev2_1();
  if (!dev.LoadTableFile(Opt.File)) {
    throw TCliError(kExitUsage, Opt.File + ": the table could not be read from the file");
  }
  DownloadSecondFamily(dev, {}, Con);
  PrintWritten(Opt, Con, Session, -1);
}

}  // namespace qvcal::cli
