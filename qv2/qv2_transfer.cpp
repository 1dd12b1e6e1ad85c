// The table transfer with command 8. The transmitter answers every command 8 with its load
// state at payload byte 0: 0..15 the index of the 512-byte chunk it wants next (0 before the
// first chunk means ready), 6F once it holds the whole table. A chunk request carries the 512
// image bytes after the command byte.
#include "base/pause_guard.h"
#include "qv2/qv2_dev.h"

namespace qvcal::qv2 {

int QV2Dev::LoadState(const uint8_t* Chunk, int ChunkLen, int TimeoutMs, bool* Answered) {
  std::array<uint8_t, kShortReplyCapacity> reply{};
  int len = kShortReplyCapacity;
  const bool answered = Exchange(kCmdLoadTable, Chunk, ChunkLen, reply.data(), len, TimeoutMs);
  if (Answered != nullptr) *Answered = answered;
  if (!answered || len < 3) return -1;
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

bool QV2Dev::WriteTable(const TProgressEvent& OnProgress, TFailure* Why) {
  TPauseGuard<QV2Dev> pause(*this);
  Report(Why, TFailure::NoReply);

  // A port that has gone fails every exchange at once; stop there instead of counting down.
  auto portGone = [this] { return !Link.Port().IsOpen(); };
  // Whether the last command 8 was answered: a failure after an answer is a refusal.
  bool answered = false;
  auto failed = [&] {
    Report(Why, answered ? TFailure::Refused : TFailure::NoReply);
    return false;
  };

  bool ready = false;
  for (int i = 0; i < kReadyQueries && !ready; ++i) {
    if (portGone()) return false;
    ready = LoadState(nullptr, 0, kLoadStateTimeoutMs, &answered) == 0;
  }
  if (!ready) return failed();

  int index = 0;
  for (int attempts = kChunkAttempts; attempts > 0; --attempts) {
    if (portGone()) return false;
    int r = LoadState(&Table.Image[index * kTableChunkSize], kTableChunkSize, kTableTimeoutMs,
                      &answered);
    if (r == -1) {
      // The answer that named the next chunk is lost: ask for it before sending again. Both
      // exchanges count as this one attempt; when the question fails too, the same chunk goes
      // again.
      if (portGone()) return false;
      r = LoadState(nullptr, 0, kLoadStateTimeoutMs, &answered);
      if (r == -1) continue;
    }
    if (r == kTableComplete) {
      Report(Why, TFailure::None);
      return true;
    }
    // A recovered answer moves the bar too, so that no step is skipped.
    if (OnProgress) OnProgress(r);
    index = r;
  }
  return failed();
}

}  // namespace qvcal::qv2
