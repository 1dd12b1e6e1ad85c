/*
 * Reads and builds .trr table files of either family and words errors that name the file.
 * TrrFileOfBytes tries the first family's parser, then the second's, and fills a TTrrFile with the
 * image, the file's whole size and both the stored and computed check. RequireLoadable then
 * refuses a file whose size or check is wrong. Writing goes through the family's file kind from
 * base/table_file.h. Every error thrown here is a TCalError with BadInput.
 */
#include "cal/trr_file.h"

#include <cstdio>

#include "base/whole_file.h"
#include "cal/cal_error.h"
#include "link/frame_codec.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal::cal {

namespace {

// Bytes 0x20 to 0x7E are kept as they are; any other byte becomes \x and two lowercase hex digits,
// so byte 0x0A shows as "\x0a".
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

// Because this never returns, the switch cases that call it need no break.
[[noreturn]] void TooShort(const std::string& Path, const char* Magic, int Whole, size_t Size) {
  throw TCalError(TCalFailure::BadInput, Path + ": a \"" + Magic + "\" table file holds " +
                                             std::to_string(Whole) + " bytes, this one only " +
                                             std::to_string(Size));
}

std::string Hex4(uint16_t Value) {
  char text[8];
  // Gives "0x" and four uppercase digits, for example 0x00FF; eight bytes hold that and the
  // terminator.
  std::snprintf(text, sizeof text, "0x%04X", Value);
  return text;
}

}  // namespace

const char* FamilyName(int Family) {
  return Family == 1 ? "first" : "second";
}

// Any family other than 1 gets the second family's kind.
TTableFileKind TableFileKindOf(int Family) {
  return Family == 1 ? qv2::kTableFile.Kind() : qv2_1::kTableFile.Kind();
}

TWholeFileResult WriteTrrFile(int Family, const std::string& Path, const uint8_t* Image) {
  return WriteTableFile(TableFileKindOf(Family), Path, Image);
}

TWholeFileResult WriteTrrFile(int Family, TWholeFile& File, const uint8_t* Image) {
  return WriteTableFile(TableFileKindOf(Family), File, Image);
}

const char* TTrrFile::Magic() const {
  return TableFileKindOf(Family).Magic;
}

// A file no larger than head plus image counts as having no extra bytes.
uint64_t TTrrFile::ExtraBytes() const {
  const uint64_t whole = kTableFileMagicBytes + TableFileKindOf(Family).ImageSize;
  return FileSize > whole ? FileSize - whole : 0;
}

TTrrFile TrrFileOf(int Family, const uint8_t* Image) {
  TTrrFile file;
  file.Family = Family;
  if (Family == 1) {
    file.Image.assign(Image, Image + qv2::kTableImageSize);
    // A built file has exactly its kind's size, so SizeOk holds. TrrFileOfBytes overwrites this
    // with the real size.
    file.FileSize = qv2::kTableFileSize;
    // The stored check is the last entry of the first family's image and the last two bytes of the
    // second family's image.
    file.StoredCheck = getU16le(Image + 2 * (qv2::kTableEntries - 1));
    file.ComputedCheck = qv2::ImageChecksum(Image);
  } else {
    file.Image.assign(Image, Image + qv2_1::kTableImageBytes);
    file.FileSize = qv2_1::kTableFileSize;
    file.StoredCheck = getU16le(Image + qv2_1::kTableImageBytes - 2);
    file.ComputedCheck = qv2_1::ImageCrc(Image);
  }
  return file;
}

TTrrFile ReadTrrFile(const std::string& Path) {
  uint64_t size = 0;
  std::vector<uint8_t> data;
  // Enough for either kind; bytes after the image are only counted.
  if (!ReadFileStart(PathFromUtf8(Path), qv2::kTableFileSize, data, &size)) {
    throw TCalError(TCalFailure::BadInput, Path + ": cannot be read");
  }
  return TrrFileOfBytes(data, size, Path);
}

std::string CheckName(int Family) {
  return Family == 1 ? "checksum" : "CRC";
}

void RequireLoadable(const TTrrFile& File, const std::string& Name) {
  if (!File.SizeOk()) {
    // The expected size is derived as FileSize minus ExtraBytes: an 8200-byte first-family file
    // has 3 extra bytes and is reported against 8197.
    throw TCalError(TCalFailure::BadInput,
                    Name + ": " + std::to_string(File.FileSize) + " bytes, where a \"" +
                        File.Magic() + "\" table file holds exactly " +
                        std::to_string(File.FileSize - File.ExtraBytes()) +
                        ": not a table file as this system writes it; nothing is sent");
  }
  if (!File.CheckOk()) {
    throw TCalError(TCalFailure::BadInput,
                    Name + ": " + CheckName(File.Family) + " " + Hex4(File.StoredCheck) +
                        " does not match the contents (" + Hex4(File.ComputedCheck) +
                        "): a damaged table is not sent");
  }
}

TTrrFile TrrFileOfBytes(const std::vector<uint8_t>& Bytes, uint64_t FileSize,
                        const std::string& Path) {
  // Too short to hold either head, so neither parser is tried.
  if (Bytes.size() < static_cast<size_t>(qv2::kTableFileMagicSize)) {
    throw TCalError(TCalFailure::BadInput,
                    Path + ": not a table file (" + std::to_string(Bytes.size()) +
                        " bytes, too short for the \"QV2.x\" or \"QV2.3\" head)");
  }
  TTrrFile file;
  qv2::TTableImage image1{};
  // The first family's parser goes first. Only a result other than Read or Short falls through to
  // the second family's parser.
  switch (qv2::kTableFile.Parse(Bytes.data(), Bytes.size(), image1)) {
    case TTableFileRead::Read:
      file = TrrFileOf(1, image1.data());
      file.FileSize = FileSize;
      return file;
    case TTableFileRead::Short:
      TooShort(Path, qv2::kTableFileMagic, qv2::kTableFileSize, Bytes.size());
    default:
      break;
  }
  qv2_1::TTableImage image2{};
  switch (qv2_1::kTableFile.Parse(Bytes.data(), Bytes.size(), image2)) {
    case TTableFileRead::Read:
      file = TrrFileOf(2, image2.data());
      file.FileSize = FileSize;
      return file;
    case TTableFileRead::Short:
      TooShort(Path, qv2_1::kTableFileMagic, qv2_1::kTableFileSize, Bytes.size());
    default:
      // If neither parser recognises the head, the message shows the head's bytes through
      // Printable.
      throw TCalError(TCalFailure::BadInput, Path + ": not a table file (head \"" +
                                                 Printable(Bytes.data(), qv2::kTableFileMagicSize) +
                                                 "\", expected \"QV2.x\" or \"QV2.3\")");
  }
}

}  // namespace qvcal::cal
