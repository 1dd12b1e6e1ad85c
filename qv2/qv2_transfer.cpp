// The table transfer with command 8. The transmitter answers every command 8 with its load
// state at payload byte 0: 0..15 the index of the 512-byte chunk it wants next (0 before the
// first chunk means ready), 6F once it holds the whole table. A chunk request carries the 512
// image bytes after the command byte.
#include "link/pause_guard.h"
#include "qv2/qv2_dev.h"

namespace qvcal::qv2 {

int QV2Dev::LoadState(const uint8_t* Chunk, int ChunkLen, int TimeoutMs) {
  std::array<uint8_t, kShortReplyCapacity> reply{};
  int len = kShortReplyCapacity;
  if (!Exchange(kCmdLoadTable, Chunk, ChunkLen, reply.data(), len, TimeoutMs)) return -1;
  if (len < 3) return -1;
  const uint8_t state = reply[2];
  if (state < kTableChunkCount) return state;
  if (state == kLoadStateComplete) return kTableComplete;
  return -1;
}

int QV2Dev::QueryLoadState() {
  return LoadState(nullptr, 0, kLoadStateTimeoutMs);
}

int QV2Dev::SendTableChunk(const uint8_t* Chunk) {
  return LoadState(Chunk, kTableChunkSize, kTableTimeoutMs);
}

bool QV2Dev::WriteTable(const TProgressEvent& OnProgress) {
  TPauseGuard<QV2Dev> pause(*this);

  // A port that has gone fails every exchange at once; stop there instead of counting down.
  auto portGone = [this] { return !Link.Port().IsOpen(); };

  bool ready = false;
  for (int i = 0; i < kReadyQueries && !ready; ++i) {
    if (portGone()) return false;
    ready = QueryLoadState() == 0;
  }
  if (!ready) return false;

  int index = 0;
  for (int attempts = kChunkAttempts; attempts > 0; --attempts) {
    if (portGone()) return false;
    int r = SendTableChunk(&Table.Image[index * kTableChunkSize]);
    if (r == -1) {
      // The answer that named the next chunk is lost: ask for it before sending again. Both
      // exchanges count as this one attempt; when the question fails too, the same chunk goes
      // again.
      if (portGone()) return false;
      r = QueryLoadState();
      if (r == kTableComplete) return true;
      if (r >= 0) index = r;
      continue;
    }
    if (r == kTableComplete) return true;
    if (OnProgress) OnProgress(r);
    index = r;
  }
  return false;
}

}  // namespace qvcal::qv2
