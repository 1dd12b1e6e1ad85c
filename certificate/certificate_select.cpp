/*
 * Decides which journal records may carry a certificate and gathers the verification runs around
 * one. WhyNoCertificate screens a record by its operation and by whether it completed a
 * whole-table write. The Select functions scan the records, by id from the front or otherwise from
 * the back, and pass the first record that qualifies to SessionOf. SessionOf walks outward from
 * that calibration for its runs, using SameTransmitter and a port test so that other benches'
 * records neither end nor join the session.
 */
#include "certificate/certificate_select.h"

#include "certificate/record_fields.h"

namespace qvcal::certificate {

namespace {

// A missing or non-string field reads as "", so comparisons on a malformed record never throw.
std::string Raw(const TJson& R, const char* Key) {
  const TJson& f = Member(R, Key);
  return f.is_string() ? f.get<std::string>() : "";
}

bool Done(const TJson& R) {
  return Raw(R, "outcome") == "done";
}

// "as-found", "as-left" or "" for a completed verification record.
std::string RunKind(const TJson& R) {
  if (!Done(R)) return "";
  // The run kind sits in a nested "verification" object; a completed record without one gives "".
  return Raw(Member(R, "verification"), "run");
}

// A calibration for the session rules: a completed whole-table write of any kind, which ends
// the search for its neighbours' runs.
bool IsTableWrite(const TJson& R) {
  return WroteWholeTable(R);
}

}  // namespace

bool WroteWholeTable(const TJson& R) {
  const size_t size = journal::ImageOfRecord(R).size();
  // A whole table is recognised only by an image of 8192 or 64 bytes; a completed record with any
  // other size is no table write.
  return Done(R) && (size == 8192 || size == 64);
}

// Family must match, including both being absent. When both serials are known they decide alone;
// if either is missing, port, ident and mode must all match. For example, serial "A1" against no
// serial on the same port, ident and mode counts as the same transmitter.
bool SameTransmitter(const TJson& A, const TJson& B) {
  if (Member(A, "family") != Member(B, "family")) return false;
  const std::string serialA = Raw(A, "serial"), serialB = Raw(B, "serial");
  if (!serialA.empty() && !serialB.empty()) return serialA == serialB;
  for (const char* key : {"port", "ident", "mode"}) {
    if (Member(A, key) != Member(B, key)) return false;
  }
  return true;
}

TCalibrationSession SessionOf(const std::vector<TJson>& All, size_t At) {
  TCalibrationSession s;
  s.Calibration = At;
  const TJson& cal = All[At];
  // Records of other ports are other benches' and pass; another transmitter on this port, or
  // this one with a serial on either side, is judged by SameTransmitter.
  const auto other = [&](const TJson& R) {
    // A record is skipped only when it is on another port and does not share the calibration's
    // serial; a record on another port with the same serial is judged like one on this port.
    return Raw(R, "port") != Raw(cal, "port") &&
           (Raw(R, "serial").empty() || Raw(R, "serial") != Raw(cal, "serial"));
  };
  // Searches backwards and stops at another transmitter, at an earlier table write or at an
  // as-left run; the first as-found run it meets is taken.
  for (size_t i = At; i-- > 0;) {
    const TJson& r = All[i];
    if (other(r)) continue;
    if (!SameTransmitter(r, cal) || IsTableWrite(r)) break;
    const std::string kind = RunKind(r);
    if (kind == "as-left") break;
    if (kind == "as-found") {
      s.AsFound = i;
      break;
    }
  }
  // Searches forwards past as-left runs, so AsLeft ends as the last one before a stop; an as-found
  // run begins the next session and ends the search.
  for (size_t i = At + 1; i < All.size(); ++i) {
    const TJson& r = All[i];
    if (other(r)) continue;
    if (!SameTransmitter(r, cal) || IsTableWrite(r)) break;
    const std::string kind = RunKind(r);
    if (kind == "as-found") break;
    if (kind == "as-left") s.AsLeft = i;
  }
  return s;
}

std::string WhyNoCertificate(const std::vector<TJson>& All, size_t At) {
  const TJson& r = All[At];
  const std::string id = Raw(r, "id");
  const std::string op = Raw(r, "operation");
  if (op == "restore" || op == "load" || op == "erase") {
    return "record " + id + " is a " + op +
           ": it belongs to the transmitter's history, not to a certificate";
  }
  if (op != "calibrate" && op != "write") {
    return "record " + id + " is no calibration (" + (op.empty() ? "no operation" : op) + ")";
  }
  if (!WroteWholeTable(r)) return "record " + id + " holds no completed table write";
  // A completed calibrate stands on its own; a write needs a run on at least one side.
  if (op == "write") {
    const TCalibrationSession s = SessionOf(All, At);
    if (!s.AsFound && !s.AsLeft) {
      return "record " + id +
             " is a table write without an as-found or as-left run: no "
             "calibration to certify";
    }
  }
  return "";
}

TSelection SelectById(const std::vector<TJson>& All, const std::string& Id) {
  // Only the first record with a matching id is judged; if it cannot be certified, a later
  // duplicate is not tried.
  for (size_t i = 0; i < All.size(); ++i) {
    if (Raw(All[i], "id") != Id) continue;
    const std::string why = WhyNoCertificate(All, i);
    if (!why.empty()) return {std::nullopt, why};
    return {SessionOf(All, i), ""};
  }
  return {std::nullopt, "no record " + Id};
}

TSelection SelectLast(const std::vector<TJson>& All) {
  for (size_t i = All.size(); i-- > 0;) {
    if (WhyNoCertificate(All, i).empty()) return {SessionOf(All, i), ""};
  }
  return {std::nullopt, "the records hold no calibration"};
}

TSelection SelectLastOfSerial(const std::vector<TJson>& All, const std::string& Serial) {
  // Tells apart a serial the records never show from one whose records hold no certifiable
  // calibration.
  bool known = false;
  for (size_t i = All.size(); i-- > 0;) {
    if (Raw(All[i], "serial") != Serial) continue;
    known = true;
    if (WhyNoCertificate(All, i).empty()) return {SessionOf(All, i), ""};
  }
  return {std::nullopt, known ? "the records hold no calibration of serial number " + Serial
                              : "the records know no transmitter with serial number " + Serial};
}

}  // namespace qvcal::certificate
