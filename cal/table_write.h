// The one sequence by which both front ends change a transmitter's table: write a table built
// from rows, load a file's, restore a record's, erase, correct the zero.
//
//   1. the image is checked (its size, and its checksum or CRC) before anything is sent;
//   2. the table the transmitter holds is read and kept where a crash cannot take it: a ".trr"
//      file in the backup folder (cal/table_backup.h) and a journal record written before the
//      transfer (outcome "started", with the table found before); when either cannot be kept,
//      the operation stops before the transmitter is touched;
//   3. the change is sent;
//   4. the table is read back and compared with the image sent. After a lost answer this read
//      decides: exactly the table sent is a write that succeeded (noted as such), anything
//      else a failure that says which table the transmitter holds;
//   5. the outcome is recorded, naming the started record.
// A table found inactive and restored (first family) is erased after it is written; the
// started record says so, so that a run stopped in between can be finished by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/window_sink.h"
#include "cal/cal_error.h"
#include "journal/journal_record.h"
#include "link/failure.h"

namespace qvcal::cal {

class TTransmitter;

struct TTableChangeOptions {
  bool Readback = true;  // read the table back after a write and compare
  // Go on when the table found before cannot be read (the record says it is unread).
  bool AllowUnreadBefore = false;
  // First family: send an image whose checksum does not match (qvctl load --force).
  bool AllowBadCheck = false;
  // First family: the table ends inactive (a restore of a table that was inactive).
  bool EndInactive = false;
};

// The step at which an operation stopped.
enum class TTableStep {
  Check,     // the image was refused before anything was read or sent
  Before,    // the table found before could not be read
  Backup,    // it could not be kept in the backup folder
  Journal,   // the started record could not be written
  Send,      // the transmitter did not take the change
  Readback,  // what it holds after the write is not the table sent, or cannot be read
  Finish,    // a restored table could not be made inactive again
  None,      // done
};

// Which table the transmitter holds when the operation has ended.
enum class THeldTable { Sent, Before, Other, Unread };

struct TTableChangeOutcome {
  bool Done = false;
  TCalFailure Failure = TCalFailure::Refused;  // when not done
  TTableStep FailedAt = TTableStep::None;
  std::string Message;      // when not done: what failed, in English
  bool Touched = false;     // something was sent to the transmitter
  bool AnswerLost = false;  // done, although the transmitter's answer to the write was lost
  THeldTable Held = THeldTable::Unread;
  std::string BackupFile;             // where the table found before is kept (UTF-8)
  std::string StartedId;              // the started record (empty: the journal is off)
  std::vector<std::string> Warnings;  // what the operator should know although it went on
  // Why the final record could not be written (empty: it was, or the journal is off).
  std::string RecordError;
};

// Writes Image (the transmitter's family's size) through the whole sequence. Rec is the
// operation's record as the front end began it (program, port, family, rows, points); the
// sequence fills the table found before, the image, the read-back and the outcome, and
// appends it.
TTableChangeOutcome WriteTableImage(TTransmitter& Tx, const std::vector<uint8_t>& Image,
                                    const TTableChangeOptions& Options,
                                    journal::TJournalRecord& Rec, const TProgressEvent& OnProgress);

// The same sequence around a change that is not an image sent (erase, zero correction):
// Change sends it and says why it failed.
using TTableChange = std::function<bool(TFailure* Why)>;
TTableChangeOutcome ChangeTable(TTransmitter& Tx, const TTableChangeOptions& Options,
                                journal::TJournalRecord& Rec, const TTableChange& Change);

// Whether an image's own check matches: entry 4095 the sum of entries 0..4094 (first family),
// word 31 the CRC of bytes 0..61 (second). False for an image of the wrong size.
bool ImageCheckOk(int Family, const std::vector<uint8_t>& Image);
// The check an image carries (entry 4095 or word 31); 0 for an image of the wrong size.
uint16_t ImageStoredCheck(int Family, const std::vector<uint8_t>& Image);

}  // namespace qvcal::cal
