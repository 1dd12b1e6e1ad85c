// Table transfers with a transmitter: write (the window's "Загрузить таблицу" for the rows of a
// file), save and load.
#include "cli/table_commands.h"

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/table_build.h"
#include "journal/journal_record.h"
#include "link/failure.h"
#include "base/pause_guard.h"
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

void RecordImage(journal::TJournalRecord& Rec, int Family, const uint8_t* Image, size_t Size) {
  Rec.Image.assign(Image, Image + Size);
  Rec.Check = TrrFileOf(Family, Image).StoredCheck;
}

// The transmitter's table as it sends it; false when it sends none.
bool ReadDeviceTable(TDeviceSession& Session, std::vector<uint8_t>& Image) {
  bool read = false;
  if (Session.Family() == 1) {
    qv2::TTableImage image{};
    read = Session.Dev2()->ReadTable(image);
    Image.assign(image.begin(), image.end());
  } else {
    qv2_1::TTableImage image{};
    read = Session.Dev2_1()->ReadDeviceImage(image);
    Image.assign(image.begin(), image.end());
  }
  return read;
}

// The transmitter's table read back and compared with the image sent; a difference or no
// table is a failure, and the journal record says which.
void ReadBack(const TCliOptions& Opt, TDeviceSession& Session, journal::TJournalRecord& Rec) {
  if (!Opt.Readback) {
    Rec.Readback = "skipped";
    return;
  }
  std::vector<uint8_t> got;
  if (!ReadDeviceTable(Session, got)) {
    Rec.Readback = "unread";
    throw TCliError(kExitNoDevice,
                    "the transmitter did not send its table back; the write is not verified");
  }
  if (got != Rec.Image) {
    Rec.Readback = "mismatch";
    size_t at = 0;
    while (at < got.size() && at < Rec.Image.size() && got[at] == Rec.Image[at]) ++at;
    std::string detail;
    if (at < got.size() && at < Rec.Image.size()) {
      detail = " (first at byte " + std::to_string(at) + ": written " +
               std::to_string(Rec.Image[at]) + ", read " + std::to_string(got[at]) + ")";
    }
    throw TCliError(kExitRefused,
                    "read-back: the transmitter's table differs from the table written" + detail);
  }
  Rec.Readback = "match";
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
                           TConsole& Con, journal::TJournalRecord& Rec) {
  std::string message;
  bool built = false;
  bool written = false;
  TFailure why = TFailure::None;
  size_t points = 0;
  {
    TPauseGuard<qv2::QV2Dev> pause(Dev);
    built = BuildTable1(Dev.Table, Rows, Mode24, message);
    points = Dev.Table.Points.size();
    for (const auto& p : Dev.Table.Points) Rec.Points.push_back({p.InputCode, p.OutputCode});
    if (built) {
      RecordImage(Rec, 1, Dev.Table.Image.data(), Dev.Table.Image.size());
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
size_t DownloadSecondFamily(qv2_1::QV2_1Dev& Dev, const std::vector<TRow>& Rows, TConsole& Con,
                            journal::TJournalRecord& Rec) {
  TPauseGuard<qv2_1::QV2_1Dev> pause(Dev);
  std::string message;
  bool written = false;
  TFailure why = TFailure::None;
  size_t points = 0;
  {
    auto tableLock = Dev.LockTable();
    if (!BuildTable2(Dev.Table, Rows, true, message)) throw TCliError(kExitRefused, message);
    for (const auto& p : Dev.Table.Points) {
      const bool filler = p.InputCode == qv2_1::kFillerCode && p.OutputCode == qv2_1::kFillerCode;
      points += filler ? 0 : 1;
      if (!filler) Rec.Points.push_back({p.InputCode, p.OutputCode});
    }
    const auto image = Dev.Table.ImageBytes();
    RecordImage(Rec, 2, image.data(), image.size());
    written = Dev.WriteTable(ProgressTo(Con), &why);
    Con.EndProgress();
  }
  if (!written) WriteFailed(why);
  return points;
}

// Points: the number of points written, or -1 for a table taken whole from a file.
void PrintWritten(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, long Points) {
  TJson json = {{"written", true}};
  std::string text = Points < 0 ? "table loaded from " + Opt.File : "table written";
  if (Points >= 0) {
    json["points"] = Points;
    text += " (" + std::to_string(Points) + " points)";
  }
  // The window refreshes its table state after a download; so does the report.
  if (Session.Family() == 1) {
    const bool active = Session.Dev2()->IsTableActive();
    json["table_active"] = active;
    text += std::string("; ") + (active ? "Таблица активна" : "Таблица не активна");
  }
  Con.Print(Opt.Json ? JsonLine(json) : text);
}

}  // namespace

void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows, journal::TJournalRecord& Rec) {
  const TWriteReport report = WriteRowsTable(Opt, Con, Session, Rows, Rec);
  TJson json = {{"written", true}};
  AddWrittenJson(json, report);
  Con.Print(Opt.Json ? JsonLine(json) : WrittenText(report));
}

TWriteReport WriteRowsTable(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                            const std::vector<TRow>& Rows, journal::TJournalRecord& Rec) {
  TWriteReport report;
  report.Points = Session.Family() == 1
                      ? DownloadFirstFamily(*Session.Dev2(), Rows, Opt.Mode24, Con, Rec)
                      : DownloadSecondFamily(*Session.Dev2_1(), Rows, Con, Rec);
  ReadBack(Opt, Session, Rec);
  // The window refreshes its table state after a download; so does the report.
  if (Session.Family() == 1) report.TableActive = Session.Dev2()->IsTableActive();
  return report;
}

std::string WrittenText(const TWriteReport& Report) {
  std::string text = "table written (" + std::to_string(Report.Points) + " points)";
  if (Report.TableActive) {
    text += std::string("; ") + (*Report.TableActive ? "Таблица активна" : "Таблица не активна");
  }
  return text;
}

void AddWrittenJson(TJson& Json, const TWriteReport& Report) {
  Json["points"] = Report.Points;
  if (Report.TableActive) Json["table_active"] = *Report.TableActive;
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
    Con.Print(JsonLine({{"file", Opt.File},
                        {"family", file.Family},
                        {"size", file.FileSize},
                        {"check_ok", file.CheckOk()}}));
  } else {
    Con.Print(Opt.File + ": " + file.Magic() + " table saved (" + std::to_string(file.FileSize) +
              " bytes, " + check + Hex4(file.StoredCheck) + (file.CheckOk() ? " ok)" : ")"));
  }
  if (!file.CheckOk()) {
    Con.Error("warning: the transmitter's table does not match its own " + std::string(check) +
              "(" + Hex4(file.ComputedCheck) + "); it is saved as the transmitter sent it");
  }
}

void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File,
             journal::TJournalRecord& Rec) {
  Rec.Source = Opt.File;
  const int family = Session.Family();
  if (File.Family != family) {
    throw TCliError(kExitUsage, Opt.File + ": " + qv2_1::kWrongFileKindText + " (a " +
                                    (File.Family == 1 ? "first" : "second") + "-family \"" +
                                    File.Magic() + "\" table; the transmitter is of the " +
                                    (family == 1 ? "first" : "second") + " family)");
  }
  if (family == 1) {
    TFailure why = TFailure::None;
    RecordImage(Rec, 1, File.Image.data(), File.Image.size());
    const bool written = Session.Dev2()->LoadTableFile(Opt.File, ProgressTo(Con), &why);
    Con.EndProgress();
    if (why == TFailure::File) {
      throw TCliError(kExitUsage, Opt.File + ": the table could not be read from the file");
    }
    if (!written) WriteFailed(why);
    ReadBack(Opt, Session, Rec);
    PrintWritten(Opt, Con, Session, -1);
    return;
  }
  // The window's load only fills the image; its next download with no row ticked sends it.
  qv2_1::QV2_1Dev& dev = *Session.Dev2_1();
  if (!dev.LoadTableFile(Opt.File)) {
    throw TCliError(kExitUsage, Opt.File + ": the table could not be read from the file");
  }
  DownloadSecondFamily(dev, {}, Con, Rec);
  ReadBack(Opt, Session, Rec);
  PrintWritten(Opt, Con, Session, -1);
}

void ReadTableBefore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                     journal::TJournalRecord& Rec) {
  std::vector<uint8_t> image;
  if (ReadDeviceTable(Session, image)) {
    Rec.BeforeImage = std::move(image);
    if (Session.Family() == 1) Rec.BeforeActive = Session.Dev2()->IsTableActive();
    return;
  }
  if (!Opt.AllowUnreadBefore) {
    throw TCliError(kExitNoDevice,
                    "the transmitter did not send its own table, which is read and kept before it "
                    "is replaced; nothing was written (--allow-unread-before goes on without it)");
  }
  Rec.BeforeUnread = true;
  Con.Error("warning: the transmitter did not send its own table; the journal cannot undo this " +
            Opt.CommandName);
}

void RunRestore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                const journal::TJson& Record, journal::TJournalRecord& Rec) {
  Rec.Source = Opt.RestoreBefore ? Opt.RecordId + " before" : Opt.RecordId;
  const int family = Session.Family();
  const int recorded = Record.value("family", 0);
  const journal::TJson& source = Opt.RestoreBefore ? journal::BeforeOfRecord(Record) : Record;
  const std::vector<uint8_t> image = journal::ImageOfRecord(source);
  if (recorded != family) {
    throw TCliError(kExitUsage, "journal record " + Opt.RecordId + " holds a table of the " +
                                    (recorded == 1 ? "first" : "second") +
                                    " family; the transmitter is of the " +
                                    (family == 1 ? "first" : "second") + " family");
  }
  if (family == 1) {
    qv2::QV2Dev& dev = *Session.Dev2();
    bool written = false;
    TFailure why = TFailure::None;
    {
      TPauseGuard<qv2::QV2Dev> pause(dev);
      std::copy(image.begin(), image.end(), dev.Table.Image.begin());
      RecordImage(Rec, 1, dev.Table.Image.data(), dev.Table.Image.size());
      written = dev.WriteTable(ProgressTo(Con), &why);
      Con.EndProgress();
      dev.Table.Clear();
    }
    if (!written) WriteFailed(why);
    ReadBack(Opt, Session, Rec);
    // A table found inactive (never written, or erased) goes back inactive: the image written
    // above stays in the transmitter, unused, as it was.
    const auto active = source.find("table_active");
    if (active != source.end() && active->is_boolean() && !active->get<bool>() &&
        !dev.EraseTable()) {
      throw TCliError(kExitNoDevice,
                      "the transmitter did not answer (erase); the restored table is active, "
                      "which it was not before");
    }
  } else {
    // The recorded image's pairs are the points; the table is rebuilt from them as a file's
    // table is. An image that this does not give back byte for byte (a damaged one) is not
    // sent in its place.
    qv2_1::QV2_1Dev& dev = *Session.Dev2_1();
    qv2_1::TTable rebuilt;
    for (int w = 0; w < qv2_1::kTableImageWords; ++w) {
      rebuilt.Image[w] = static_cast<uint16_t>(image[2 * w] | image[2 * w + 1] << 8);
    }
    rebuilt.ImageSource = qv2_1::TImageSource::File;
    std::string message;
    const bool built = BuildTable2(rebuilt, {}, true, message);
    const auto bytes = rebuilt.ImageBytes();
    if (!built || !std::equal(bytes.begin(), bytes.end(), image.begin(), image.end())) {
      throw TCliError(kExitRefused, "the table of journal record " + Rec.Source +
                                        " cannot be sent as recorded (its CRC or its unused "
                                        "words are not those of a table); nothing was written");
    }
    {
      auto tableLock = dev.LockTable();
      for (int w = 0; w < qv2_1::kTableImageWords; ++w) {
        dev.Table.Image[w] = static_cast<uint16_t>(image[2 * w] | image[2 * w + 1] << 8);
      }
      dev.Table.ImageSource = qv2_1::TImageSource::File;
    }
    DownloadSecondFamily(dev, {}, Con, Rec);
    ReadBack(Opt, Session, Rec);
  }
  PrintWritten(Opt, Con, Session, -1);
}

}  // namespace qvcal::cli
