/*
 * Implements the wire helpers declared in the header: an 8-bit sum and the byte that balances it,
 * byte stuffing and unstuffing into caller buffers, a CRC-16 and its check, and builders for short
 * and addressed packets. A builder writes a packet, and EncodeFrame stuffs it between start and
 * end bytes; a receiver unstuffs a frame before SumCheck or CrcValid looks at it. Length arguments
 * carry the capacity in and the written length out, or -1 when the output would not fit.
 */
#include "link/frame_codec.h"

#include <cstring>

namespace qvcal {

namespace {
// The sum grows in an unsigned and is cut to its low byte: FF + 02 = 0x101 gives 01.
uint8_t Sum8(const uint8_t* Data, int Len) {
  unsigned sum = 0;
  for (int i = 0; i < Len; ++i) sum += Data[i];
  return static_cast<uint8_t>(sum);
}
}  // namespace

bool SumCheck(const uint8_t* Data, int Len, uint8_t Expected) {
  return Len >= 1 && Sum8(Data, Len) == Expected;
}

uint8_t SumChecksum(const uint8_t* Data, int Len) {
  if (Len < 1) return 0;
  // Bytes FF 08 sum to 07, so the result is F9, and FF + 08 + F9 = 0x200 is 0 mod 256. A sum of 0
  // gives 256, which the cast turns into 0.
  return static_cast<uint8_t>(256 - Sum8(Data, Len));
}

bool StuffBytes(const uint8_t* Src, int SrcLen, uint8_t* Dst, int& DstLen) {
  const int cap = DstLen;
  // The encoder never writes fewer bytes than it reads, so a source as long as the
  // capacity is refused up front (the decoder's boundary is one byte more generous).
  if (SrcLen >= cap) {
    DstLen = -1;
    return false;
  }
  // w counts the bytes written; an escaped byte takes two of them.
  int w = 0;
  for (int i = 0; i < SrcLen; ++i) {
    const uint8_t b = Src[i];
    uint8_t code = 0;
    if (b == kFrameStart)
      code = kEscapedStart;
    else if (b == kFrameEnd)
      code = kEscapedEnd;
    else if (b == kEscape)
      code = kEscapedEscape;
    if (code != 0) {
      // Capacity is checked before each write, so Dst is never written past cap.
      if (w + 2 > cap) {
        DstLen = -1;
        return false;
      }
      Dst[w++] = kEscape;
      Dst[w++] = code;
    } else {
      if (w + 1 > cap) {
        DstLen = -1;
        return false;
      }
      Dst[w++] = b;
    }
  }
  DstLen = w;
  // An empty source yields false with DstLen 0, so EncodeFrame returns an empty frame for it.
  return w > 0;
}

bool UnstuffBytes(const uint8_t* Src, int SrcLen, uint8_t* Dst, int& DstLen) {
  // The decoder never writes more bytes than it reads, so a source no longer than the capacity
  // always fits.
  if (SrcLen > DstLen) {
    DstLen = -1;
    return false;
  }
  // Unlike StuffBytes, an empty source succeeds with length 0.
  if (SrcLen < 1) {
    DstLen = 0;
    return true;
  }
  int w = 0;
  bool escaped = false;
  for (int i = 0; i < SrcLen; ++i) {
    const uint8_t b = Src[i];
    // An escape byte at the very end of Src leaves escaped set, and nothing is written for it.
    if (escaped) {
      escaped = false;
      // An undefined escape pair is dropped whole.
      if (b == kEscapedStart)
        Dst[w++] = kFrameStart;
      else if (b == kEscapedEscape)
        Dst[w++] = kEscape;
      else if (b == kEscapedEnd)
        Dst[w++] = kFrameEnd;
    } else if (b == kEscape) {
      escaped = true;
    } else {
      Dst[w++] = b;
    }
  }
  DstLen = w;
  // False also when every pair was undefined and nothing was written.
  return w > 0;
}

uint16_t Crc16(const uint8_t* Data, int Len) {
  // The CRC is shifted right and its low bit is tested, so the bits of each byte are taken least
  // significant first.
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < Len; ++i) {
    crc ^= Data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

bool CrcValid(const uint8_t* Data, int Len) {
  // With no final xor, a run that ends with its own CRC, low byte first, gives a CRC of 0.
  return Crc16(Data, Len) == 0;
}

Bytes MakeHeader(uint8_t Address, uint8_t Header2, uint8_t Header3) {
  return Bytes{kAddressedPacketHead, Address, Header2, Header3};
}

Bytes MakeAddressedPacket(uint8_t Address, uint8_t Header2, uint8_t Header3, const Bytes& Body) {
  // Reserved whole first: growing the four header bytes in place makes GCC 12 at -O3 warn
  // about a copy past their end that cannot happen (-Warray-bounds).
  Bytes packet;
  packet.reserve(4 + Body.size() + 2);
  const Bytes head = MakeHeader(Address, Header2, Header3);
  packet.insert(packet.end(), head.begin(), head.end());
  packet.insert(packet.end(), Body.begin(), Body.end());
  uint8_t crc[2];
  // The CRC covers the header and the body only and is appended low byte first.
  putU16le(crc, Crc16(packet));
  packet.push_back(crc[0]);
  packet.push_back(crc[1]);
  return packet;
}

bool BuildShortPacket(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len) {
  // Three bytes beyond the data: the head, the command and the sum.
  if (DataLen < 0 || DataLen + 3 > Len) {
    Len = -1;
    return false;
  }
  Out[0] = kShortPacketHead;
  Out[1] = Cmd;
  if (DataLen > 0) std::memcpy(Out + 2, Data, static_cast<size_t>(DataLen));
  Out[2 + DataLen] = SumChecksum(Out, DataLen + 2);
  Len = DataLen + 3;
  return true;
}

bool BuildAddressedPacket(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len,
                          uint8_t Address, uint8_t Header2, uint8_t Header3) {
  // Seven bytes beyond the data: a four-byte header, the command and two CRC bytes.
  if (DataLen < 0 || DataLen + 7 > Len) {
    Len = -1;
    return false;
  }
  // Built in place: requests are built on every exchange and must not allocate.
  Out[0] = kAddressedPacketHead;
  Out[1] = Address;
  Out[2] = Header2;
  Out[3] = Header3;
  Out[4] = Cmd;
  if (DataLen > 0) std::memcpy(Out + 5, Data, static_cast<size_t>(DataLen));
  putU16le(Out + 5 + DataLen, Crc16(Out, 5 + DataLen));
  Len = DataLen + 7;
  return true;
}

Bytes EncodeFrame(const uint8_t* Packet, int Len, int Capacity) {
  // Two bytes more than Capacity for the start and end bytes. For packet FF 08 F9, none of whose
  // bytes need escaping, stuffed becomes 3 and the frame C0 FF 08 F9 C1 is cut to 5 bytes.
  Bytes frame(static_cast<size_t>(Capacity) + 2);
  int stuffed = Capacity;
  if (!StuffBytes(Packet, Len, frame.data() + 1, stuffed)) return {};
  frame[0] = kFrameStart;
  frame[static_cast<size_t>(stuffed) + 1] = kFrameEnd;
  frame.resize(static_cast<size_t>(stuffed) + 2);
  return frame;
}

}  // namespace qvcal
