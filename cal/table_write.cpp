/*
 * Replaces or changes a transmitter's table in a fixed order: check the image, read the table held
 * and keep it in a backup file, open a journal record, send, read back, possibly erase. TSequence
 * holds one operation's transmitter, options, record and outcome; every path returns through its
 * Finish, which hands the record with the outcome and the elapsed time to
 * journal::CompleteOperation. WriteTableImage sends whole images; ChangeTable runs any other
 * change, given as a callable, after the same keeping step.
 */
#include "cal/table_write.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "cal/table_backup.h"
#include "cal/table_build.h"
#include "cal/transmitter.h"
#include "cal/trr_file.h"
#include "journal/journal_file.h"
#include "link/frame_codec.h"

namespace qvcal::cal {

namespace {

using TClock = std::chrono::steady_clock;

size_t ImageSizeOf(int Family) {
  return TableFileKindOf(Family).ImageSize;
}

// The path's UTF-8 bytes as a std::string, whatever the native path encoding, for messages and the
// journal.
std::string Utf8(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}

std::string HexByte(uint8_t Value) {
  static const char kDigits[] = "0123456789ABCDEF";
  // High nibble then low: 52 gives "0x34".
  return std::string("0x") + kDigits[Value >> 4] + kDigits[Value & 0x0F];
}

// Where the first difference lies: " (first at byte 12: written 0x34, read 0x00)".
std::string FirstDifference(const std::vector<uint8_t>& Sent, const std::vector<uint8_t>& Got) {
  size_t at = 0;
  while (at < Sent.size() && at < Got.size() && Sent[at] == Got[at]) ++at;
  // Equal images, or one a prefix of the other, name no position: the text is empty.
  if (at >= Sent.size() || at >= Got.size()) return "";
  return " (first at byte " + std::to_string(at) + ": written " + HexByte(Sent[at]) + ", read " +
         HexByte(Got[at]) + ")";
}

// One operation's way through the sequence: what it read, kept and recorded.
class TSequence {
 public:
  TSequence(TTransmitter& Transmitter, const TTableChangeOptions& Change,
            journal::TJournalRecord& Record)
      : Tx(Transmitter), Options(Change), Rec(Record), Started(TClock::now()) {}

  // Steps 2: the table found before, read and kept. False (Out says why) when the operation
  // must stop; nothing has been sent then.
  bool KeepTableBefore() {
    std::vector<uint8_t> before;
    if (!Tx.ReadTable(before)) {
      // Without AllowUnreadBefore the operation stops before sending anything; with it, the
      // operation goes on, marked BeforeUnread, with no before image for an undo.
      if (!Options.AllowUnreadBefore) {
        return Fail(TTableStep::Before, TCalFailure::NoTransmitter,
                    "the transmitter did not send its own table, which is read and kept before "
                    "it is replaced; nothing was written");
      }
      Rec.BeforeUnread = true;
      Out.Warnings.push_back(
          "the transmitter did not send its own table; the journal cannot "
          "undo this " +
          Rec.Operation);
    } else {
      // Only the first family records whether the table found was active.
      if (Tx.Family() == 1) Rec.BeforeActive = Tx.ReadTableActive();
      const std::filesystem::path path = NewTableBackupPath(Tx.Family());
      // Keeping the backup is required: no path, or a file not written, stops the operation before
      // any send.
      const bool kept = !path.empty() && WriteTrrFile(Tx.Family(), Utf8(path), before.data()) ==
                                             TWholeFileResult::Written;
      if (!kept) {
        // With no path the message names the folder; when even that is empty it names the variable
        // to set.
        const std::string where = path.empty() ? Utf8(TableBackupFolder()) : Utf8(path);
        return Fail(TTableStep::Backup, TCalFailure::BadInput,
                    "the transmitter's own table cannot be kept in the backup folder" +
                        (where.empty() ? std::string(" (no folder: set QVCAL_BACKUP_DIR)")
                                       : " (" + where + ")") +
                        "; nothing was written");
      }
      Out.BackupFile = Utf8(path);
      Rec.BeforeFile = Out.BackupFile;
      Rec.BeforeImage = std::move(before);
    }
    // What a run stopped after the write and before the erase leaves to be done by hand.
    const std::string finish =
        Options.EndInactive
            ? "the table written is erased afterwards, as the table it restores was inactive; "
              "if no record completes this one, erase the transmitter's table to finish"
            : "";
    // The finish note goes only into the opening record and is cleared at once, so Finish starts
    // from an empty message.
    Rec.Message = finish;
    // BeginOperation fills StartedId, which Finish and the failure messages later use to name the
    // record.
    const std::string error = journal::BeginOperation(Rec, Out.StartedId);
    Rec.Message.clear();
    if (!error.empty()) {
      return Fail(TTableStep::Journal, TCalFailure::BadInput,
                  "the journal cannot be written (" + error + "); nothing was written");
    }
    return true;
  }

  // Which table the transmitter holds now, compared with the image sent.
  THeldTable ReadHeld(const std::vector<uint8_t>& Sent, std::vector<uint8_t>& Got) {
    if (!Tx.ReadTable(Got)) return THeldTable::Unread;
    if (Got == Sent) return THeldTable::Sent;
    // When the table before was not read its image is empty, so a read-back is never taken for it.
    if (!Rec.BeforeImage.empty() && Got == Rec.BeforeImage) return THeldTable::Before;
    return THeldTable::Other;
  }

  // The sentence that says what the transmitter holds after a failure, and where the table
  // found before is.
  std::string HeldText() const {
    std::string kept;
    // This pointer to the kept table is added only in the Other and Unread cases.
    if (!Out.BackupFile.empty()) kept = "; the table found before is kept in " + Out.BackupFile;
    if (!Out.StartedId.empty()) {
      // With both: "; the table found before is kept in F and in journal record R (restore
      // --before R)".
      kept += (kept.empty() ? "; the table found before is in journal record "
                            : " and in journal record ") +
              Out.StartedId + " (restore --before " + Out.StartedId + ")";
    }
    switch (Out.Held) {
      case THeldTable::Sent:
        return "the transmitter holds a table the same as the one sent";
      case THeldTable::Before:
        return "the transmitter still holds the table found before";
      case THeldTable::Other:
        return "the transmitter holds neither the table sent nor the one found before" + kept;
      case THeldTable::Unread:
        break;
    }
    return "the transmitter's table could not be read, so it may hold the table sent or the "
           "one found before" +
           kept;
  }

  bool Fail(TTableStep Step, TCalFailure Kind, const std::string& Message) {
    Out.Done = false;
    Out.FailedAt = Step;
    Out.Failure = Kind;
    Out.Message = Message;
    return false;
  }

  TTableChangeOutcome Finish() {
    Rec.Done = Out.Done;
    Rec.Appended = true;
    // A failure's message is recorded; a success keeps any message set earlier, such as the
    // lost-answer note.
    if (!Out.Done) Rec.Message = Out.Message;
    Rec.DurationS = std::chrono::duration<double>(TClock::now() - Started).count();
    const std::string error = journal::CompleteOperation(Out.StartedId, Rec);
    // A journal that cannot complete the record leaves Done as it is and adds a warning and
    // RecordError.
    if (!error.empty()) {
      Out.RecordError = error;
      Out.Warnings.push_back("the outcome could not be recorded in the journal (" + error + ")");
    }
    return Out;
  }

  TTransmitter& Tx;
  const TTableChangeOptions& Options;
  journal::TJournalRecord& Rec;
  TTableChangeOutcome Out;
  TClock::time_point Started;
};

}  // namespace

bool ImageCheckOk(int Family, const std::vector<uint8_t>& Image) {
  // Size first, so TrrFileOf only ever sees an image of its family's size.
  return Image.size() == ImageSizeOf(Family) && TrrFileOf(Family, Image.data()).CheckOk();
}

uint16_t ImageStoredCheck(int Family, const std::vector<uint8_t>& Image) {
  if (Image.size() != ImageSizeOf(Family)) return 0;
  // The stored check is the image's last two bytes, little-endian; a wrong size gives 0.
  return getU16le(Image.data() + Image.size() - 2);
}

TTableChangeOutcome WriteTableImage(TTransmitter& Tx, const std::vector<uint8_t>& Image,
                                    const TTableChangeOptions& Options,
                                    journal::TJournalRecord& Rec,
                                    const TProgressEvent& OnProgress) {
  TSequence seq(Tx, Options, Rec);
  const int family = Tx.Family();
  // A size that is not the transmitter's is refused before the transmitter is read or anything is
  // kept.
  if (Image.size() != Tx.ImageSize()) {
    seq.Fail(TTableStep::Check, TCalFailure::BadInput,
             "a table of " + std::to_string(Image.size()) +
                 " bytes is not one of this transmitter's (" + std::to_string(Tx.ImageSize()) +
                 " bytes); nothing was "
                 "written");
    return seq.Finish();
  }
  // A second-family image is always sent with its own CRC: a wrong one is a damaged table.
  if (!ImageCheckOk(family, Image) && !(family == 1 && Options.AllowBadCheck)) {
    seq.Fail(TTableStep::Check, TCalFailure::BadInput,
             std::string("the table's ") + (family == 1 ? "checksum" : "CRC") +
                 " does not match its contents: a damaged table is not sent; nothing was "
                 "written");
    return seq.Finish();
  }
  if (!seq.KeepTableBefore()) return seq.Finish();
  // Image and stored check enter the record only once the before table is kept and the operation
  // opened.
  Rec.Image = Image;
  Rec.Check = ImageStoredCheck(family, Image);

  // From here on the transmitter may have been changed.
  seq.Out.Touched = true;
  TFailure why = TFailure::None;
  // An inactive first-family table of zeros is what an erase leaves: the erase alone puts it
  // back, in one command, so that no moment leaves an active table in its place.
  const bool eraseOnly = family == 1 && Options.EndInactive &&
                         std::all_of(Image.begin(), Image.end(), [](uint8_t B) { return B == 0; });
  const bool written = eraseOnly ? Tx.EraseTable(&why) : Tx.WriteImage(Image, OnProgress, &why);
  if (!written && why == TFailure::Refused && family == 2) {
    // The device object did not send it (an image its table cannot hold as it is).
    seq.Out.Held = THeldTable::Before;
  }
  std::vector<uint8_t> got;
  // A failed write is always read back, so the message can say which table the transmitter holds;
  // a successful one is read back only when Readback is asked, and without it is taken as holding
  // the image sent.
  if (!written || Options.Readback) {
    seq.Out.Held = seq.ReadHeld(Image, got);
    Rec.Readback = seq.Out.Held == THeldTable::Sent     ? "match"
                   : seq.Out.Held == THeldTable::Unread ? "unread"
                                                        : "mismatch";
  } else {
    Rec.Readback = "skipped";
    seq.Out.Held = THeldTable::Sent;
  }
  if (!written && why == TFailure::NoReply && seq.Out.Held == THeldTable::Sent) {
    // The table went in and only the answer was lost.
    seq.Out.AnswerLost = true;
    seq.Out.Warnings.push_back(
        "the transmitter's answer to the write was lost; the table read "
        "again is exactly the table sent");
    Rec.Message = "answer lost; the table read again is the table sent";
  } else if (!written) {
    // NoReply is reported as no transmitter, any other cause as refused; the message ends with
    // what the transmitter holds.
    seq.Fail(TTableStep::Send,
             why == TFailure::NoReply ? TCalFailure::NoTransmitter : TCalFailure::Refused,
             std::string(why == TFailure::NoReply ? "the transmitter did not answer (table "
                                                    "write): "
                                                  : "") +
                 kWriteErrorText + "; " + seq.HeldText());
    return seq.Finish();
  } else if (seq.Out.Held == THeldTable::Unread) {
    seq.Fail(TTableStep::Readback, TCalFailure::NoTransmitter,
             "the transmitter did not send its table back; the write is not verified");
    return seq.Finish();
  } else if (seq.Out.Held != THeldTable::Sent) {
    seq.Fail(TTableStep::Readback, TCalFailure::Refused,
             "read-back: the transmitter's table differs from the table "
             "written" +
                 FirstDifference(Image, got) + "; " + seq.HeldText());
    return seq.Finish();
  }
  // A written inactive table is erased after the read-back, so it is active between the two steps,
  // which the opening record's note covers; the erase-only path has no second erase.
  if (Options.EndInactive && family == 1 && !eraseOnly) {
    TFailure eraseWhy = TFailure::None;
    if (!Tx.EraseTable(&eraseWhy)) {
      seq.Fail(TTableStep::Finish, TCalFailure::NoTransmitter,
               "the transmitter did not answer (erase); the restored table is active, which it "
               "was not before (erasing the table finishes the restore)");
      return seq.Finish();
    }
  }
  seq.Out.Done = true;
  return seq.Finish();
}

TTableChangeOutcome ChangeTable(TTransmitter& Tx, const TTableChangeOptions& Options,
                                journal::TJournalRecord& Rec, const TTableChange& Change) {
  TSequence seq(Tx, Options, Rec);
  // The callable runs only once the table before is kept and the record opened, and fills why on
  // failure; no read-back follows.
  if (!seq.KeepTableBefore()) return seq.Finish();
  seq.Out.Touched = true;
  TFailure why = TFailure::None;
  if (!Change(&why)) {
    seq.Fail(TTableStep::Send,
             why == TFailure::NoReply ? TCalFailure::NoTransmitter : TCalFailure::Refused,
             why == TFailure::NoReply ? "the transmitter did not answer"
                                      : "the transmitter refused the operation");
    return seq.Finish();
  }
  seq.Out.Done = true;
  return seq.Finish();
}

}  // namespace qvcal::cal
