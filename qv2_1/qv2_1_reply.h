// What the second family's replies carry, read from a reply as the link delivers it in framing
// mode 2 (CRC removed): bytes 0..3 the transmitter's header, byte 4 status (0 = success),
// bytes 5.. data, 16-bit values little-endian. Every reader takes the reply's length and never
// looks past it; a reply too short for what is asked of it gives the failure value.
#pragma once

#include <cstdint>

#include "qv2_1/qv2_1_table.h"

namespace qvcal::qv2_1 {

inline constexpr int kReplyStatusByte = 4;
inline constexpr int kReplyDataByte = 5;
// A table reply holds at least the header, the status and the 64-byte image.
inline constexpr int kTableReplyMinLength = kReplyDataByte + kTableImageBytes;

// Command 48: the input code 0..65535; -1 unless status 0 and two data bytes.
int InputCodeFromReply(const uint8_t* Reply, int Len);
// Command 7: the mode code 0..255; -1 unless status 0 and a data byte.
int ModeFromReply(const uint8_t* Reply, int Len);
// Command 8: the status byte says the transmitter is ready for the access exchange.
bool AccessReadyInReply(const uint8_t* Reply, int Len);
// First command 19: the device's four answer bytes, null when the reply holds fewer.
const uint8_t* AccessAnswerInReply(const uint8_t* Reply, int Len);
// Any command: the status byte 0..255, -1 when the reply has none.
int StatusOfReply(const uint8_t* Reply, int Len);
// Command 112: the (input, output) pairs of the table, Count of them (at most 15), and, when
// Image is given, the 64-byte image; false (nothing written) without a whole image.
bool TableFromReply(const uint8_t* Reply, int Len, TTablePoint* Entries, int& Count,
                    uint8_t* Image = nullptr);

}  // namespace qvcal::qv2_1
