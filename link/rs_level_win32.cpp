// Win32 backend of TRSLevel: an overlapped COM port handle, a reader thread that waits in
// WaitCommEvent and drains the input queue, and the two port lists (the SERIALCOMM registry key
// and the DOS device names).
//
// Handle lifetime: every thread that works on the handle (the reader for one pass, a writer for
// one Write) counts itself as a user under Lock. Closing clears IsOpen, wakes every user
// (SetCommMask(0), CancelIoEx) and the handle is closed by the last user to leave, so no thread
// ever calls into a handle that has been closed (and perhaps reused). Close waits for that,
// which is also why no data reaches OnData once Close has returned.
//
// Drivers differ in how WaitCommEvent behaves (completing at once, ending with
// ERROR_OPERATION_ABORTED or an empty mask with nothing received), so an event only ever means
// "look at the queue"; only a failing ClearCommError, ReadFile or WriteFile means the port is gone.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "base/wide_text.h"
#include "link/com_line_win32.h"
#include "link/frame_codec.h"
#include "link/rs_level.h"

namespace qvcal {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr size_t kDevicePrefixLen = sizeof(kDevicePrefix) - 1;
constexpr DWORD kQueueSize = 4096;
constexpr DWORD kXonXoffLimit = 1024;

// Passes without data before the reader stops waiting for receive events and looks at the queue
// after a pause instead, and the longest pause (it grows by 1 ms per idle pass). Only drivers
// whose waits end without data get here: Wine on a pty ends every wait after a few ms, each
// costing it a millisecond or more of CPU. A write ends the pause at once and brings the
// reader back to waiting for events, so a reply is not held back by it.
constexpr int kIdlePassesBeforeBackoff = 3;
constexpr int kMaxBackoffMs = 10;

// A SERIALCOMM value holds a port name; one bigger than this is skipped, not read.
constexpr size_t kMaxRegistryValueBytes = 64u << 10;

// QueryDosDeviceW's buffer doubles from 4 Ki characters; a machine with more than 16 Mi of them
// is not one we can make sense of.
constexpr DWORD kDosDevicesFirstSize = 4096;
constexpr DWORD kDosDevicesMaxSize = 16u << 20;

void CloseHandleRetry(HANDLE H) {
  if (!CloseHandle(H)) CloseHandle(H);
}

std::string Utf8(const wchar_t* Text, size_t Len) {
  return Narrow(std::wstring(Text, Len));
}

HANDLE OpenPortHandle(const std::string& Path) {
  return CreateFileW(Widen(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace

void SetLineAndNoFlowControl(DCB& Dcb, int BaudRate) {
  Dcb.BaudRate = static_cast<DWORD>(BaudRate);
  Dcb.fBinary = TRUE;
  Dcb.fParity = FALSE;
  Dcb.fOutxCtsFlow = FALSE;
  Dcb.fOutxDsrFlow = FALSE;
  Dcb.fDtrControl = DTR_CONTROL_ENABLE;  // asserted, but no DTR handshake
  Dcb.fDsrSensitivity = FALSE;
  Dcb.fTXContinueOnXoff = TRUE;
  Dcb.fOutX = FALSE;
  Dcb.fInX = FALSE;
  Dcb.fErrorChar = FALSE;
  Dcb.fNull = FALSE;
  Dcb.fRtsControl = RTS_CONTROL_ENABLE;  // asserted, but no RTS handshake
  Dcb.fAbortOnError = FALSE;
  Dcb.XonLim = kXonXoffLimit;
  Dcb.XoffLim = kXonXoffLimit;
  Dcb.ByteSize = 8;
  Dcb.Parity = NOPARITY;
  Dcb.StopBits = ONESTOPBIT;
}

struct TRSLevel::Impl {
  TRSLevel* Owner = nullptr;
  TDataHandler OnData;

  // Serialises Open against Open; never held while waiting for the reader.
  std::mutex OpenLock;

  // Guards Handle, BaudRate, HandleGen, ClosedGen, Users, Closing, Terminated, Kicked and
  // ReaderPending; Cv announces every change of them.
  std::mutex Lock;
  std::condition_variable Cv;
  HANDLE Handle = INVALID_HANDLE_VALUE;
  uint64_t HandleGen = 0;  // counts opened handles; the current one's number
  uint64_t ClosedGen = 0;  // number of the last handle actually closed
  int Users = 0;           // threads inside an operation on Handle
  bool Closing = false;    // Handle is to be closed when the last user leaves
  bool Terminated = false;
  bool Kicked = false;         // a write went out: a reply may follow, stop pausing
  int BaudRate = 115200;       // of the open handle: sets a write's deadline
  bool ReaderPending = false;  // the reader has an overlapped request on Handle

  // Used by the reader thread only (ReaderOv also by Terminate's cancel, under Lock).
  OVERLAPPED ReaderOv{};
  uint8_t ReadBuf[kLinkBufferSize];  // each read fills at most its first kReadChunk bytes

  std::thread Reader;
  std::thread::id ReaderId;

  void ReaderLoop();
  bool ReaderPass(HANDLE H, int& IdlePasses);
  bool DrainQueue(HANDLE H);
  void Report(bool IsError, const uint8_t* Data, uint32_t Count) {
    if (OnData) OnData(IsError, Data, Count);
  }

  // Under Lock. Marks the current handle for closing and wakes its users; closes it at once when
  // nobody uses it. Returns the number of the handle being closed (0: none was open).
  uint64_t RequestCloseLocked();
  void CloseNowLocked();
  void ReleaseLocked();
};

uint64_t TRSLevel::Impl::RequestCloseLocked() {
  Owner->Opened.store(false, std::memory_order_release);
  if (Handle == INVALID_HANDLE_VALUE) return 0;
  if (!Closing) {
    Closing = true;
    // An empty mask ends a pending WaitCommEvent; the cancel ends a read or write in flight.
    SetCommMask(Handle, 0);
    CancelIoEx(Handle, nullptr);
    Cv.notify_all();
  }
  const uint64_t Gen = HandleGen;
  if (Users == 0) CloseNowLocked();
  return Gen;
}

void TRSLevel::Impl::CloseNowLocked() {
  CloseHandleRetry(Handle);
  Handle = INVALID_HANDLE_VALUE;
  Closing = false;
  ClosedGen = HandleGen;
  Cv.notify_all();
}

void TRSLevel::Impl::ReleaseLocked() {
  if (--Users == 0 && Closing) CloseNowLocked();
}

void TRSLevel::Impl::ReaderLoop() {
  int IdlePasses = 0;
  for (;;) {
    HANDLE H;
    {
      std::unique_lock Guard(Lock);
      Cv.wait(Guard, [&] {
        return Terminated || (Handle != INVALID_HANDLE_VALUE && !Closing &&
                              Owner->Opened.load(std::memory_order_acquire));
      });
      if (Terminated) break;
      H = Handle;
      ++Users;
    }
    const bool Ended = ReaderPass(H, IdlePasses);
    {
      std::lock_guard Guard(Lock);
      ReleaseLocked();
    }
    if (Ended) break;
  }
}

// One pass over an open handle: wait for a receive event, then drain the queue. A driver whose
// waits keep ending with nothing to read is not asked to wait any more until data or a write
// comes: the reader looks at the queue after a short pause instead. True when the thread is to
// end.
bool TRSLevel::Impl::ReaderPass(HANDLE H, int& IdlePasses) {
  DWORD Mask = 0;  // not examined: whatever ended the wait, the queue is looked at
  bool Pending = false;
  {
    // Started under Lock so that a Close or Terminate in between cannot miss the request.
    std::unique_lock Guard(Lock);
    if (Terminated) return true;
    if (IdlePasses > kIdlePassesBeforeBackoff) {
      const auto Pause = std::chrono::milliseconds(IdlePasses - kIdlePassesBeforeBackoff);
      Cv.wait_for(Guard, Pause, [&] { return Terminated || Closing || Kicked; });
      if (Terminated) return true;
    } else if (!Closing) {
      ResetEvent(ReaderOv.hEvent);
      if (!WaitCommEvent(H, &Mask, &ReaderOv)) {
        // ERROR_IO_PENDING waits below; any other failure is judged by ClearCommError.
        Pending = GetLastError() == ERROR_IO_PENDING;
      }
      ReaderPending = Pending;
    }
  }
  if (Pending) {
    DWORD Unused = 0;
    GetOverlappedResult(H, &ReaderOv, &Unused, TRUE);
    std::lock_guard Guard(Lock);
    ReaderPending = false;
  }

  bool Closed = !Owner->Opened.load(std::memory_order_acquire);
  const bool GotData = !Closed && DrainQueue(H);
  {
    std::lock_guard Guard(Lock);
    if (Terminated) return true;
    Closed = !Owner->Opened.load(std::memory_order_acquire);
    IdlePasses = (GotData || Kicked || Closed)
                     ? 0
                     : std::min(IdlePasses + 1, kIdlePassesBeforeBackoff + kMaxBackoffMs);
    Kicked = false;
  }
  if (Closed) {
    // The port was closed (or went away) while this pass had it: tell the handler, so that a
    // request waiting for its reply can give up now.
    Report(true, nullptr, 0);
  }
  return false;
}

// Reads until the input queue is empty, at most 4096 bytes per OnData call. True when any
// bytes were delivered. A failing ClearCommError or ReadFile on a port still open means the
// device is gone: the port is closed.
bool TRSLevel::Impl::DrainQueue(HANDLE H) {
  bool GotData = false;
  for (;;) {
    DWORD Errors = 0;
    COMSTAT Stat{};
    if (!ClearCommError(H, &Errors, &Stat)) break;
    if (Stat.cbInQue == 0) return GotData;
    const DWORD Want = std::min<DWORD>(Stat.cbInQue, kReadChunk);

    bool Ok;
    DWORD Got = 0;
    {
      std::lock_guard Guard(Lock);
      if (Terminated || Closing) return GotData;
      ResetEvent(ReaderOv.hEvent);
      Ok = ReadFile(H, ReadBuf, Want, nullptr, &ReaderOv) || GetLastError() == ERROR_IO_PENDING;
      ReaderPending = Ok;
    }
    if (Ok) Ok = GetOverlappedResult(H, &ReaderOv, &Got, TRUE) != 0;
    {
      std::lock_guard Guard(Lock);
      ReaderPending = false;
      if (Terminated || Closing) return GotData;  // bytes read during a close are not delivered
    }
    if (!Ok) break;
    if (Got == 0) {
      // The queue said there were bytes, the read found none.
      Report(true, nullptr, 0);
      return GotData;
    }
    Report(false, ReadBuf, Got);
    GotData = true;
  }
  std::lock_guard Guard(Lock);
  RequestCloseLocked();
  return GotData;
}

TRSLevel::TRSLevel(TDataHandler OnData) : P(std::make_unique<Impl>()) {
  P->Owner = this;
  P->OnData = std::move(OnData);
  P->ReaderOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  P->Reader = std::thread([this] { P->ReaderLoop(); });
  P->ReaderId = P->Reader.get_id();
}

TRSLevel::~TRSLevel() {
  Close();
  Terminate();
  if (P->Reader.joinable()) P->Reader.join();
  if (P->ReaderOv.hEvent) CloseHandle(P->ReaderOv.hEvent);
}

void TRSLevel::Terminate() {
  std::lock_guard Guard(P->Lock);
  P->Terminated = true;
  if (P->ReaderPending && P->Handle != INVALID_HANDLE_VALUE) CancelIoEx(P->Handle, &P->ReaderOv);
  P->Cv.notify_all();
}

bool TRSLevel::PortInUse(const std::string& Path) {
  // A COM port opens once at a time: a port that another program holds refuses this open.
  HANDLE H = OpenPortHandle(Path);
  if (H == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
  }
  CloseHandle(H);
  return false;
}

bool TRSLevel::Open(const std::string& Path, int BaudRate) {
  std::lock_guard OpenGuard(P->OpenLock);
  Close();
  {
    // Only on the reader thread (a handler reopening) can the old handle still be in use here.
    std::lock_guard Guard(P->Lock);
    if (P->Handle != INVALID_HANDLE_VALUE || !P->ReaderOv.hEvent) return false;
  }

  HANDLE H = OpenPortHandle(Path);
  if (H == INVALID_HANDLE_VALUE) {
    // A COM port is opened exclusively: access denied means another program has it open.
    const DWORD Error = GetLastError();
    TOpenFailure Why = TOpenFailure::Other;
    if (Error == ERROR_ACCESS_DENIED || Error == ERROR_SHARING_VIOLATION) {
      Why = TOpenFailure::InUse;
    } else if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) {
      Why = TOpenFailure::Missing;
    }
    OpenFailure.store(Why, std::memory_order_release);
    return false;
  }

  bool Ok = SetCommMask(H, EV_RXCHAR) != 0;
  PurgeComm(H, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  // A device (or file) without the serial port's state is not a port at all.
  TOpenFailure Why = Ok ? TOpenFailure::Other : TOpenFailure::NotSerial;
  if (Ok) {
    DCB Dcb{};
    Dcb.DCBlength = sizeof(Dcb);
    Ok = GetCommState(H, &Dcb) != 0;
    if (!Ok) Why = TOpenFailure::NotSerial;
    if (Ok) {
      SetLineAndNoFlowControl(Dcb, BaudRate);
      Ok = SetCommState(H, &Dcb) != 0;
    }
  }
  if (Ok) {
    // A read returns at once with whatever is queued; a write ends by its deadline (the
    // driver's half of it: Write also bounds its own wait).
    COMMTIMEOUTS Timeouts{};
    Timeouts.ReadIntervalTimeout = MAXDWORD;
    Timeouts.ReadTotalTimeoutMultiplier = 0;
    Timeouts.ReadTotalTimeoutConstant = 0;
    Timeouts.WriteTotalTimeoutMultiplier =
        static_cast<DWORD>(WriteDeadlineMs(1, BaudRate) - kWriteStallMs);
    Timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteStallMs);
    Ok = SetCommTimeouts(H, &Timeouts) != 0;
  }
  if (Ok) Ok = SetupComm(H, kQueueSize, kQueueSize) != 0;
  if (!Ok) {
    CloseHandleRetry(H);  // exclusive: keeping it would lock the port until we exit
    OpenFailure.store(Why, std::memory_order_release);
    return false;
  }

  OpenFailure.store(TOpenFailure::None, std::memory_order_release);
  std::lock_guard Guard(P->Lock);
  P->BaudRate = BaudRate;
  P->Handle = H;
  ++P->HandleGen;
  Opened.store(true, std::memory_order_release);
  P->Cv.notify_all();
  return true;
}

void TRSLevel::Close() {
  std::unique_lock Guard(P->Lock);
  const uint64_t Gen = P->RequestCloseLocked();
  // The reader cannot wait for itself: called from OnData, the handle closes when the handler
  // has returned and the pass ends.
  if (Gen == 0 || std::this_thread::get_id() == P->ReaderId) return;
  P->Cv.wait(Guard, [&] { return P->ClosedGen >= Gen; });
}

uint32_t TRSLevel::Write(const uint8_t* Data, int Count, bool Wait) {
  // The overlapped structure and the caller's bytes must outlive the request, so the write is
  // always waited for; Wait = false only saves nothing.
  (void)Wait;
  if (!Data || Count <= 0) return 0;
  HANDLE H;
  uint64_t Gen;
  int Baud;
  {
    std::lock_guard Guard(P->Lock);
    if (P->Handle == INVALID_HANDLE_VALUE || P->Closing || !IsOpen()) return 0;
    H = P->Handle;
    Gen = P->HandleGen;
    Baud = P->BaudRate;
    ++P->Users;
    P->Kicked = true;
    P->Cv.notify_all();
  }

  OVERLAPPED Ov{};
  Ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD Written = 0;
  bool Failed = false;
  if (Ov.hEvent) {
    bool Ok = WriteFile(H, Data, static_cast<DWORD>(Count), nullptr, &Ov) ||
              GetLastError() == ERROR_IO_PENDING;
    if (Ok) {
      // The driver's write time-outs should end a stalled write; not every driver keeps them
      // (nor does every emulation), so the wait has the same deadline, and a little more.
      const DWORD Limit = static_cast<DWORD>(WriteDeadlineMs(Count, Baud) + kWriteStallMs / 2);
      if (WaitForSingleObject(Ov.hEvent, Limit) != WAIT_OBJECT_0) {
        CancelIoEx(H, &Ov);
        Ok = false;
      }
      // After a cancel this waits for the request to be finished with our buffer and Ov.
      const bool Done = GetOverlappedResult(H, &Ov, &Written, TRUE) != 0;
      Ok = Ok && Done && Written == static_cast<DWORD>(Count);
    }
    Failed = !Ok;
    CloseHandle(Ov.hEvent);
  }

  std::lock_guard Guard(P->Lock);
  // A write cancelled by our own Close is not a sign of a missing device; one that failed or
  // stalled (time-out: fewer bytes than asked) is.
  if (Failed && Gen == P->HandleGen && IsOpen()) P->RequestCloseLocked();
  P->ReleaseLocked();
  return Written;
}

int TRSLevel::ListPortsFromRegistry(TPortList* List) {
  if (!List) return 0;
  List->clear();
  HKEY Key;
  // Reading needs no more rights than this; ordinary accounts cannot open the key for writing.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &Key) !=
      ERROR_SUCCESS) {
    return 0;
  }
  DWORD MaxName = 0, MaxData = 0;  // characters; bytes
  RegQueryInfoKeyW(Key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &MaxName,
                   &MaxData, nullptr, nullptr);
  std::wstring Name(MaxName + 1, L'\0');
  std::wstring Data(MaxData / sizeof(wchar_t) + 1, L'\0');
  for (DWORD Index = 0;;) {
    DWORD NameLen = static_cast<DWORD>(Name.size());
    DWORD DataLen = static_cast<DWORD>(Data.size() * sizeof(wchar_t));
    DWORD Type = 0;
    const LONG Rc = RegEnumValueW(Key, Index, Name.data(), &NameLen, nullptr, &Type,
                                  reinterpret_cast<BYTE*>(Data.data()), &DataLen);
    if (Rc == ERROR_MORE_DATA) {
      // A value was added since the size query: grow and read the same index again, unless
      // it is far too big to be a port name.
      if (Data.size() * sizeof(wchar_t) > kMaxRegistryValueBytes) {
        ++Index;
        continue;
      }
      Name.resize(Name.size() * 2 + 256);
      Data.resize(Data.size() * 2 + 256);
      continue;
    }
    if (Rc != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
    ++Index;
    if (Type != REG_SZ && Type != REG_EXPAND_SZ) continue;
    // The stored string need not carry its terminating zero.
    std::wstring Port(Data.data(), std::min<size_t>(DataLen / sizeof(wchar_t), Data.size()));
    Port.resize(std::wcslen(Port.c_str()));
    if (!Port.empty()) List->push_back(kDevicePrefix + Utf8(Port.data(), Port.size()));
  }
  RegCloseKey(Key);
  return static_cast<int>(List->size());
}

int TRSLevel::ListPortsFromDosDevices(TPortList* List) {
  if (!List) return -1;
  List->clear();

  OSVERSIONINFOW Version{};
  Version.dwOSVersionInfoSize = sizeof(Version);
  if (!GetVersionExW(&Version) || Version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
  }

  std::wstring Buffer;
  DWORD Filled = 0;  // characters
  for (DWORD Size = kDosDevicesFirstSize;; Size *= 2) {
    if (Size > kDosDevicesMaxSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return -1;
    }
    try {
      Buffer.assign(Size, L'\0');
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_OUTOFMEMORY);
      return -1;
    }
    Filled = QueryDosDeviceW(nullptr, Buffer.data(), Size);
    if (Filled != 0) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return -1;
  }

  // Names follow one another, each ended by a zero. A port name contains "COM" somewhere
  // (COM3, CNCA0COM...) and is longer than the bare "COM".
  int Result = -1;
  size_t Start = 0;
  const size_t End = std::min<size_t>(Filled, Buffer.size());
  for (size_t I = 0; I < End; ++I) {
    if (Buffer[I] != L'\0') continue;
    const std::wstring Name(Buffer, Start, I - Start);
    Start = I + 1;
    if (Name.size() > 3 && Name.find(L"COM") != std::wstring::npos) {
      List->push_back(kDevicePrefix + Utf8(Name.data(), Name.size()));
      Result = static_cast<int>(List->size());
    }
  }
  return Result;
}

std::string TRSLevel::PortPathFromName(const std::string& Name) {
  if (Name.compare(0, kDevicePrefixLen, kDevicePrefix) == 0) return Name;
  return kDevicePrefix + Name;
}

std::string TRSLevel::PortNameFromPath(const std::string& Path) {
  if (Path.compare(0, kDevicePrefixLen, kDevicePrefix) == 0) return Path.substr(kDevicePrefixLen);
  return Path;
}

}  // namespace qvcal
