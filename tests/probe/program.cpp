// The program the requests are about: the trivolan.exe this probe started,
// or the process it was told of, and its main window found by that process.
// A desktop may hold other trivolan windows (a developer's own, another
// run's): the probe looks at, types into and ends its program alone.
#include <stdio.h>
#include <wchar.h>

#include "probe/find_main_window.h"
#include "probe/probe.h"

namespace probe {

namespace {

// The program's process, and a handle that holds it (for its exit code, and
// to end it); 0 and NULL before a start or a program request.
DWORD programId = 0;
HANDLE programProcess = NULL;

void Hold(DWORD id, HANDLE process) {
  if (programProcess != NULL) CloseHandle(programProcess);
  programId = id;
  programProcess = process;
}

// A word as one argument of a Windows command line, as the C runtime splits
// one: in quotes where it holds a space, a tab or nothing, backslashes
// doubled where a quote follows them.
void AppendArgument(wchar_t* line, size_t size, const wchar_t* word) {
  const bool quoted = *word == L'\0' || wcspbrk(word, L" \t\"") != NULL;
  size_t at = wcslen(line);
  if (at > 0 && at + 1 < size) line[at++] = L' ';
  if (quoted && at + 1 < size) line[at++] = L'"';
  for (const wchar_t* c = word; *c != L'\0'; ++c) {
    size_t backslashes = 0;
    while (c[backslashes] == L'\\') ++backslashes;
    const bool beforeQuote = c[backslashes] == L'"' || (quoted && c[backslashes] == L'\0');
    const size_t copies = backslashes > 0 ? (beforeQuote ? 2 * backslashes : backslashes) : 0;
    for (size_t i = 0; i < copies && at + 1 < size; ++i) line[at++] = L'\\';
    c += backslashes;
    if (*c == L'\0') break;
    if (*c == L'"' && at + 1 < size) line[at++] = L'\\';
    if (at + 1 < size) line[at++] = *c;
  }
  if (quoted && at + 1 < size) line[at++] = L'"';
  line[at] = L'\0';
}

void Widen(const char* text, wchar_t* wide, int size) {
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size) == 0) wide[0] = L'\0';
}

}  // namespace

// With a program, its top-level window of the main window's class; without
// one, the one such window on the desktop, and none where there are more
// (a probe run from the command line beside a single trivolan).
HWND MainWindow() {
  int count = 0;
  HWND found = main_window::Find(programId, &count);
  return programId != 0 || count == 1 ? found : NULL;
}

int Start(int count, char** words) {
  static wchar_t program[MAX_PATH];
  static wchar_t log[MAX_PATH];
  static wchar_t line[4096];
  static wchar_t word[1024];
  Widen(words[0], program, MAX_PATH);
  Widen(words[1], log, MAX_PATH);
  line[0] = L'\0';
  AppendArgument(line, 4096, program);
  for (int i = 2; i < count; ++i) {
    Widen(words[i], word, 1024);
    AppendArgument(line, 4096, word);
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE output = CreateFileW(log, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, NULL);
  if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    printf("probe: cannot open %s for the program's output (error %lu)\n", words[1],
           static_cast<unsigned long>(GetLastError()));
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return kNotSo;
  }
  // The probe's own pipes stay its own: a program that held them would keep
  // the harness from seeing the probe end.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION started;
  const BOOL made =
      CreateProcessW(program, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &started);
  const DWORD error = GetLastError();
  CloseHandle(output);
  CloseHandle(input);
  if (!made) {
    printf("probe: cannot start %s (error %lu)\n", words[0], static_cast<unsigned long>(error));
    return kNotSo;
  }
  CloseHandle(started.hThread);
  Hold(started.dwProcessId, started.hProcess);
  printf("pid %lu\n", static_cast<unsigned long>(started.dwProcessId));
  return kDone;
}

int Adopt(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, id);
  if (process == NULL) {
    printf("probe: no process %lu\n", static_cast<unsigned long>(id));
    return kNotSo;
  }
  Hold(id, process);
  return kDone;
}

namespace {

int NoProgram() {
  printf("probe: no program (start or program first)\n");
  return kOutOfTurn;
}

}  // namespace

int Ended(DWORD timeoutMs) {
  if (programProcess == NULL) return NoProgram();
  if (WaitForSingleObject(programProcess, timeoutMs) != WAIT_OBJECT_0) return kNotSo;
  DWORD code = 0;
  GetExitCodeProcess(programProcess, &code);
  printf("%lu\n", static_cast<unsigned long>(code));
  return kDone;
}

int Terminate() {
  if (programProcess == NULL) return NoProgram();
  if (WaitForSingleObject(programProcess, 0) == WAIT_OBJECT_0) return kDone;
  TerminateProcess(programProcess, 255);
  return WaitForSingleObject(programProcess, 10000) == WAIT_OBJECT_0 ? kDone : kNotSo;
}

}  // namespace probe
