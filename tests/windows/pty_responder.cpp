// A Linux stand-in for a serial device at the far end of a Wine COM port, for the Windows tests.
//
// It owns a pseudo-terminal, points a stable symlink at the slave side (the Wine prefix maps a
// COM port to that link) and answers short packets (FF cmd data... sum, in C0 ... C1 frames):
//   01 data...     echo: replies FF 01 data... sum
//   02 nLo nHi     burst: writes n raw bytes, byte i = i mod 251, without any framing; a burst
//                  ends early when the next request comes in
//   03             hang-up: closes the pty without replying (the COM port sees its device go),
//                  then makes a new pty and points the link at it, so the device can be met again
//   04 msLo msHi   stall: reads nothing for that many milliseconds (what the tool writes piles
//                  up until the line takes no more), then reads on
// Anything else is ignored.
//
// Usage: pty_responder LINK PIDFILE
// Returns once the link is in place; the responder then runs in the background until SIGTERM,
// when it removes the link. Built for the host by scripts/test-windows.sh.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/frame_codec.h"

namespace {

volatile sig_atomic_t StopRequested = 0;
void OnStop(int) {
  StopRequested = 1;
}

struct TPty {
  int Master = -1;
  int Slave = -1;  // kept open: otherwise the master sees a hang-up whenever the tool closes
};

bool OpenPty(TPty& Pty, std::string& SlavePath) {
  Pty.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Pty.Master < 0 || grantpt(Pty.Master) != 0 || unlockpt(Pty.Master) != 0) return false;
  fcntl(Pty.Master, F_SETFL, fcntl(Pty.Master, F_GETFL) | O_NONBLOCK);
  const char* Name = ptsname(Pty.Master);
  if (!Name) return false;
  SlavePath = Name;
  Pty.Slave = open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Pty.Slave < 0) return false;
  termios Tio{};
  if (tcgetattr(Pty.Slave, &Tio) != 0) return false;
  cfmakeraw(&Tio);  // a default line discipline would echo and translate frame bytes
  return tcsetattr(Pty.Slave, TCSANOW, &Tio) == 0;
}

void ClosePty(TPty& Pty) {
  if (Pty.Master >= 0) close(Pty.Master);
  if (Pty.Slave >= 0) close(Pty.Slave);
  Pty = TPty{};
}

// Replaces Link atomically, so that an opener never finds it missing.
bool PointLink(const std::string& Link, const std::string& Target) {
  const std::string Temp = Link + ".new";
  unlink(Temp.c_str());
  return symlink(Target.c_str(), Temp.c_str()) == 0 && rename(Temp.c_str(), Link.c_str()) == 0;
}

// The master is non-blocking: a tool that stops reading must not stall the responder for good.
bool WriteAll(int Fd, const uint8_t* Data, size_t Len) {
  while (Len > 0) {
    const ssize_t N = write(Fd, Data, Len);
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd Pfd{Fd, POLLOUT, 0};
      if (poll(&Pfd, 1, 5000) <= 0 && errno != EINTR) return false;
      continue;
    }
    if (N <= 0) return false;
    Data += N;
    Len -= static_cast<size_t>(N);
  }
  return true;
}

// Writes a burst in small pieces and gives it up as soon as a new request comes in: a test that
// closed the port halfway through a burst leaves nothing behind for the next one, which begins
// with a request of its own.
void WriteBurst(int Fd, const std::vector<uint8_t>& Burst) {
  constexpr size_t kPiece = 256;
  size_t Done = 0;
  while (Done < Burst.size()) {
    pollfd Pfd{Fd, POLLIN | POLLOUT, 0};
    const int Rc = poll(&Pfd, 1, 5000);
    if (Rc < 0 && errno == EINTR) continue;
    if (Rc <= 0 || (Pfd.revents & (POLLIN | POLLERR | POLLHUP))) return;
    const ssize_t N = write(Fd, Burst.data() + Done, std::min(kPiece, Burst.size() - Done));
    if (N < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (N <= 0) return;
    Done += static_cast<size_t>(N);
  }
}

bool Reply(int Fd, uint8_t Cmd, const uint8_t* Data, int Len) {
  std::vector<uint8_t> Packet(static_cast<size_t>(Len) + 3);
  int PacketLen = static_cast<int>(Packet.size());
  if (!qvcal::BuildShortPacket(Cmd, Data, Len, Packet.data(), PacketLen)) return false;
  const qvcal::Bytes Frame = qvcal::EncodeFrame(Packet.data(), PacketLen);
  return WriteAll(Fd, Frame.data(), Frame.size());
}

enum class TAction { None, HangUp, Stall };

TAction Serve(int Fd, const std::vector<uint8_t>& Frame, int& StallMs) {
  // Frame: C0 stuffed... C1
  std::vector<uint8_t> Packet(Frame.size());
  int Len = static_cast<int>(Packet.size());
  if (Frame.size() < 4 ||
      !qvcal::UnstuffBytes(Frame.data() + 1, static_cast<int>(Frame.size()) - 2, Packet.data(),
                           Len) ||
      Len < 3 || Packet[0] != qvcal::kShortPacketHead || !qvcal::SumCheck(Packet.data(), Len, 0)) {
    return TAction::None;
  }
  const uint8_t Cmd = Packet[1];
  const uint8_t* Data = Packet.data() + 2;
  const int DataLen = Len - 3;
  switch (Cmd) {
    case 0x01:
      Reply(Fd, Cmd, Data, DataLen);
      break;
    case 0x02: {
      if (DataLen < 2) break;
      std::vector<uint8_t> Burst(qvcal::getU16le(Data));
      for (size_t I = 0; I < Burst.size(); ++I) Burst[I] = static_cast<uint8_t>(I % 251);
      WriteBurst(Fd, Burst);
      break;
    }
    case 0x03:
      return TAction::HangUp;
    case 0x04:
      if (DataLen < 2) break;
      StallMs = qvcal::getU16le(Data);
      return TAction::Stall;
    default:
      break;
  }
  return TAction::None;
}

int Run(const std::string& Link, int ReadyFd) {
  TPty Pty;
  std::string SlavePath;
  if (!OpenPty(Pty, SlavePath) || !PointLink(Link, SlavePath)) {
    std::perror("pty_responder: setting up the pty");
    return 1;
  }
  const char Ok = 'k';
  if (write(ReadyFd, &Ok, 1) != 1) return 1;
  close(ReadyFd);

  std::vector<uint8_t> Frame;
  bool InFrame = false;
  uint8_t Buf[4096];
  while (!StopRequested) {
    pollfd Pfd{Pty.Master, POLLIN, 0};
    const int Rc = poll(&Pfd, 1, 200);
    if (Rc < 0 && errno != EINTR) break;
    if (Rc <= 0) continue;
    const ssize_t N = read(Pty.Master, Buf, sizeof(Buf));
    if (N <= 0) continue;
    for (ssize_t I = 0; I < N; ++I) {
      const uint8_t B = Buf[I];
      if (!InFrame) {
        if (B == qvcal::kFrameStart) {
          Frame.assign(1, B);
          InFrame = true;
        }
        continue;
      }
      Frame.push_back(B);
      if (B != qvcal::kFrameEnd) continue;
      InFrame = false;
      int StallMs = 0;
      const TAction Action = Serve(Pty.Master, Frame, StallMs);
      if (Action == TAction::Stall) {
        // A far end that stopped reading: only the clock ends it. What piled up meanwhile is
        // read as usual afterwards (bytes outside frames are skipped).
        poll(nullptr, 0, StallMs);
        continue;
      }
      if (Action == TAction::HangUp) {
        ClosePty(Pty);
        std::fprintf(stderr, "pty_responder: hung up %s\n", SlavePath.c_str());
        if (!OpenPty(Pty, SlavePath) || !PointLink(Link, SlavePath)) {
          std::perror("pty_responder: plugging back in");
          return 1;
        }
        break;  // the rest of this chunk belonged to the old line
      }
    }
  }
  ClosePty(Pty);
  unlink(Link.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LINK PIDFILE\n", argv[0]);
    return 2;
  }
  int Ready[2];
  if (pipe(Ready) != 0) return 1;
  const pid_t Child = fork();
  if (Child < 0) return 1;
  if (Child == 0) {
    close(Ready[0]);
    setsid();
    struct sigaction Sa {};
    Sa.sa_handler = OnStop;
    sigaction(SIGTERM, &Sa, nullptr);
    sigaction(SIGINT, &Sa, nullptr);
    signal(SIGHUP, SIG_IGN);
    return Run(argv[1], Ready[1]);
  }
  close(Ready[1]);
  // Returns when the child has the link in place, or failed.
  char Got = 0;
  pollfd Pfd{Ready[0], POLLIN, 0};
  if (poll(&Pfd, 1, 10000) != 1 || read(Ready[0], &Got, 1) != 1 || Got != 'k') {
    kill(Child, SIGTERM);
    waitpid(Child, nullptr, 0);
    std::fprintf(stderr, "pty_responder: did not start\n");
    return 1;
  }
  FILE* PidFile = std::fopen(argv[2], "w");
  if (!PidFile) return 1;
  std::fprintf(PidFile, "%d\n", static_cast<int>(Child));
  std::fclose(PidFile);
  return 0;
}
