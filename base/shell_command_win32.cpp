// Windows: cmd.exe /d /s /c "COMMAND", the UTF-8 command line passed on as UTF-16, in a job
// object of its own: created suspended, assigned to the job, then resumed, so that nothing it
// starts can escape the job before it is in it. Terminating the job ends cmd.exe and every
// process it started (a force machine's driver among them); closing the job's last handle,
// when this object goes or the program ends however it ends, does the same.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "base/shell_command.h"
#include "base/wide_text.h"

namespace qvcal {

namespace {

void CloseIf(HANDLE& Handle) {
  if (Handle) CloseHandle(Handle);
  Handle = nullptr;
}

}  // namespace

struct TShellCommand::Impl {
  HANDLE Process = nullptr;  // owned; closed by the destructor
  HANDLE Job = nullptr;      // owned: null when the process could not be put in one
  HANDLE Output = nullptr;   // the read end of the captured output
  std::mutex Mutex;          // guards Ended against Stop
  bool Ended = false;
  bool Waited = false;
  std::string StartError;
};

TShellCommand::TShellCommand(const std::string& Command, bool OwnGroup)
    : TShellCommand(Command, TOptions{OwnGroup, false}) {}

TShellCommand::TShellCommand(const std::string& Command, const TOptions& Options)
    : P(std::make_unique<Impl>()) {
  HANDLE writeEnd = nullptr;
  if (Options.CaptureOutput) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&P->Output, &writeEnd, &sa, 0)) {
      P->StartError = "no pipe";
      return;
    }
    SetHandleInformation(P->Output, HANDLE_FLAG_INHERIT, 0);
  }
  P->Job = CreateJobObjectW(nullptr, nullptr);
  if (P->Job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(P->Job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseIf(P->Job);
    }
  }
  std::wstring line = L"cmd.exe /d /s /c \"" + Widen(Command) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
  if (writeEnd) CloseHandle(writeEnd);
  if (!started) {
    CloseIf(P->Output);
    CloseIf(P->Job);
    P->StartError = "cannot start cmd.exe (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  // A program already in a job that allows no nested one keeps the command in its own: it is
  // then stopped alone, as before jobs existed.
  if (P->Job && !AssignProcessToJobObject(P->Job, pi.hProcess)) CloseIf(P->Job);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  P->Process = pi.hProcess;
}

TShellCommand::~TShellCommand() {
  CloseIf(P->Output);
  if (P->Process) {
    if (!P->Waited) {
      Stop();
      Wait();
    }
    CloseHandle(P->Process);
  }
  CloseIf(P->Job);  // takes whatever is left in the job with it
}

bool TShellCommand::Started() const {
  return P->Process != nullptr;
}

const std::string& TShellCommand::StartError() const {
  return P->StartError;
}

bool TShellCommand::ReadOutput(std::string& Output, size_t MaxBytes, TClock::time_point Deadline) {
  if (!P->Output) return true;
  bool ended = false;
  for (;;) {
    // What the pipe holds now, without blocking.
    for (;;) {
      DWORD avail = 0;
      if (!PeekNamedPipe(P->Output, nullptr, 0, nullptr, &avail, nullptr)) {
        ended = true;  // every writer has closed it
        break;
      }
      if (avail == 0) break;
      char buffer[512];
      DWORD got = 0;
      if (!ReadFile(P->Output, buffer, std::min<DWORD>(avail, sizeof buffer), &got, nullptr) ||
          got == 0) {
        break;
      }
      Output.append(buffer, std::min<size_t>(MaxBytes - std::min(MaxBytes, Output.size()), got));
    }
    if (ended) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    if (left.count() <= 0) return false;
    // Wake every few milliseconds to empty the pipe, so that a command that prints more than
    // the pipe holds does not block; once cmd.exe has ended, what is left is taken and the
    // reading ends (a handle that another process inherited must not hold it open).
    ended =
        WaitForSingleObject(
            P->Process, static_cast<DWORD>(std::min<long long>(left.count(), 10))) == WAIT_OBJECT_0;
  }
  CloseIf(P->Output);
  return true;
}

int TShellCommand::Wait() {
  if (!P->Process || P->Waited) return -1;
  WaitForSingleObject(P->Process, INFINITE);
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Ended = true;
  }
  P->Waited = true;
  DWORD code = 0;
  if (!GetExitCodeProcess(P->Process, &code)) return -1;
  return static_cast<int>(code);
}

void TShellCommand::Stop() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  if (P->Job) {
    // Also what cmd.exe started, when cmd.exe itself has already ended.
    TerminateJobObject(P->Job, 130);
  } else if (P->Process && !P->Ended) {
    TerminateProcess(P->Process, 130);
  }
}

void TShellCommand::Kill() {
  Stop();
}

}  // namespace qvcal
