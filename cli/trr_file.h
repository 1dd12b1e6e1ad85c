// The two kinds of ".trr" calibration table file, read and checked for dump and load, and made
// for build.
//
//   first family   "QV2.x" + 8192-byte image: 4096 little-endian entries, entry 4095 the
//                  16-bit sum of entries 0..4094                                (8197 bytes)
//   second family  "QV2.3" + 64-byte image: 15 (input, output) pairs, FFFF FFFF where no
//                  point, word 30 FFFF, word 31 CRC-16/MODBUS of bytes 0..61     (69 bytes)
//
// The device objects' own loaders ignore bytes after the image; so does this reader, and it
// reports how many there were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcal::cli {

inline constexpr int kTrrMagicSize = 5;
inline constexpr char kTrrMagic1[] = "QV2.x";
inline constexpr char kTrrMagic2[] = "QV2.3";
inline constexpr int kImage1Bytes = 8192;
inline constexpr int kImage2Bytes = 64;
inline constexpr int kEntries1 = 4095;  // output codes of input codes 0..4094
inline constexpr int kPairs2 = 15;

struct TTrrFile {
  int Family = 0;              // 1 ("QV2.x") or 2 ("QV2.3")
  std::vector<uint8_t> Image;  // 8192 or 64 bytes
  uint64_t FileSize = 0;
  uint16_t StoredCheck = 0;  // entry 4095, or word 31
  uint16_t ComputedCheck = 0;
  bool CheckOk() const { return StoredCheck == ComputedCheck; }
  const char* Magic() const { return Family == 1 ? kTrrMagic1 : kTrrMagic2; }
  uint64_t ExtraBytes() const;
};

// Throws TCliError(kExitUsage) naming the file for a missing, unreadable, short or unknown file.
TTrrFile ReadTrrFile(const std::string& Path);

// The 16-bit sum of entries 0..4094 of a first-family image.
uint16_t Image1Checksum(const uint8_t* Image);
// The CRC of a second-family image (bytes 0..61).
uint16_t Image2Crc(const uint8_t* Image);

// A whole ".trr" file: the family's magic, then the image.
std::vector<uint8_t> TrrFileBytes(int Family, const uint8_t* Image, size_t Size);

// Output current in mA of a second-family output code (0 is 4 mA, 1625.6 codes per mA).
double OutputCode2ToMa(uint16_t Code);

}  // namespace qvcal::cli
