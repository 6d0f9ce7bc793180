/*
 * Runs one photo read in a separate child program and reports how that child ended, so a crash or
 * a runaway read cannot take the test process down with it. The anonymous-namespace helpers locate
 * the child program next to the test executable and wrap Win32 handles so each one is closed on
 * every exit path. read_in_child_process builds a pipe for the child's standard output and a job
 * object that caps its memory. It starts the child suspended, puts it in the job, resumes it and
 * drains the pipe until the child exits or the time limit passes. It then turns the exit code into
 * the ChildRun result.
 */
#include "photo_child.hpp"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace route_test {

namespace {

// Enough for any honest read of these small files, far below what a length field
// of a few GB would ask for.
constexpr SIZE_T committed_memory_budget = SIZE_T{1} << 30;
// Measured against GetTickCount64, so a child that runs longer than a minute is terminated and
// reported as "no end after 60 s".
constexpr DWORD time_limit_ms = 60000;

std::filesystem::path child_program() {
  // Starts with a MAX_PATH buffer; a longer module path is reported as an error rather than
  // retried with a larger buffer.
  std::wstring name(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  // GetModuleFileNameW returns the buffer size when it truncates, so length >= size means the name
  // was cut off and cannot be trusted.
  if (length == 0 || length >= name.size()) throw std::runtime_error("cannot find the test program");
  name.resize(length);
  // The child executable is expected in the same directory as the running test program.
  return std::filesystem::path(name).parent_path() / "photo_read_child.exe";
}

// Owns one Win32 handle and closes it on destruction; copying is deleted so two owners can never
// close the same handle.
class Handle {
public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // Exposes the stored slot so APIs such as CreatePipe can write a new handle straight into it;
  // any handle already held is overwritten, not closed.
  HANDLE* out() { return &handle_; }
  void close() {
    // Both nullptr and INVALID_HANDLE_VALUE count as "no handle", since different Win32 calls use
    // different failure values.
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

private:
  HANDLE handle_;
};

} // namespace

ChildRun read_in_child_process(const std::filesystem::path& file) {
  // Pipe handles are created inheritable so the child can receive the write end through
  // STARTF_USESTDHANDLES.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle output_read;
  Handle output_write;
  // The read end is made non-inheritable again; if the child held a copy, the pipe would never
  // report the writer gone.
  if (!CreatePipe(output_read.out(), output_write.out(), &inherit, 0) ||
      !SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw std::runtime_error("cannot create a pipe");
  }
  // A runaway allocation fails in the child instead of exhausting the machine.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // KILL_ON_JOB_CLOSE ends the child when the job handle is closed, including when this function
  // throws after the child has started.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  limits.ProcessMemoryLimit = committed_memory_budget;
  if (job.get() == nullptr ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    throw std::runtime_error("cannot limit the child's memory");
  }

  const std::filesystem::path program = child_program();
  // Both paths are quoted so spaces in either one do not split the child's command line into extra
  // arguments.
  std::wstring command = L"\"" + program.native() + L"\" \"" + file.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // With STARTF_USESTDHANDLES, a null standard input leaves the child with nothing to read, while
  // its errors go straight to the test's own stderr.
  startup.hStdInput = nullptr;
  startup.hStdOutput = output_write.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // Under a busy Wine, process creation now and then fails with ERROR_INTERNAL_ERROR
  // and succeeds when asked again; anything else, or a lasting failure, is reported.
  bool started = false;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) {
      Sleep(200);
    }
    started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED, nullptr, nullptr, &startup, &child) != 0;
    error = started ? 0 : GetLastError();
    if (!started && error != ERROR_INTERNAL_ERROR) {
      break;
    }
  }
  if (!started) {
    throw std::runtime_error("cannot start " + program.string() + ": Windows error " +
                             std::to_string(error));
  }
  Handle process(child.hProcess);
  Handle thread(child.hThread);
  AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  // The parent's copy of the write end must be closed, or the pipe stays open after the child
  // exits and PeekNamedPipe never fails.
  output_write.close();

  ChildRun run;
  char buffer[4096];
  DWORD got = 0;
  const ULONGLONG give_up = GetTickCount64() + time_limit_ms;
  bool timed_out = false;
  for (;;) {
    DWORD available = 0;
    // PeekNamedPipe fails once the pipe is empty and every writer is gone, which ends the loop
    // after the child's output is fully drained.
    if (!PeekNamedPipe(output_read.get(), nullptr, 0, nullptr, &available, nullptr)) break;
    // Nothing is read while the pipe is empty, so ReadFile is never left blocking past the
    // deadline.
    if (available == 0) {
      if (WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0) {
        // After the child exits, one more peek collects output written just before the exit; only
        // an empty or broken pipe ends the loop.
        if (!PeekNamedPipe(output_read.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
      } else if (GetTickCount64() > give_up) {
        timed_out = true;
        TerminateProcess(process.get(), 124);
        break;
      }
      continue;
    }
    if (!ReadFile(output_read.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    run.report.append(buffer, got);
  }
  // Waits even after TerminateProcess, so the exit code read below is final.
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.get(), &status);
  if (timed_out) {
    run.how_it_ended = "no end after " + std::to_string(time_limit_ms / 1000) + " s";
  } else if (status >= 0xC0000000U) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    run.how_it_ended = std::string("ended by exception ") + code;
  } else if (status != 0) {
    // Appends whatever the child printed, so a test failure shows the child's own explanation
    // beside its status.
    run.how_it_ended = "exit status " + std::to_string(status) + "; " + run.report;
  } else {
    run.ended_normally = true;
  }
  return run;
}

} // namespace route_test
