// ".trr" files of both kinds through the units that the window and qvctl load them with: each
// family's file unit (in memory and from a file), the device objects' loads and qvctl's reader.
// Input: the file's bytes. Both device objects are stopped, so a load never reaches a port.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/window_sink.h"
#include "cli/cli_error.h"
#include "cli/trr_file.h"
#include "link/slip_work.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table_file.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table_file.h"

namespace {

struct TSink : qvcal::TWindowSink {
  intptr_t SendMessage(unsigned, intptr_t, intptr_t) override { return 0; }
  void ShowErrorBox(const std::string&) override { ++Boxes; }
  int Boxes = 0;
};

struct TWorld {
  TSink Sink;
  qvcal::TPortInfo PortInfo;
  qvcal::TSLIPWork Link{nullptr, nullptr};
  qvcal::qv2::QV2Dev* Dev1 = nullptr;
  qvcal::qv2_1::QV2_1Dev* Dev2 = nullptr;
  std::string Path;

  TWorld() {
    PortInfo.Set("none", "/nonexistent/qvcal-fuzz");
    Dev1 = new qvcal::qv2::QV2Dev(&Sink, &PortInfo);
    Dev1->Stop();
    Dev2 = new qvcal::qv2_1::QV2_1Dev(&Link, &Sink);
    Dev2->Stop();
    Link.DetachJob();  // a stopped object's job only returns: no need to keep calling it
    Path = (std::filesystem::temp_directory_path() /
            ("qvcal-fuzz-" + std::to_string(getpid()) + ".trr"))
               .string();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TWorld* w = new TWorld;  // lives as long as the process: threads behind it
  {
    std::ofstream out(w->Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
  }
  const auto startsWith = [&](const char* Magic) {
    return Size >= 5 && std::memcmp(Data, Magic, 5) == 0;
  };

  // The file units: an image only from a whole file of their kind, and then the file's bytes.
  const bool whole1 = startsWith(qvcal::qv2::kTableFileMagic) &&
                      Size >= static_cast<size_t>(qvcal::qv2::kTableFileSize);
  const bool whole2 = startsWith(qvcal::qv2_1::kTableFileMagic) &&
                      Size >= static_cast<size_t>(qvcal::qv2_1::kTableFileSize);
  {
    static qvcal::qv2::TTableImage image1;
    const auto r1 = qvcal::qv2::kTableFile.Parse(Data, Size, image1);
    if ((r1 == qvcal::TTableFileRead::Read) != whole1) std::abort();
    if (whole1 && std::memcmp(image1.data(), Data + 5, image1.size()) != 0) std::abort();
    qvcal::qv2_1::TTableImage image2;
    const auto r2 = qvcal::qv2_1::kTableFile.Parse(Data, Size, image2);
    if ((r2 == qvcal::TTableFileRead::Read) != whole2) std::abort();
    if (whole2 && std::memcmp(image2.data(), Data + 5, image2.size()) != 0) std::abort();
    uint64_t fileSize = 0;
    if ((qvcal::qv2_1::kTableFile.Read(w->Path, image2, &fileSize) ==
         qvcal::TTableFileRead::Read) != whole2 ||
        fileSize != Size) {
      std::abort();
    }
  }

  // First family: the image is taken only from a whole "QV2.x" file; the write then fails on
  // the stopped device.
  const auto before1 = w->Dev1->Table.Image;
  if (w->Dev1->LoadTableFile(w->Path, nullptr)) std::abort();
  if (whole1) {
    if (std::memcmp(w->Dev1->Table.Image.data(), Data + 5, before1.size()) != 0) std::abort();
  } else if (w->Dev1->Table.Image != before1) {
    std::abort();
  }

  // Second family: the 15 pairs of a whole "QV2.3" file; a file of another kind shows the box.
  const int boxes = w->Sink.Boxes;
  const auto before2 = w->Dev2->Table.Image;
  if (w->Dev2->LoadTableFile(w->Path) != whole2) std::abort();
  if (whole2) {
    for (int k = 0; k < 2 * qvcal::qv2_1::kMaxTablePoints; ++k) {
      if (w->Dev2->Table.Image[k] != qvcal::getU16le(Data + 5 + 2 * k)) std::abort();
    }
  } else if (w->Dev2->Table.Image != before2) {
    std::abort();
  }
  const bool otherKind = Size >= 5 && !startsWith(qvcal::qv2_1::kTableFileMagic);
  if (w->Sink.Boxes != boxes + (otherKind ? 1 : 0)) std::abort();

  // qvctl's reader: a file of either kind, or its own error.
  try {
    const auto f = qvcal::cli::ReadTrrFile(w->Path);
    if (f.FileSize != Size) std::abort();
    const size_t image =
        f.Family == 1 ? qvcal::qv2::kTableImageSize : qvcal::qv2_1::kTableImageBytes;
    if ((f.Family != 1 && f.Family != 2) || f.Image.size() != image || Size < 5 + image ||
        std::memcmp(f.Image.data(), Data + 5, image) != 0) {
      std::abort();
    }
  } catch (const qvcal::cli::TCliError&) {
  }
  return 0;
}
