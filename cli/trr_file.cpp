#include "cli/trr_file.h"

#include <algorithm>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "link/frame_codec.h"

namespace qvcal::cli {

namespace {

// Large enough for any table file with some bytes after it; a bigger file is read only so far.
constexpr size_t kReadLimit = kTrrMagicSize + kImage1Bytes + 4096;

std::string Printable(const uint8_t* Bytes, size_t Count) {
  std::string text;
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t c = Bytes[i];
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    }
  }
  return text;
}

}  // namespace

uint64_t TTrrFile::ExtraBytes() const {
  const uint64_t whole = kTrrMagicSize + Image.size();
  return FileSize > whole ? FileSize - whole : 0;
}

uint16_t Image1Checksum(const uint8_t* Image) {
  uint16_t sum = 0;
  for (int k = 0; k < kEntries1; ++k) sum = static_cast<uint16_t>(sum + getU16le(Image + 2 * k));
  return sum;
}

uint16_t Image2Crc(const uint8_t* Image) {
  return Crc16(Image, kImage2Bytes - 2);
}

TTrrFile ReadTrrFile(const std::string& Path) {
  TTrrFile file;
  const std::vector<uint8_t> data = ReadFileHead(Path, kReadLimit, &file.FileSize);
  if (data.size() < static_cast<size_t>(kTrrMagicSize)) {
    throw TCliError(kExitUsage, Path + ": not a table file (" + std::to_string(data.size()) +
                                    " bytes, too short for the \"QV2.x\" or \"QV2.3\" head)");
  }
  size_t imageSize = 0;
  if (std::memcmp(data.data(), kTrrMagic1, kTrrMagicSize) == 0) {
    file.Family = 1;
    imageSize = kImage1Bytes;
  } else if (std::memcmp(data.data(), kTrrMagic2, kTrrMagicSize) == 0) {
    file.Family = 2;
    imageSize = kImage2Bytes;
  } else {
    throw TCliError(kExitUsage, Path + ": not a table file (head \"" +
                                    Printable(data.data(), kTrrMagicSize) +
                                    "\", expected \"QV2.x\" or \"QV2.3\")");
  }
  const size_t whole = kTrrMagicSize + imageSize;
  if (data.size() < whole) {
    throw TCliError(kExitUsage, Path + ": a \"" + std::string(file.Magic()) +
                                    "\" table file holds " + std::to_string(whole) +
                                    " bytes, this one only " + std::to_string(data.size()));
  }
  file.Image.assign(data.begin() + kTrrMagicSize, data.begin() + static_cast<long>(whole));
  if (file.Family == 1) {
    file.StoredCheck = getU16le(file.Image.data() + 2 * kEntries1);
    file.ComputedCheck = Image1Checksum(file.Image.data());
  } else {
    file.StoredCheck = getU16le(file.Image.data() + kImage2Bytes - 2);
    file.ComputedCheck = Image2Crc(file.Image.data());
  }
  return file;
}

std::vector<uint8_t> TrrFileBytes(int Family, const uint8_t* Image, size_t Size) {
  const char* magic = Family == 1 ? kTrrMagic1 : kTrrMagic2;
  std::vector<uint8_t> bytes(kTrrMagicSize + Size);
  for (int i = 0; i < kTrrMagicSize; ++i) bytes[i] = static_cast<uint8_t>(magic[i]);
  std::copy(Image, Image + Size, bytes.begin() + kTrrMagicSize);
  return bytes;
}

double OutputCode2ToMa(uint16_t Code) {
  return Code * 20.0 / 32512.0 + 4.0;
}

}  // namespace qvcal::cli
