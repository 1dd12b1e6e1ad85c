// What the two simulated transmitter families share: the conditions a request is served under
// (faults that change what the device itself does) and the outcome of serving it.
#pragma once

#include <cstdint>

#include "link/frame_codec.h"

namespace qvcal::sim {

// Codes a transmitter reports while the "stuffing rich" fault is on: every one of them puts a
// C0, C1 or DB on the wire, which the framing must escape.
inline constexpr int kRichInputCode1 = 0x0DB;
inline constexpr int kRichOutputCode1 = 0xDBC0;
inline constexpr int kRichInputCode2 = 0xC0DB;

struct TConditions {
  bool Rich = false;            // payloads full of bytes that need stuffing
  bool NeverReady = false;      // first family: the load state stays busy
  bool RefuseTable = false;     // the table being written is refused
  bool AlterTableRead = false;  // the table read back has its first byte changed
};

struct TModelResult {
  bool Answer = false;  // false: the request is taken but left unanswered
  Bytes Reply;          // the reply packet, check bytes included
  int ChunkTaken = -1;  // first family: index of the table chunk this request stored
  // Which device-side faults changed this reply (a fault limited to N uses counts these).
  bool UsedRich = false;
  bool UsedNeverReady = false;
  bool UsedRefuse = false;
  bool UsedAlter = false;
};

}  // namespace qvcal::sim
