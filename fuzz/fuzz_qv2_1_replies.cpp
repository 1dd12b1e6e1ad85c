// The second family's replies as the device object reads them (framing mode 2, CRC removed).
// Input: the reply's bytes; every reader is tried on them. None may look past the reply, and
// what they give back stays within its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qv2_1/qv2_1_reply.h"

using namespace qvcal::qv2_1;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096) return 0;
  // An exact-size copy: AddressSanitizer catches any read past the reply's end.
  std::vector<uint8_t> reply(Data, Data + Size);
  const int len = static_cast<int>(Size);
  const uint8_t* r = reply.data();

  const int code = InputCodeFromReply(r, len);
  if (code < -1 || code > 65535 || (code >= 0 && (len < 7 || r[4] != 0))) std::abort();
  const int mode = ModeFromReply(r, len);
  if (mode < -1 || mode > 255) std::abort();
  const bool ready = AccessReadyInReply(r, len);
  if (ready && len < 6) std::abort();
  const uint8_t* answer = AccessAnswerInReply(r, len);
  if (answer != nullptr && (answer < r || answer + 4 > r + len)) std::abort();
  const int status = StatusOfReply(r, len);
  if (status < -1 || status > 255 || (status >= 0) != (len >= 5)) std::abort();

  TTablePoint entries[kMaxTablePoints];
  int count = -1;
  uint8_t image[kTableImageBytes];
  if (TableFromReply(r, len, entries, count, image)) {
    if (len < kTableReplyMinLength || count < 0 || count > kMaxTablePoints) std::abort();
    if (std::memcmp(image, r + kReplyDataByte, kTableImageBytes) != 0) std::abort();
    // The table the device object rebuilds from it.
    TTable t;
    for (int k = 0; k < count; ++k) t.AddRawPoint(entries[k].InputCode, entries[k].OutputCode);
    t.MakeTable();
    (void)CodeToMicroamps(t.Points, static_cast<uint16_t>(code < 0 ? 0 : code));
  } else if (count != -1) {
    std::abort();  // a refused reply writes nothing
  }
  return 0;
}
