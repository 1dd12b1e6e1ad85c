// The ".trr" file that qvctl was given, of either kind, for dump and load. The families' file
// units read it (qv2/qv2_table_file.h "QV2.x", qv2_1/qv2_1_table_file.h "QV2.3"); this adds
// only the messages that name the file and the check that dump shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcal::cli {

struct TTrrFile {
  int Family = 0;              // 1 ("QV2.x") or 2 ("QV2.3")
  std::vector<uint8_t> Image;  // 8192 or 64 bytes
  uint64_t FileSize = 0;
  uint16_t StoredCheck = 0;  // entry 4095, or word 31
  uint16_t ComputedCheck = 0;
  bool CheckOk() const { return StoredCheck == ComputedCheck; }
  const char* Magic() const;
  uint64_t ExtraBytes() const;
};

// Throws TCliError(kExitUsage) naming the file for a missing, unreadable, short or unknown file.
TTrrFile ReadTrrFile(const std::string& Path);

// The file of a family's image (8192 or 64 bytes), as it is written.
TTrrFile TrrFileOf(int Family, const uint8_t* Image);

}  // namespace qvcal::cli
