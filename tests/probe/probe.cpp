// A small Windows program of the tests' own that looks at and pokes the
// running trivolan.exe from outside, as another program on the desktop would.
//
//   probe REQUEST [ARGUMENT...]   answers one request; its exit code is the
//                                 request's
//   probe serve                   answers requests, one a line, from standard
//                                 input until it ends
//
// kRequests below is every request, with its arguments and what it does, and
// kOutcomes every exit code; the two also write the usage, which the probe
// prints when run without a request or with one it does not know. A checker
// that asks many questions starts one serving probe instead of a Wine process
// for each question. The same program serves on a Windows desktop and under
// Wine: everything it sees and does goes through Windows' own functions.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe/probe.h"

namespace probe {
namespace {

// Where a request may be asked.
enum Where {
  kAnywhere,
  kServing,  // of a serving probe, since it holds on to what it sets up
  kAlone,    // on the command line, as the probe's whole run
};

// What a request needs before its handler runs.
enum Needs {
  kNothing = 0,
  // The main window; without one the answer is "probe: no trivolan window"
  // and 1.
  kWindow = 1,
  // The program's window in front where another program's is, since keys and
  // clicks go to the window in front.
  kFrontFirst = 2,
};

// A request as asked: the main window (NULL when there is none) and the
// arguments, which fit the request's syntax.
struct Call {
  HWND window;
  int count;
  char** words;

  const char* Word(int i) const { return words[i]; }
  int Number(int i) const { return atoi(words[i]); }
  DWORD Milliseconds(int i) const { return static_cast<DWORD>(Number(i)); }
};

struct Request {
  const char* name;
  // The arguments as the usage shows them: a word in capitals is a whole
  // number, 0 or more; a|b is one of those words; any other word is a word;
  // a last word ending in "..." stands for one or more of it, and in
  // brackets, "[word...]", for none or more.
  const char* arguments;
  Where where;
  int needs;  // Needs, or'ed
  int (*answer)(const Call& call);
  const char* help;
};

struct Meaning {
  Outcome code;
  const char* text;
};

const Meaning kOutcomes[] = {
    {kDone, "done"},
    {kNotSo,
     "what it waits for did not come in time, the window or box it acts on is not there, or "
     "Windows did not do what it asked (it says why where it can)"},
    {kUsage,
     "a request it does not know, or arguments it does not take: a wrong count, a number that "
     "is none, a word not among the choices, a key it has no name for, a taskbar higher than "
     "half the screen"},
    {kOutOfTurn,
     "a request out of turn: one for the command line while serving or for serving on the "
     "command line, exit-code with no process watched, ended or terminate with no program, a "
     "second taskbar"},
};

int Serve();

int NoWindow() {
  printf("probe: no trivolan window\n");
  return kNotSo;
}

// Handlers of the shapes most requests have: waiting up to MS for a state,
// acting on the main window, and taking nothing.
template <bool (*condition)()>
int Await(const Call& call) {
  return WaitFor(condition, call.Milliseconds(0)) ? kDone : kNotSo;
}

template <int (*handler)(HWND)>
int OnWindow(const Call& call) {
  return handler(call.window);
}

template <int (*handler)()>
int Plainly(const Call&) {
  return handler();
}

// A rough run of N steps from a seed.
template <int (*run)(HWND, int, unsigned)>
int Rough(const Call& call) {
  return run(call.window, call.Number(0), static_cast<unsigned>(call.Number(1)));
}

const Request kRequests[] = {
    {"start", "program log [argument...]", kServing, kNothing,
     [](const Call& call) -> int { return Start(call.count, call.words); },
     "starts the program (a path) with its standard output and error in the file log and the "
     "arguments after that, and makes it the program whose main window the requests are about; "
     "prints its process id as \"pid N\""},
    {"program", "PID", kServing, kNothing,
     [](const Call& call) -> int { return Adopt(call.Milliseconds(0)); },
     "makes the running process PID the program whose main window the requests are about"},
    {"ended", "MS", kServing, kNothing,
     [](const Call& call) -> int { return Ended(call.Milliseconds(0)); },
     "waits until the program has ended; prints the exit code Windows gives for it"},
    {"terminate", "", kServing, kNothing, Plainly<Terminate>,
     "ends the program at once, as a task manager does, and waits until it has ended"},
    {"wait-window", "MS", kAnywhere, kNothing, Await<WindowVisible>,
     "waits until the main window is visible"},
    {"geometry", "", kAnywhere, kWindow, OnWindow<Geometry>,
     "the client and window rectangles on the screen, and whether the window is minimised"},
    {"work-area", "", kAnywhere, kNothing, OnWindow<PrintWorkArea>,
     "the work area of the main window's monitor (the screen less the taskbar; without a "
     "window, the primary monitor's), the screen's size, and the work area as it is set "
     "(\"set X Y W H\", what set-work-area sets)"},
    {"set-work-area", "X Y W H", kAnywhere, kNothing,
     [](const Call& call) -> int {
       return SetWorkArea(call.Number(0), call.Number(1), call.Number(2), call.Number(3));
     },
     "sets the work area of the primary monitor, as the shell does for its taskbar"},
    {"move", "X Y", kAnywhere, kWindow,
     [](const Call& call) -> int {
       SetWindowPos(call.window, NULL, call.Number(0), call.Number(1), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       return kDone;
     },
     "moves the main window's top left corner there"},
    {"wait-gone", "MS", kAnywhere, kNothing, Await<WindowGone>,
     "waits until there is no main window"},
    {"wait-menu", "MS", kAnywhere, kNothing, Await<MenuOpen>, "waits until a pop-up menu is open"},
    {"wait-front", "MS", kAnywhere, kNothing, Await<WindowInFront>,
     "waits until the main window is the one in front, which takes the keys and clicks"},
    {"front", "MS", kAnywhere, kNothing,
     [](const Call& call) -> int { return Front(call.Milliseconds(0)); },
     "brings the main window (or its open box) in front of another program's window and waits "
     "until it is there; says why when Windows refuses"},
    {"wait-iconic", "MS", kAnywhere, kNothing, Await<WindowIconic>,
     "waits until the main window is minimised"},
    {"wait-not-iconic", "MS", kAnywhere, kNothing, Await<WindowNotIconic>,
     "waits until it is not (restored, or gone)"},
    {"wait-box", "present|absent MS", kAnywhere, kNothing,
     [](const Call& call) -> int {
       return WaitBox(strcmp(call.Word(0), "present") == 0, call.Milliseconds(1));
     },
     "waits for the version box to open (shown and in front) or close; prints its caption "
     "(UTF-8) when open"},
    {"enabled", "", kAnywhere, kWindow,
     [](const Call& call) -> int {
       printf("%d\n", IsWindowEnabled(call.window) ? 1 : 0);
       return kDone;
     },
     "1 if the main window takes input, else 0"},
    {"windows", "", kAnywhere, kWindow, OnWindow<CountWindows>,
     "how many top-level windows, hidden ones too, the main window's thread owns, leaving out "
     "the system's input-method windows"},
    {"client-size", "W H", kAnywhere, kWindow,
     [](const Call& call) -> int {
       SetClientSize(call.window, call.Number(0), call.Number(1));
       return kDone;
     },
     "resizes the main window so that its client area is W x H, moving it first where its new "
     "frame would reach beyond the work area"},
    {"show", "minimize|restore", kAnywhere, kWindow,
     [](const Call& call) -> int {
       ShowWindow(call.window, strcmp(call.Word(0), "minimize") == 0 ? SW_MINIMIZE : SW_RESTORE);
       return kDone;
     },
     "minimises or restores the main window"},
    {"storm", "N SEED", kAnywhere, kWindow, Rough<Storm>,
     "N steps: every tenth minimises and restores the main window, the others resize it at "
     "random, zero sizes among them"},
    {"barrage", "N SEED", kAnywhere, kWindow, Rough<Barrage>,
     "N random messages of many kinds to the main window, then a minimise; answers once that "
     "has taken effect"},
    {"watch-exit", "", kServing, kWindow, OnWindow<WatchExit>,
     "holds the main window's process, for exit-code to read its exit code once it has ended"},
    {"exit-code", "MS", kServing, kNothing,
     [](const Call& call) -> int { return ExitCode(call.Milliseconds(0)); },
     "waits until the process that watch-exit holds has ended; prints the exit code Windows "
     "gives for it"},
    {"box-texts", "", kAnywhere, kWindow, OnWindow<BoxTexts>,
     "the open version box's size, the screen's DPI and, for each of its controls with a text, "
     "the control's size and the text's extent in the box's font"},
    {"picture", "client|screen", kAnywhere, kNothing,
     [](const Call& call) -> int {
       if (strcmp(call.Word(0), "screen") == 0) return Picture(NULL);
       if (call.window == NULL) return NoWindow();
       KeepInWorkArea(call.window);
       return Picture(call.window);
     },
     "the main window's client area, or the whole screen, as GDI reads it from the screen: a "
     "line \"picture W H BITS X Y BYTES\" (BITS the screen's bits per pixel, X Y where the "
     "picture starts on the screen), then BYTES of red, green and blue, row by row from the "
     "top; the window is first moved back within the work area where it reaches beyond it"},
    {"keys", "key...", kAnywhere, kFrontFirst,
     [](const Call& call) -> int { return Keys(call.count, call.words); },
     "types each key combination in turn (alt+question, alt+shift+7, Escape, x) with "
     "SendInput, by scan code, as a person at this keyboard layout would"},
    {"click-menu", "", kAnywhere, kWindow | kFrontFirst, OnWindow<ClickMenu>,
     "clicks with SendInput, as a person with a mouse does, the first entry of the main "
     "window's menu bar"},
    {"click-popup", "", kAnywhere, kWindow | kFrontFirst, Plainly<ClickPopup>,
     "clicks the first item of the open pop-up menu"},
    {"click-box", "ID", kAnywhere, kWindow | kFrontFirst,
     [](const Call& call) -> int { return ClickBox(call.window, call.Number(0)); },
     "clicks the control ID of the open version box"},
    {"title", "", kAnywhere, kWindow, OnWindow<Title>,
     "the main window's title as the desktop shows it (UTF-8)"},
    {"process", "", kAnywhere, kWindow, OnWindow<Process>,
     "the main window's process as Windows reports it: its id, image, working set (KiB), "
     "threads, and whether the window's thread is among them"},
    {"screen", "", kAnywhere, kNothing, Plainly<Screen>,
     "the screen's bits per pixel and the ANSI code page of the desktop"},
    {"taskbar", "PIXELS", kServing, kNothing,
     [](const Call& call) -> int { return Taskbar(call.Number(0)); },
     "a bar that high along the bottom of the screen, off the work area, for as long as the "
     "probe serves"},
    {"serve", "", kAlone, kNothing, Plainly<Serve>,
     "answers the requests, one a line, from standard input until it ends: each answer is the "
     "request's output and then a line \"probe: N\", N being its exit code"},
    {"cover", "PID", kAlone, kNothing,
     [](const Call& call) -> int { return Cover(call.Milliseconds(0)); },
     "another program's window over the main window of the process PID, in front of it; it "
     "comes in front again for each line on standard input, and goes once that ends"},
};

// -- the usage ----------------------------------------------------------------

const int kHelpColumn = 30;
const int kLineWidth = 79;

// TEXT in words from column INDENT on, the first line going on from COLUMN.
void PrintWrapped(FILE* out, int column, int indent, const char* text) {
  int at = column;
  for (const char* word = text; *word != '\0';) {
    while (*word == ' ') ++word;
    const int length = static_cast<int>(strcspn(word, " "));
    if (length == 0) break;
    if (at < indent) {
      at += fprintf(out, "%*s", indent - at, "");
    } else if (at > indent && at + 1 + length > kLineWidth) {
      at = fprintf(out, "\n%*s", indent, "") - 1;
    } else if (at > indent) {
      at += fprintf(out, " ");
    }
    at += fprintf(out, "%.*s", length, word);
    word += length;
  }
  fprintf(out, "\n");
}

void PrintRequest(FILE* out, const Request& request) {
  char text[640];
  snprintf(text, sizeof text, "%s%s%s", request.help,
           (request.needs & kFrontFirst) != 0 ? " [front first]" : "",
           request.where == kServing ? " [serving]"
           : request.where == kAlone ? " [alone]"
                                     : "");
  const int column = fprintf(out, "  %s%s%s", request.name, *request.arguments != '\0' ? " " : "",
                             request.arguments);
  PrintWrapped(out, column, kHelpColumn, text);
}

void PrintUsage(FILE* out) {
  fprintf(out, "usage: probe REQUEST [ARGUMENT...]\n\n");
  for (const Request& request : kRequests) PrintRequest(out, request);
  fprintf(out,
          "\nCAPITALS are whole numbers, 0 or more (MS milliseconds); a|b is one of the\n"
          "words; word... one or more. [front first]: first brings the program's window in\n"
          "front of another program's. [serving]: only while serving. [alone]: not while\n"
          "serving. Those about the main window say \"probe: no trivolan window\" without one.\n"
          "The main window is the program's, the one that start made or program named;\n"
          "before either, the one trivolan window on the desktop, and none where there are\n"
          "more. A word in double quotes may hold spaces.\n"
          "\nexit codes:\n");
  for (const Meaning& meaning : kOutcomes) {
    PrintWrapped(out, fprintf(out, "  %d", static_cast<int>(meaning.code)), 6, meaning.text);
  }
}

// -- answering ----------------------------------------------------------------

// Whether ARGUMENT fits the syntax's word WANTED of LENGTH characters.
bool FitsWord(const char* wanted, size_t length, const char* argument) {
  bool capitals = true;
  for (size_t i = 0; i < length; ++i) capitals = capitals && wanted[i] >= 'A' && wanted[i] <= 'Z';
  if (capitals) {
    const size_t digits = strspn(argument, "0123456789");
    return digits > 0 && digits <= 9 && argument[digits] == '\0';
  }
  if (memchr(wanted, '|', length) == NULL) return true;
  const size_t argumentLength = strlen(argument);
  for (const char* choice = wanted; choice < wanted + length;) {
    const char* bar = static_cast<const char*>(
        memchr(choice, '|', length - static_cast<size_t>(choice - wanted)));
    const char* end = bar != NULL ? bar : wanted + length;
    if (static_cast<size_t>(end - choice) == argumentLength &&
        strncmp(choice, argument, argumentLength) == 0) {
      return true;
    }
    choice = end + 1;
  }
  return false;
}

// Whether the arguments fit the request's syntax (see Request::arguments).
bool Fits(const char* syntax, int count, char** arguments) {
  int at = 0;
  for (const char* word = syntax; *word != '\0';) {
    const size_t length = strcspn(word, " ");
    const bool optional = length > 2 && word[0] == '[' && word[length - 1] == ']';
    const char* name = optional ? word + 1 : word;
    const size_t inner = optional ? length - 2 : length;
    const bool repeated = inner > 3 && strncmp(name + inner - 3, "...", 3) == 0;
    const size_t stem = repeated ? inner - 3 : inner;
    if (optional) {
      while (at < count && FitsWord(name, stem, arguments[at])) ++at;
    } else {
      do {
        if (at == count || !FitsWord(name, stem, arguments[at])) return false;
        ++at;
      } while (repeated && at < count);
    }
    word += length;
    while (*word == ' ') ++word;
  }
  return at == count;
}

const Request* Find(const char* name) {
  for (const Request& request : kRequests) {
    if (strcmp(request.name, name) == 0) return &request;
  }
  return NULL;
}

// One request: its name and arguments. A refusal goes with the answer while
// serving, and to standard error from the command line, with the usage.
int Answer(int count, char** words, bool serving) {
  FILE* refusals = serving ? stdout : stderr;
  const Request* request = Find(words[0]);
  if (request == NULL) {
    fprintf(refusals, "probe: no request %s\n", words[0]);
    if (!serving) PrintUsage(stderr);
    return kUsage;
  }
  if (!Fits(request->arguments, count - 1, words + 1)) {
    fprintf(refusals, "probe: usage: %s %s\n", request->name, request->arguments);
    return kUsage;
  }
  if ((request->where == kServing && !serving) || (request->where == kAlone && serving)) {
    fprintf(refusals, "probe: %s %s\n", request->name,
            serving ? "is for the command line alone" : "is for a serving probe alone");
    return kOutOfTurn;
  }
  const Call call = {MainWindow(), count - 1, words + 1};
  if ((request->needs & kWindow) != 0 && call.window == NULL) return NoWindow();
  if ((request->needs & kFrontFirst) != 0 && !ProgramToFront()) return kNotSo;
  return request->answer(call);
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Requests read a line at a time; a line is split at spaces and tabs, but
// within double quotes (a path with spaces in it).
int Serve() {
  StartWineDesktop();
  char line[2048];
  while (fgets(line, sizeof line, stdin) != NULL) {
    char* words[15];
    int count = 0;
    for (char* at = line; *at != '\0' && count < 15;) {
      while (Blank(*at)) *at++ = '\0';
      if (*at == '\0') break;
      if (*at == '"') {
        words[count++] = ++at;
        while (*at != '\0' && *at != '"' && *at != '\n') ++at;
        if (*at != '\0') *at++ = '\0';
        continue;
      }
      words[count++] = at;
      while (*at != '\0' && !Blank(*at)) ++at;
    }
    if (count == 0) continue;
    const int code = Answer(count, words, true);
    printf("probe: %d\n", code);
    fflush(stdout);
  }
  EndTaskbar();
  return kDone;
}

}  // namespace
}  // namespace probe

int main(int argc, char** argv) {
  // Pictures go out as bytes: no translation of line ends on the way.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) {
    probe::PrintUsage(stderr);
    return probe::kUsage;
  }
  return probe::Answer(argc - 1, argv + 1, false);
}
