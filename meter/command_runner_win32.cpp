// Windows: cmd.exe /d /s /c "COMMAND", the UTF-8 command line passed on as UTF-16; its
// standard output into a pipe read while it runs.
#include <windows.h>

#include <algorithm>

#include "base/wide_text.h"
#include "meter/command_runner.h"

namespace qvcal::meter {

namespace {

// Appends what the pipe holds now, without blocking.
void TakeAvailable(HANDLE Pipe, std::string& Output) {
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(Pipe, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) return;
    char buffer[512];
    DWORD got = 0;
    if (!ReadFile(Pipe, buffer, std::min<DWORD>(avail, sizeof buffer), &got, nullptr) || got == 0) {
      return;
    }
    const size_t room = kMaxCommandOutput - std::min(kMaxCommandOutput, Output.size());
    Output.append(buffer, std::min<size_t>(room, got));
  }
}

}  // namespace

bool RunForOutput(const std::string& Command, std::chrono::milliseconds Timeout,
                  std::string& Output, int& Status, std::string& Error) {
  Output.clear();
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
    Error = "no pipe";
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring line = L"cmd.exe /d /s /c \"" + Widen(Command) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    Error = "cannot start cmd.exe";
    return false;
  }
  CloseHandle(pi.hThread);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(Timeout.count());
  bool ended = false;
  for (;;) {
    TakeAvailable(readEnd, Output);
    if (ended) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    // Wake every few milliseconds to empty the pipe, so that a command that prints more than
    // the pipe holds does not block.
    const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10));
    ended = WaitForSingleObject(pi.hProcess, wait) == WAIT_OBJECT_0;
  }
  CloseHandle(readEnd);
  if (!ended) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    Error = "did not end within " + std::to_string(Timeout.count()) + " ms";
    return false;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  Status = static_cast<int>(code);
  return true;
}

}  // namespace qvcal::meter
