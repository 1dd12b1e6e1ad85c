// Which records make a certificate, and the runs that belong to it.
//
// A certificate is issued for a calibration only: a completed `calibrate`, or a completed table
// `write` that has an as-found or as-left verification run of its transmitter around it.
// Restores, loads and erases put a table back or take it away; they belong to the transmitter's
// history and are refused here. One certificate covers one transmitter: its runs are paired by
// serial number when the records carry one, else by port, family and identification.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::certificate {

using journal::TJson;

struct TCalibrationSession {
  size_t Calibration = 0;         // index into the records
  std::optional<size_t> AsFound;  // the last as-found run before it
  std::optional<size_t> AsLeft;   // the last as-left run after it
};

// The records of one transmitter, as far as the records tell.
bool SameTransmitter(const TJson& A, const TJson& B);

// The session around the completed table write All[At]: the as-found run before it back to
// the previous calibration or as-left run, the as-left run after it up to the next
// calibration or as-found run; another transmitter on the same port ends the search.
TCalibrationSession SessionOf(const std::vector<TJson>& All, size_t At);

// A completed write of a whole table.
bool WroteWholeTable(const TJson& Record);

// "" when All[At] is a calibration a certificate may be issued for, else why not.
std::string WhyNoCertificate(const std::vector<TJson>& All, size_t At);

struct TSelection {
  std::optional<TCalibrationSession> Session;
  std::string Error;  // when there is none
};

// The calibration with the record id Id.
TSelection SelectById(const std::vector<TJson>& All, const std::string& Id);
// The last calibration in the records, of any transmitter.
TSelection SelectLast(const std::vector<TJson>& All);
// The last calibration of the transmitter with serial number Serial.
TSelection SelectLastOfSerial(const std::vector<TJson>& All, const std::string& Serial);

}  // namespace qvcal::certificate
