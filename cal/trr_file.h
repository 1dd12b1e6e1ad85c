// A ".trr" table file of either kind, as both front ends read it for dump and load. The
// families' file units read the container (qv2/qv2_table_file.h "QV2.x",
// qv2_1/qv2_1_table_file.h "QV2.3"); this adds the messages that name the file, the check of
// the image's checksum (first family) or CRC (second), and the rule that a file to be loaded
// is exactly its kind's size (a file with bytes after its table is not one this system wrote).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/table_file.h"

namespace qvcal::cal {

struct TTrrFile {
  int Family = 0;              // 1 ("QV2.x") or 2 ("QV2.3")
  std::vector<uint8_t> Image;  // 8192 or 64 bytes
  uint64_t FileSize = 0;
  uint16_t StoredCheck = 0;  // entry 4095, or word 31
  uint16_t ComputedCheck = 0;
  bool CheckOk() const { return StoredCheck == ComputedCheck; }
  const char* Magic() const;
  uint64_t ExtraBytes() const;
  // The file is exactly its kind's size: 8197 or 69 bytes.
  bool SizeOk() const { return ExtraBytes() == 0; }
};

// The file of the first bytes of a file (at least the larger kind's size, or all of it) and its
// whole size; Path stands for the file in messages. Throws TCalError(BadInput) naming the file
// for a short or unknown one.
TTrrFile TrrFileOfBytes(const std::vector<uint8_t>& Bytes, uint64_t FileSize,
                        const std::string& Path);
// The same from a file (UTF-8 name); throws TCalError(BadInput) for one that cannot be read.
TTrrFile ReadTrrFile(const std::string& Path);
// A file that may be sent to a transmitter as it is: exactly its kind's size, and its image's
// checksum or CRC matches. Throws TCalError(BadInput) naming the file otherwise.
void RequireLoadable(const TTrrFile& File, const std::string& Name);
// "checksum 0x1234" or "CRC 0x1234": how a family's image check is named.
std::string CheckName(int Family);

// "first" or "second": a family as messages name it.
const char* FamilyName(int Family);
// A family's kind of file ("QV2.x" with 8192 bytes, "QV2.3" with 64), for base/table_file.h.
TTableFileKind TableFileKindOf(int Family);
// Writes the file of a family's image whole or not at all (base/table_file.h).
TWholeFileResult WriteTrrFile(int Family, const std::string& Path, const uint8_t* Image);
TWholeFileResult WriteTrrFile(int Family, TWholeFile& File, const uint8_t* Image);

// The file of a family's image (8192 or 64 bytes), as it is written.
TTrrFile TrrFileOf(int Family, const uint8_t* Image);

}  // namespace qvcal::cal
