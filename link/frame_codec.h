// Frame codec and packet layouts shared by every link, discovery and both device families.
//
// Wire frame: C0 <stuffed packet> C1. Inside the packet C0, C1 and DB are escaped as
// DB DC, DB DE and DB DD; nothing else is touched.
//
// Short packet (first family):     FF cmd data... sum      (all bytes add up to 0 mod 256)
// Addressed packet (second family): 12 addr h2 h3 cmd data... crcLo crcHi
//   CRC-16/MODBUS (init FFFF, reflected poly A001, no final xor) over every byte before it,
//   sent low byte first. Multi-byte fields are little-endian everywhere.
//
// Every routine is a free function without state; buffers belong to the caller. Lengths
// travel as in/out integers: the capacity in, the length written out, -1 on failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcal {

inline constexpr uint8_t kFrameStart = 0xC0;
inline constexpr uint8_t kFrameEnd = 0xC1;
inline constexpr uint8_t kEscape = 0xDB;
inline constexpr uint8_t kEscapedStart = 0xDC;
inline constexpr uint8_t kEscapedEscape = 0xDD;
inline constexpr uint8_t kEscapedEnd = 0xDE;

inline constexpr uint8_t kShortPacketHead = 0xFF;
inline constexpr uint8_t kAddressedPacketHead = 0x12;
inline constexpr uint8_t kDeviceAddress = 63;

// Every request and reply buffer of the system is this big; the codec is handed one less.
inline constexpr int kLinkBufferSize = 20480;
inline constexpr int kLinkBufferCapacity = kLinkBufferSize - 1;

using Bytes = std::vector<uint8_t>;

inline uint16_t getU16le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void putU16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Len >= 1 and the 8-bit sum of the Len bytes equals Expected.
bool SumCheck(const uint8_t* Data, int Len, uint8_t Expected);
// The byte that makes the Len bytes add up to 0 modulo 256; 0 when Len < 1.
uint8_t SumChecksum(const uint8_t* Data, int Len);

bool StuffBytes(const uint8_t* Src, int SrcLen, uint8_t* Dst, int& DstLen);
bool UnstuffBytes(const uint8_t* Src, int SrcLen, uint8_t* Dst, int& DstLen);

uint16_t Crc16(const uint8_t* Data, int Len);
inline uint16_t Crc16(const Bytes& Data) {
  return Crc16(Data.data(), static_cast<int>(Data.size()));
}
// True when the bytes end with their own CRC, low byte first.
bool CrcValid(const uint8_t* Data, int Len);
inline bool CrcValid(const Bytes& Data) {
  return CrcValid(Data.data(), static_cast<int>(Data.size()));
}

Bytes MakeHeader(uint8_t Address, uint8_t Header2, uint8_t Header3);
// Header + Body (command byte and data) + CRC low + CRC high.
Bytes MakeAddressedPacket(uint8_t Address, uint8_t Header2, uint8_t Header3, const Bytes& Body);

// Packet builders: write the whole packet at the start of Out. Len is the capacity in and
// the packet length out (-1 when it does not fit).
bool BuildShortPacket(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len);
bool BuildAddressedPacket(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len,
                          uint8_t Address = kDeviceAddress, uint8_t Header2 = 0,
                          uint8_t Header3 = 0);

// A whole frame (C0, stuffed packet, C1) for tools and tests that speak the wire themselves.
// Empty when the packet is empty or does not stuff into Capacity bytes.
Bytes EncodeFrame(const uint8_t* Packet, int Len, int Capacity = kLinkBufferCapacity);
inline Bytes EncodeFrame(const Bytes& Packet) {
  return EncodeFrame(Packet.data(), static_cast<int>(Packet.size()));
}

}  // namespace qvcal
