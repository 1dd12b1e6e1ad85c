// Pauses a link for the lifetime of a scope: operations that send several commands from the
// window's thread hold the worker's jobs back and resume them on every way out.
#pragma once

#include "link/slip_work.h"

namespace qvcal::qv2_1 {

class TLinkPause {
 public:
  explicit TLinkPause(TSLIPWork& LinkIn) : Link(LinkIn) { Link.Pause(); }
  ~TLinkPause() { Link.Resume(); }
  TLinkPause(const TLinkPause&) = delete;
  TLinkPause& operator=(const TLinkPause&) = delete;

 private:
  TSLIPWork& Link;
};

}  // namespace qvcal::qv2_1
