// Table transfers with a transmitter: write (the window's "Загрузить таблицу" for the rows of a
// file), save and load.
#include "cli/table_commands.h"

#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/table_build.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

constexpr int kProgressMax = 15;

// Holds a device's poll job back for a whole table operation and lets it go on every exit;
// with the first family the point list is emptied too, as after every download of the window.
class TFirstFamilyDownload {
 public:
  explicit TFirstFamilyDownload(qv2::QV2Dev& Dev) : Dev(Dev) { Dev.Pause(); }
  ~TFirstFamilyDownload() {
    Dev.Table.Clear();
    Dev.Resume();
  }
  TFirstFamilyDownload(const TFirstFamilyDownload&) = delete;
  TFirstFamilyDownload& operator=(const TFirstFamilyDownload&) = delete;

 private:
  qv2::QV2Dev& Dev;
};

class TSecondFamilyPause {
 public:
  explicit TSecondFamilyPause(qv2_1::QV2_1Dev& Dev) : Dev(Dev) { Dev.Pause(); }
  ~TSecondFamilyPause() { Dev.Resume(); }
  TSecondFamilyPause(const TSecondFamilyPause&) = delete;
  TSecondFamilyPause& operator=(const TSecondFamilyPause&) = delete;

 private:
  qv2_1::QV2_1Dev& Dev;
};

TProgressEvent ProgressTo(TConsole& Con) {
  return [&Con](int Value) { Con.Progress(Value, kProgressMax); };
}

// The second family's download: the rows' points (or, with none ticked, the pairs of the image
// the table holds), the image, and the write. The table lock covers the whole rebuild so that
// the poll job never converts with a half-built table.
void DownloadSecondFamily(qv2_1::QV2_1Dev& Dev, const std::vector<TRow>& Rows, TConsole& Con,
                          size_t& Points) {
  TSecondFamilyPause pause(Dev);
  std::string message;
  bool written = false;
  {
    auto tableLock = Dev.LockTable();
    if (!BuildTable2(Dev.Table, Rows, true, message)) throw TCliError(kExitRefused, message);
    Points = 0;
    for (const auto& p : Dev.Table.Points) {
      Points += (p.InputCode == qv2_1::kFillerCode && p.OutputCode == qv2_1::kFillerCode) ? 0 : 1;
    }
    written = Dev.WriteTable(ProgressTo(Con));
    Con.EndProgress();
  }
  if (!written) throw TCliError(kExitRefused, kWriteErrorText);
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
  size_t points = 0;
  if (Session.Family() == 1) {
    qv2::QV2Dev& dev = *Session.Dev2();
    std::string message;
    bool written = false;
    {
      TFirstFamilyDownload download(dev);
      if (!BuildTable1(dev.Table, Rows, Opt.Mode24, message)) {
        throw TCliError(kExitRefused, message);
      }
      points = dev.Table.Points.size();
      written = dev.WriteTable(ProgressTo(Con));
      Con.EndProgress();
    }
    if (!written) throw TCliError(kExitRefused, kWriteErrorText);
  } else {
    DownloadSecondFamily(*Session.Dev2_1(), Rows, Con, points);
  }
  PrintWritten(Opt, Con, Session, static_cast<long>(points));
}

void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session) {
  // The device objects write beside the target and rename into place: the target is either
  // left as it was or holds the whole table.
  CheckWritable(Opt.File);
  const bool saved = Session.Family() == 1 ? Session.Dev2()->SaveTableFile(Opt.File)
                                           : Session.Dev2_1()->SaveTableFile(Opt.File);
  if (!saved) {
    throw TCliError(kExitRefused, "the table could not be read from the transmitter or written; " +
                                      Opt.File + " is left as it was");
  }
  const TTrrFile file = ReadTrrFile(Opt.File);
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
    const bool written = Session.Dev2()->LoadTableFile(Opt.File, ProgressTo(Con));
    Con.EndProgress();
    if (!written) throw TCliError(kExitRefused, kWriteErrorText);
    PrintWritten(Opt, Con, Session, -1);
    return;
  }
  // The window's load only fills the image; its next download with no row ticked sends it.
  qv2_1::QV2_1Dev& dev = *Session.Dev2_1();
  if (!dev.LoadTableFile(Opt.File)) {
    throw TCliError(kExitUsage, Opt.File + ": the table could not be read from the file");
  }
  size_t points = 0;
  DownloadSecondFamily(dev, {}, Con, points);
  PrintWritten(Opt, Con, Session, -1);
}

}  // namespace qvcal::cli
