// Placeholder until the link engine lands: compiles, every Transact fails.
#include "link/slip_work.h"

namespace qvcal {

struct TSLIPWork::Impl {};

TSLIPWork::TSLIPWork(TFrameHandler, TJob) : P(new Impl), PortObj(new TRSLevel(nullptr)) {}
TSLIPWork::~TSLIPWork() {
  delete PortObj;
  delete P;
}
void TSLIPWork::Open(const std::string& Path, int BaudRate) { PortObj->Open(Path, BaudRate); }
void TSLIPWork::Close() { PortObj->Close(); }
void TSLIPWork::Reopen(const std::string& Path, int BaudRate) {
  Close();
  Open(Path, BaudRate);
}
void TSLIPWork::Pause() {}
void TSLIPWork::Resume() {}
void TSLIPWork::SetJob(TJob) {}
void TSLIPWork::DetachJob() {}
bool TSLIPWork::Transact(uint8_t, const uint8_t*, int, uint8_t*, int& ReplyLen, int) {
  ReplyLen = -1;
  return false;
}
int TSLIPWork::Send(const uint8_t*, int) { return 0; }

}  // namespace qvcal
