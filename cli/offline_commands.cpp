// Commands that need no transmitter: ports (only lists, opens nothing), build and dump.
#include "cli/offline_commands.h"

#include <algorithm>
#include <memory>

#include "cal/table_build.h"
#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "cli/rows_file.h"
#include "cli/trr_file.h"
#include "link/frame_codec.h"
#include "link/rs_level.h"
#include "qv2/qv2_table.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_table.h"
#include "qv2_1/qv2_1_table_file.h"

namespace qvcal::cli {

namespace {

// Dump shows the table's own entries (input codes 0..4094; entry 4095 is the checksum) and
// the 15 pairs.
constexpr int kEntries1 = qv2::kTableEntries - 1;
// Each second-family pair takes 4 bytes: an input word, then an output word.
constexpr int kPairs2 = qv2_1::kMaxTablePoints;

// Text already as wide as Width or wider is returned whole, never cut.
std::string PadLeft(const std::string& Text, size_t Width) {
  return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

// Entry k is the little-endian word at byte 2k. CSV and JSON give all entries 0..4094; the text
// form shows their range and every 256th input code (0, 256, ... 3840) and then 4094.
void DumpTable1(const TTrrFile& File, const std::string& Path, const TCliOptions& Opt,
                TConsole& Con) {
  const uint8_t* image = File.Image.data();
  const auto entry = [&](int k) { return getU16le(image + 2 * k); };
  if (Opt.Csv) {
    for (int k = 0; k < kEntries1; ++k) {
      Con.Print(std::to_string(k) + "," + std::to_string(entry(k)));
    }
    return;
  }
  if (Opt.Json) {
    TJson entries = TJson::array();
    for (int k = 0; k < kEntries1; ++k) entries.push_back(entry(k));
    Con.Print(JsonLine({{"file", Path},
                        {"kind", "QV2.x"},
                        {"family", 1},
                        {"size", File.FileSize},
                        {"checksum", File.StoredCheck},
                        {"checksum_computed", File.ComputedCheck},
                        {"check_ok", File.CheckOk()},
                        {"entries", std::move(entries)}}));
    return;
  }
  // low starts at the largest word, so the first entry always replaces it.
  uint16_t low = 0xFFFF;
  uint16_t high = 0;
  for (int k = 0; k < kEntries1; ++k) {
    low = std::min(low, entry(k));
    high = std::max(high, entry(k));
  }
  Con.Print("file:      " + Path);
  Con.Print("kind:      QV2.x, first-family table, " + std::to_string(File.FileSize) + " bytes");
  Con.Print("checksum:  " + Hex4(File.StoredCheck) + " in entry 4095, computed " +
            Hex4(File.ComputedCheck) + ": " + (File.CheckOk() ? "ok" : "MISMATCH"));
  Con.Print("entries:   output codes " + std::to_string(low) + ".." + std::to_string(high) +
            " for input codes 0..4094 (every 256th shown; --csv for all)");
  Con.Print("input_code  output_code");
  const auto row = [&](int k) {
    Con.Print(PadLeft(std::to_string(k), 10) + "  " + PadLeft(std::to_string(entry(k)), 11));
  };
  for (int k = 0; k < kEntries1; k += 256) row(k);
  row(kEntries1 - 1);
}

// Pair k reads the word at byte 4k as its input and the word at 4k+2 as its output; word 30 lies
// at byte 60. A pair whose two codes both equal kFillerCode is filler and gets no current.
void DumpTable2(const TTrrFile& File, const std::string& Path, const TCliOptions& Opt,
                TConsole& Con) {
  const uint8_t* image = File.Image.data();
  const auto in = [&](int k) { return getU16le(image + 4 * k); };
  const auto out = [&](int k) { return getU16le(image + 4 * k + 2); };
  const auto filler = [&](int k) {
    return in(k) == qv2_1::kFillerCode && out(k) == qv2_1::kFillerCode;
  };
  const uint16_t word30 = getU16le(image + 60);
  if (Opt.Csv) {
    for (int k = 0; k < kPairs2; ++k) {
      Con.Print(std::to_string(in(k)) + "," + std::to_string(out(k)));
    }
    return;
  }
  if (Opt.Json) {
    TJson pairs = TJson::array();
    for (int k = 0; k < kPairs2; ++k) {
      TJson pair = {{"input_code", in(k)}, {"output_code", out(k)}};
      if (filler(k)) {
        pair["filler"] = true;
      } else {
        pair["current_ma"] = qv2_1::OutputCodeToMilliamps(out(k));
      }
      pairs.push_back(std::move(pair));
    }
    Con.Print(JsonLine({{"file", Path},
                        {"kind", "QV2.3"},
                        {"family", 2},
                        {"size", File.FileSize},
                        {"crc", File.StoredCheck},
                        {"crc_computed", File.ComputedCheck},
                        {"check_ok", File.CheckOk()},
                        {"word30", word30},
                        {"pairs", std::move(pairs)}}));
    return;
  }
  int points = 0;
  for (int k = 0; k < kPairs2; ++k) points += filler(k) ? 0 : 1;
  Con.Print("file:      " + Path);
  Con.Print("kind:      QV2.3, second-family table, " + std::to_string(File.FileSize) + " bytes");
  Con.Print("crc:       " + Hex4(File.StoredCheck) + " in word 31, computed " +
            Hex4(File.ComputedCheck) + ": " + (File.CheckOk() ? "ok" : "MISMATCH"));
  // Printed only when the word differs from 0xFFFF.
  if (word30 != 0xFFFF) Con.Print("word 30:   " + Hex4(word30) + " (tables hold 0xFFFF there)");
  Con.Print("points:    " + std::to_string(points) + " (" + std::to_string(kPairs2 - points) +
            " filler pairs)");
  Con.Print(" #  input_code  output_code  current_ma");
  for (int k = 0; k < kPairs2; ++k) {
    Con.Print(
        PadLeft(std::to_string(k), 2) + "  " + PadLeft(std::to_string(in(k)), 10) + "  " +
        PadLeft(std::to_string(out(k)), 11) + "  " +
        PadLeft(filler(k) ? "filler" : FormatFixed2(qv2_1::OutputCodeToMilliamps(out(k))), 10));
  }
}

}  // namespace

// When both list callbacks are given, no port object is made; otherwise each callback that is
// given replaces only its own list. A port found in both lists is shown once, tagged "reg", and
// registry ports come first.
void RunPorts(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env) {
  TRSLevel::TPortList reg;
  TRSLevel::TPortList dos;
  if (Env.Lists.FromRegistry && Env.Lists.FromDosDevices) {
    Env.Lists.FromRegistry(&reg);
    Env.Lists.FromDosDevices(&dos);
  } else {
    // A port object that is never opened: only its lists are used.
    TRSLevel port([](bool, const uint8_t*, uint32_t) {});
    if (Env.Lists.FromRegistry) {
      Env.Lists.FromRegistry(&reg);
    } else {
      port.ListPortsFromRegistry(&reg);
    }
    if (Env.Lists.FromDosDevices) {
      Env.Lists.FromDosDevices(&dos);
    } else {
      port.ListPortsFromDosDevices(&dos);
    }
  }
  std::vector<std::pair<std::string, std::string>> ports;
  for (const auto& p : reg) ports.emplace_back(p, "reg");
  for (const auto& p : dos) {
    if (std::find(reg.begin(), reg.end(), p) == reg.end()) ports.emplace_back(p, "dos");
  }
  if (Opt.Json) {
    TJson list = TJson::array();
    for (const auto& [path, source] : ports) list.push_back({{"path", path}, {"source", source}});
    Con.Print(JsonLine(list));
    return;
  }
  for (const auto& [path, source] : ports) Con.Print(path + "\t" + source);
}

void RunBuild(const TCliOptions& Opt, TConsole& Con) {
  const std::vector<TRow> rows = ReadRowsFile(Opt.File);
  RequireTickedRow(rows, Opt.File);
  const std::unique_ptr<TWholeFile> output = BeginWrite(Opt.Output);
  std::string message;
  cal::TBuiltTable table;
  if (!cal::BuildTableFromRows(Opt.Family, rows, Opt.Mode24, table, message)) {
    // A table that cannot be built from the rows ends with kExitRefused and the builder's message.
    throw TCliError(kExitRefused, message);
  }
  const size_t points = table.Points.size();
  CheckWritten(Opt.Output, cal::WriteTrrFile(Opt.Family, *output, table.Image.data()));
  // The size and check that are shown are read back from the built image through TrrFileOf.
  const TTrrFile file = TrrFileOf(Opt.Family, table.Image.data());
  const uint16_t check = file.StoredCheck;
  const uint64_t size = file.FileSize;
  if (Opt.Json) {
    Con.Print(JsonLine({{"file", Opt.Output},
                        {"family", Opt.Family},
                        {"points", points},
                        {"size", size},
                        {"check", check}}));
  } else {
    Con.Print(Opt.Output + ": " + (Opt.Family == 1 ? "QV2.x" : "QV2.3") + " table of " +
              std::to_string(points) + " points written (" + std::to_string(size) + " bytes, " +
              (Opt.Family == 1 ? "checksum " : "CRC ") + Hex4(check) + ")");
  }
}

void RunDump(const TCliOptions& Opt, TConsole& Con) {
  const TTrrFile file = ReadTrrFile(Opt.File);
  // Any family other than 1 is dumped as the second family.
  if (file.Family == 1) {
    DumpTable1(file, Opt.File, Opt, Con);
  } else {
    DumpTable2(file, Opt.File, Opt, Con);
  }
  // The note appears only in the text form.
  if (file.ExtraBytes() && !Opt.Csv && !Opt.Json) {
    Con.Print("note:      " + std::to_string(file.ExtraBytes()) +
              " bytes after the image are ignored");
  }
  // The dump is printed even for a damaged table, and the mismatch then ends the command with
  // kExitUsage.
  if (!file.CheckOk()) {
    throw TCliError(kExitUsage, Opt.File + ": " + (file.Family == 1 ? "checksum " : "CRC ") +
                                    Hex4(file.StoredCheck) + " does not match the contents (" +
                                    Hex4(file.ComputedCheck) + "): the table is damaged");
  }
}

}  // namespace qvcal::cli
