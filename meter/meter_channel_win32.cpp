// The meter's serial line and TCP socket on Windows: a COM port opened for overlapped-free
// reads with a read time-out (8N1 at the meter's baud rate), and a Winsock connection with a
// bounded connect. Wide (W) calls only.
// Winsock's headers must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include "base/wide_text.h"
#include "link/com_line_win32.h"
#include "meter/meter_channel.h"

namespace qvcal::meter {

namespace {

// Owns the COM handle from OpenSerialChannel and closes it on destruction. Reads and writes are
// plain blocking calls bounded by the port's time-outs.
class TComChannel : public TMeterChannel {
 public:
  explicit TComChannel(HANDLE Handle) : Port(Handle) {}
  ~TComChannel() override { CloseHandle(Port); }
  TComChannel(const TComChannel&) = delete;
  TComChannel& operator=(const TComChannel&) = delete;

 protected:
  // Returns the bytes read, 0 when nothing came before the time-out, and -1 on a failed call. The
  // time-outs are set again on every call because Timeout may differ between calls.
  int ReadSome(char* Buffer, size_t Size, std::chrono::milliseconds Timeout) override {
    COMMTIMEOUTS t{};
    // Return as soon as a byte is there, else after the time-out.
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    // With both other read fields at MAXDWORD, the total constant must lie strictly between 0 and
    // MAXDWORD for the wait-for-first-byte behaviour. So a zero Timeout is raised to 1 ms.
    t.ReadTotalTimeoutConstant = Timeout.count() > 0 ? static_cast<DWORD>(Timeout.count()) : 1;
    t.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(Port, &t)) return -1;
    DWORD got = 0;
    if (!ReadFile(Port, Buffer, static_cast<DWORD>(Size), &got, nullptr)) return -1;
    return static_cast<int>(got);
  }

  bool WriteAll(const char* Data, size_t Size) override {
    DWORD sent = 0;
    // A write that hits the 1000 ms write time-out reports fewer bytes sent, which counts as a
    // failure.
    return WriteFile(Port, Data, static_cast<DWORD>(Size), &sent, nullptr) && sent == Size;
  }

 private:
  HANDLE Port;
};

// Keeps Winsock started for as long as a socket channel holds it. WSACleanup runs only if
// WSAStartup succeeded.
class TWinsock {
 public:
  TWinsock() {
    WSADATA data;
    Ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~TWinsock() {
    if (Ok) WSACleanup();
  }
  TWinsock(const TWinsock&) = delete;
  TWinsock& operator=(const TWinsock&) = delete;
  bool Ok = false;
};

// The destructor body closes the socket before the Ws member is destroyed, so the socket is always
// closed before Winsock is cleaned up.
class TSocketChannel : public TMeterChannel {
 public:
  TSocketChannel(std::unique_ptr<TWinsock> Started, SOCKET Socket)
      : Ws(std::move(Started)), S(Socket) {}
  ~TSocketChannel() override { closesocket(S); }
  TSocketChannel(const TSocketChannel&) = delete;
  TSocketChannel& operator=(const TSocketChannel&) = delete;

 protected:
  int ReadSome(char* Buffer, size_t Size, std::chrono::milliseconds Timeout) override {
    WSAPOLLFD p{};
    p.fd = S;
    p.events = POLLRDNORM;
    // Bounds the wait, because the socket was made non-blocking when it connected.
    const int ready = WSAPoll(&p, 1, static_cast<INT>(Timeout.count()));
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    const int n = recv(S, Buffer, static_cast<int>(Size), 0);
    // recv returns 0 when the peer closed the connection, which falls through to -1.
    if (n > 0) return n;
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
    return -1;
  }

  // Loops over partial sends. When the send buffer is full, it waits up to one second for room,
  // and gives up if no room comes.
  bool WriteAll(const char* Data, size_t Size) override {
    while (Size > 0) {
      const int n = send(S, Data, static_cast<int>(Size), 0);
      if (n > 0) {
        Data += n;
        Size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        WSAPOLLFD p{};
        p.fd = S;
        p.events = POLLWRNORM;
        if (WSAPoll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<TWinsock> Ws;
  SOCKET S;
};

}  // namespace

std::unique_ptr<TMeterChannel> OpenSerialChannel(const std::string& Port, int Baud,
                                                 std::string& Error) {
  // COM10 and above open only by their device path; the short ones open that way too.
  const std::wstring path = Port.rfind("\\\\", 0) == 0 ? Widen(Port) : L"\\\\.\\" + Widen(Port);
  // A share mode of 0 opens the port exclusively.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Error = "cannot open " + Port + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // GetCommState fails for a device that is not a serial port.
  if (!GetCommState(h, &dcb)) {
    Error = Port + " is not a serial port";
    CloseHandle(h);
    return nullptr;
  }
  SetLineAndNoFlowControl(dcb, Baud);
  if (!SetCommState(h, &dcb)) {
    Error = "cannot set up " + Port + " at " + std::to_string(Baud) + " baud";
    CloseHandle(h);
    return nullptr;
  }
  // Discards any bytes left over in the port's buffers, so the first read cannot return stale
  // data.
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::make_unique<TComChannel>(h);
}

std::unique_ptr<TMeterChannel> OpenTcpChannel(const std::string& Host, int Port,
                                              std::chrono::milliseconds Timeout,
                                              std::string& Error) {
  // If any step fails, ws is destroyed on return, which undoes the WSAStartup.
  auto ws = std::make_unique<TWinsock>();
  if (!ws->Ok) {
    Error = "no network (Winsock did not start)";
    return nullptr;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::string service = std::to_string(Port);
  if (GetAddrInfoW(Widen(Host).c_str(), Widen(service).c_str(), &hints, &found) != 0) {
    Error = "cannot find " + Host;
    return nullptr;
  }
  // Set before the loop so that running out of addresses returns this message; it is cleared on
  // success.
  Error = "cannot connect to " + Host + ":" + service;
  for (ADDRINFOW* a = found; a; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    // Non-blocking mode lets connect return WSAEWOULDBLOCK, so the poll below can bound it. Each
    // address gets the full Timeout.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool connected = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
      WSAPOLLFD p{};
      p.fd = s;
      p.events = POLLWRNORM;
      // The connect succeeded only if the socket became writable with no error or hang-up
      // reported.
      connected = WSAPoll(&p, 1, static_cast<INT>(Timeout.count())) == 1 &&
                  (p.revents & (POLLERR | POLLHUP)) == 0;
    }
    if (connected) {
      FreeAddrInfoW(found);
      BOOL one = TRUE;
      // Turns off Nagle's algorithm so short commands are sent at once instead of being held back.
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      Error.clear();
      return std::make_unique<TSocketChannel>(std::move(ws), s);
    }
    closesocket(s);
  }
  FreeAddrInfoW(found);
  return nullptr;
}

}  // namespace qvcal::meter
