// The main window in-process: its size, its messages, its commands and the
// version box, on real windows under the test's display.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/app_state.h"
#include "shell/main_window_class.h"
#include "shell/resource_ids.h"

namespace {

// The client size the main window opens with, as the state keeps it.
const uint32_t kOpenWidth = MAIN_WINDOW_CLIENT_WIDTH;
const uint32_t kOpenHeight = MAIN_WINDOW_CLIENT_HEIGHT;

// What the queue held once the window was gone.
struct QueueEnd {
  bool quit;
  WPARAM code;
};

// Empties the thread's queue without blocking and dispatches what it finds. WM_QUIT belongs to no
// window, so it is noted instead of dispatched. PeekMessageA returns nonzero for it too, so the
// loop goes on after it until nothing is left. The code field means something only where quit is
// true.
QueueEnd DrainQueue() {
  QueueEnd end = {false, 0};
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      end.quit = true;
      end.code = msg.wParam;
    } else {
      DispatchMessageA(&msg);
    }
  }
  return end;
}

// Runs each test on the global appState, which the window code shares. SetUp resets it and
// registers the class, Open makes the window, and TearDown undoes both so that the next test can
// register the class again.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appState = kInitialAppState;
    instance_ = GetModuleHandleA(NULL);
    // The reset above replaced both strings, so they are loaded again from the test program's own
    // resources. TearDown unregisters the class by the name loaded here.
    LoadStringA(instance_, STR_WINDOW_TITLE, appState.windowTitle, kTextBufferSize);
    LoadStringA(instance_, STR_WINDOW_CLASS, appState.windowClassName, kTextBufferSize);
    RegisterMainWindowClass(instance_);
  }

  void TearDown() override {
    // A test may have closed its window already, hence the check. The order matters: Windows
    // refuses to unregister a class that still has windows, and a WM_QUIT left in the queue would
    // show up in the next test's DrainQueue.
    if (IsWindow(appState.mainWindow)) DestroyWindow(appState.mainWindow);
    DrainQueue();
    UnregisterClassA(appState.windowClassName, instance_);
  }

  // Draining the queue dispatches the pending paint, so a window that is not minimised has drawn
  // its first frame when this returns. EXPECT is used because ASSERT cannot stand in a function
  // that returns a value; after a failure the test carries on with whatever handle appState holds.
  HWND Open(int showCommand = SW_SHOWNORMAL) {
    EXPECT_TRUE(CreateMainWindow(instance_, showCommand));
    DrainQueue();
    return appState.mainWindow;
  }

  HINSTANCE instance_ = NULL;
};

// A client rectangle has its left and top at zero, so right and bottom are the width and height.
RECT ClientRect(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return client;
}

TEST_F(MainWindowTest, OpensWithA640By480ClientAndDrawsTheFirstFrame) {
  HWND window = Open();
  const RECT client = ClientRect(window);
  EXPECT_EQ(MAIN_WINDOW_CLIENT_WIDTH, client.right);
  EXPECT_EQ(MAIN_WINDOW_CLIENT_HEIGHT, client.bottom);
  EXPECT_EQ(kOpenWidth, appState.clientWidth);
  EXPECT_EQ(kOpenHeight, appState.clientHeight);
  EXPECT_NE(nullptr, appState.renderContext);
  EXPECT_NE(nullptr, GetMenu(window));
  // Open has painted by now, so this holds that painting does not leave the context current on the
  // thread.
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_FALSE(appState.frameClock.firstFrame) << "the first paint should have drawn";
  char text[100];
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ("trivolan", text);
  GetClassNameA(window, text, sizeof text);
  EXPECT_STREQ(MAIN_WINDOW_CLASS, text);
  // Showing or sizing a window changes these three state bits, so they are masked out and the
  // styles it was created with remain for the comparison.
  EXPECT_EQ(static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS),
            GetWindowLongA(window, GWL_STYLE) & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE));
  EXPECT_NE(0u, GetClassLongPtrA(window, GCLP_HICON));
  EXPECT_NE(0u, GetClassLongPtrA(window, GCLP_HICONSM));
}

// A window first shown minimised has nothing to draw on, so draining the queue must leave
// firstFrame set. Restoring it has to bring back the full opening size and the first frame.
TEST_F(MainWindowTest, ShownMinimisedDrawsOnlyOnceRestored) {
  HWND window = Open(SW_SHOWMINNOACTIVE);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(IsDrawable(appState));
  EXPECT_TRUE(appState.frameClock.firstFrame);
  ShowWindow(window, SW_RESTORE);
  // Sends the paint at once if part of the window needs it, without waiting for the queue to run
  // dry.
  UpdateWindow(window);
  DrainQueue();
  EXPECT_EQ(kOpenWidth, appState.clientWidth);
  EXPECT_EQ(kOpenHeight, appState.clientHeight);
  EXPECT_FALSE(appState.frameClock.firstFrame);
}

TEST_F(MainWindowTest, SizeIsStoredOnlyWithAContext) {
  HWND window = Open();
  const HGLRC context = appState.renderContext;
  // With the handle set aside, WM_SIZE must still answer 0 but leave the stored size alone: 123 by
  // 45 is ignored and the opening size stays.
  appState.renderContext = NULL;
  EXPECT_EQ(0, SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(123, 45)));
  EXPECT_EQ(kOpenWidth, appState.clientWidth);
  EXPECT_EQ(kOpenHeight, appState.clientHeight);
  appState.renderContext = context;
  // The width travels in the low word and the height in the high word, both unsigned. 65535 is the
  // largest width that fits; read as a signed short it would be -1 and be stored as 4294967295.
  EXPECT_EQ(0, SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(65535, 200)));
  EXPECT_EQ(65535u, appState.clientWidth);
  EXPECT_EQ(200u, appState.clientHeight);
  EXPECT_EQ(0, SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0));
  EXPECT_EQ(0u, appState.clientWidth);
  EXPECT_EQ(0u, appState.clientHeight);
  // The context is back in place here, so it is the zero size alone that makes the state
  // undrawable.
  EXPECT_FALSE(IsDrawable(appState));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
}

TEST_F(MainWindowTest, NeverErasesTheBackground) {
  HWND window = Open();
  HDC dc = GetDC(window);
  // A nonzero answer tells Windows that the background is dealt with, so no erasing stays pending
  // for the next paint.
  EXPECT_EQ(1, SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
  ReleaseDC(window, dc);
}

// Counts dialog boxes created on this thread while it is installed.
int dialogsCreated = 0;

// A CBT hook is told of a window while it is being created, with the new handle in wParam. Passing
// the call on matters, since a nonzero result here would refuse the window.
LRESULT CALLBACK CountDialogs(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    char name[32];
    GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
    // The class name that Windows gives its dialog boxes.
    if (lstrcmpA(name, "#32770") == 0) ++dialogsCreated;
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

// While one is in place, the calls that this program makes to user32's
// DefWindowProcA go to Recorder instead: its own entry for the function in
// its import address table, found by walking the import directory of its
// image, points there. The recorder passes every call on to the real
// function; for WM_COMMAND it also writes the call down and returns
// kDefaultCommandResult, which no window procedure would make up.
struct DefaultCall {
  HWND window;
  WPARAM wParam;
  LPARAM lParam;
};

const LRESULT kDefaultCommandResult = 0x5EC0DE;
// Grows with each recorded WM_COMMAND. The recorder does not clear it, so a test does that before
// each message it sends.
std::vector<DefaultCall> defaultCommands;

// Redirects for as long as the object lives: the constructor swaps the entry and the destructor
// puts the old one back. Recorder is a plain callback without an object, so the real function is
// kept in a static, and one recorder at a time is the limit. A copy would restore the entry twice,
// hence the deleted copying.
class DefaultProcedureRecorder {
 public:
  DefaultProcedureRecorder() {
    slot_ = ImportSlot("user32.dll", "DefWindowProcA");
    if (slot_ == NULL) return;
    // Saved before the entry is overwritten, because Recorder calls through real_ from the first
    // redirected message on.
    real_ = reinterpret_cast<WNDPROC>(*slot_);
    Write(reinterpret_cast<ULONG_PTR>(&Recorder));
  }
  ~DefaultProcedureRecorder() {
    if (slot_ != NULL) Write(reinterpret_cast<ULONG_PTR>(real_));
  }
  DefaultProcedureRecorder(const DefaultProcedureRecorder&) = delete;
  DefaultProcedureRecorder& operator=(const DefaultProcedureRecorder&) = delete;

  // The entry was found and held the function that user32 exports.
  bool Installed() const {
    // Compares the saved pointer, not the entry, which by now points to Recorder. Had the entry
    // been redirected before, real_ would hold that other function and this would be false.
    return slot_ != NULL &&
           real_ == reinterpret_cast<WNDPROC>(reinterpret_cast<void (*)(void)>(
                        GetProcAddress(GetModuleHandleA("user32.dll"), "DefWindowProcA")));
  }

 private:
  static LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The real function runs for WM_COMMAND as well, so its effects stay the same and just its
    // result is replaced.
    const LRESULT result = real_(window, message, wParam, lParam);
    if (message != WM_COMMAND) return result;
    defaultCommands.push_back({window, wParam, lParam});
    return kDefaultCommandResult;
  }

  // Offsets in a loaded image count from its load address, so a structure is found by adding the
  // two. Nothing is checked; the caller must pass an offset taken from the image's own headers.
  template <typename T>
  static T* At(ULONG_PTR base, DWORD offset) {
    return reinterpret_cast<T*>(base + offset);
  }

  // The import address table entry of this program's image for FUNCTION,
  // imported by name from DLL; null if there is none.
  static ULONG_PTR* ImportSlot(const char* dll, const char* function) {
    // The module handle of the program is its load address. Imports of other modules in the
    // process are in their own tables and stay untouched.
    const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(GetModuleHandleA(NULL));
    const IMAGE_NT_HEADERS* headers =
        At<IMAGE_NT_HEADERS>(base, static_cast<DWORD>(At<IMAGE_DOS_HEADER>(base, 0)->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return NULL;
    for (const IMAGE_IMPORT_DESCRIPTOR* entry =
             At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress);
         entry->Name != 0; ++entry) {
      // DLL names are compared without regard to case. Without an original thunk table the names
      // can no longer be read, because the loader has written addresses over the other copy. The
      // search goes on after a miss.
      if (lstrcmpiA(At<char>(base, entry->Name), dll) != 0 || entry->OriginalFirstThunk == 0) {
        continue;
      }
      // Two parallel tables: this one keeps the names, and the one at FirstThunk received the
      // addresses at load time. They are stepped together, so the match in one gives the slot in
      // the other.
      const IMAGE_THUNK_DATA* name = At<IMAGE_THUNK_DATA>(base, entry->OriginalFirstThunk);
      IMAGE_THUNK_DATA* address = At<IMAGE_THUNK_DATA>(base, entry->FirstThunk);
      // The top bit marks an import by number: bit 63 in a 64-bit program, bit 31 in a 32-bit one.
      // Such an entry holds no offset of a name, so following it would read a wrong address.
      const ULONG_PTR byOrdinal = static_cast<ULONG_PTR>(1) << (8 * sizeof(ULONG_PTR) - 1);
      for (; name->u1.AddressOfData != 0; ++name, ++address) {
        if ((static_cast<ULONG_PTR>(name->u1.Ordinal) & byOrdinal) != 0) continue;
        const IMAGE_IMPORT_BY_NAME* named =
            At<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(name->u1.AddressOfData));
        if (lstrcmpA(reinterpret_cast<const char*>(named->Name), function) == 0) {
          static_assert(sizeof address->u1.Function == sizeof(ULONG_PTR), "one pointer a slot");
          return reinterpret_cast<ULONG_PTR*>(&address->u1.Function);
        }
      }
    }
    return NULL;
  }

  // The table may lie in read-only memory, so the page is made writable for the store and then
  // gets its old protection back. The last argument must not be null, so the second call reuses
  // the same variable. The slot must have been found before this is called.
  void Write(ULONG_PTR value) {
    DWORD protection;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), slot_, sizeof *slot_);
  }

  ULONG_PTR* slot_ = NULL;
  static WNDPROC real_;
};

WNDPROC DefaultProcedureRecorder::real_ = NULL;

struct OtherCommand {
  WPARAM wParam;
  LPARAM lParam;
};

// Commands the program has no use for: no command, the dialog identifiers,
// numbers near its own, the largest, and with notification codes and
// control handles.
const OtherCommand kOtherCommands[] = {
    {0, 0},
    {IDOK, 0},
    {IDCANCEL, 0},
    {103, 0},
    {106, 0},
    {109, 0},
    {0xFFFF, 0},
    {MAKEWPARAM(106, 1), 0},
    {MAKEWPARAM(IDOK, BN_CLICKED), 0x1234},
    {MAKEWPARAM(CMD_EXIT + 100, 0), 0x5678},
};

// Each command must reach the default procedure exactly once with its parameters unchanged, and
// the default's result must come back to the sender. The hook shows that no dialog opened, and the
// drained queue that no command asked the program to quit.
TEST_F(MainWindowTest, OtherCommandsGoToTheDefaultProcedure) {
  HWND window = Open();
  dialogsCreated = 0;
  HHOOK hook = SetWindowsHookExA(WH_CBT, CountDialogs, NULL, GetCurrentThreadId());
  {
    // The inner block ends the redirection before the hook is removed and before TearDown destroys
    // the window.
    DefaultProcedureRecorder recorder;
    ASSERT_TRUE(recorder.Installed()) << "no import address table entry for DefWindowProcA";
    for (const OtherCommand& command : kOtherCommands) {
      defaultCommands.clear();
      EXPECT_EQ(kDefaultCommandResult,
                SendMessageA(window, WM_COMMAND, command.wParam, command.lParam))
          << command.wParam << ": not DefWindowProcA's result";
      // Stops the test here if the count is wrong, since the next lines read element 0.
      ASSERT_EQ(1u, defaultCommands.size()) << command.wParam;
      EXPECT_EQ(window, defaultCommands[0].window) << command.wParam;
      EXPECT_EQ(command.wParam, defaultCommands[0].wParam);
      EXPECT_EQ(command.lParam, defaultCommands[0].lParam) << command.wParam;
      EXPECT_TRUE(IsWindow(window)) << command.wParam;
    }
  }
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(0, dialogsCreated);
  EXPECT_FALSE(DrainQueue().quit);
}

struct Ending {
  const char* what;
  UINT message;
  WPARAM wParam;
};

// The second row puts 1 in the high word, so the command is recognised only if the handler looks
// at the low word.
const Ending kEndings[] = {
    {"exit command", WM_COMMAND, CMD_EXIT},
    {"exit command with a notification code", WM_COMMAND, MAKEWPARAM(CMD_EXIT, 1)},
    {"close box", WM_CLOSE, 0},
    {"system menu close", WM_SYSCOMMAND, SC_CLOSE},
};

TEST_F(MainWindowTest, ExitAndCloseEndTheProgramWithZero) {
  for (const Ending& ending : kEndings) {
    HWND window = Open();
    EXPECT_EQ(0, SendMessageA(window, ending.message, ending.wParam, 0)) << ending.what;
    EXPECT_FALSE(IsWindow(window)) << ending.what;
    EXPECT_EQ(nullptr, appState.renderContext) << ending.what;
    // The quit message is looked for once the window is gone; its code would be the program's exit
    // code.
    const QueueEnd end = DrainQueue();
    EXPECT_TRUE(end.quit) << ending.what;
    EXPECT_EQ(0u, end.code) << ending.what;
    // The window and its context are gone now, so the fixture is taken down and set up by hand for
    // the next ending. After the last pass the framework's own TearDown meets a fresh setup
    // without a window.
    TearDown();
    SetUp();
  }
}

// Once a version box has set itself up, this posts it the message that should
// end it and records what the box looked like.
struct BoxVisit {
  UINT message;
  WPARAM wParam;
  HWND owner;
  bool ownerEnabled;
  wchar_t caption[64];
  int opened;
};
// Hook procedures receive no pointer of the caller's, so Expect and AnswerTheBox share this
// global.
BoxVisit visit;

// This kind of hook runs after the window procedure has returned, so the box has already handled
// WM_INITDIALOG when it is looked at.
LRESULT CALLBACK AnswerTheBox(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_INITDIALOG) {
    ++visit.opened;
    visit.ownerEnabled = IsWindowEnabled(visit.owner) != FALSE;
    GetWindowTextW(call->hwnd, visit.caption, 64);
    // Posted, not sent: the modal loop starts after WM_INITDIALOG and must fetch the message
    // itself. That is also how a key press gets the dialog's keyboard handling.
    PostMessageA(call->hwnd, visit.message, visit.wParam, 0);
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

class VersionBoxTest : public MainWindowTest {
 protected:
  // Must come before the box is opened, because opening it blocks until it is answered. Zeroing
  // visit restarts the count of boxes. The previous hook has to be removed first, as its handle is
  // overwritten here.
  void Expect(UINT message, WPARAM wParam, HWND owner) {
    ZeroMemory(&visit, sizeof visit);
    visit.message = message;
    visit.wParam = wParam;
    visit.owner = owner;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, AnswerTheBox, NULL, GetCurrentThreadId());
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook_);
    MainWindowTest::TearDown();
  }
  HHOOK hook_ = NULL;
};

// The version command from the menu, and as Alt+? and Alt+/ send it through
// the accelerator table (1 in the high word).
const WPARAM kVersionCommands[] = {CMD_VERSION_INFO, MAKEWPARAM(CMD_VERSION_INFO, 1)};

TEST_F(VersionBoxTest, VersionCommandOpensTheModalBox) {
  HWND window = Open();
  for (WPARAM command : kVersionCommands) {
    Expect(WM_COMMAND, IDOK, window);
    // Returns once the box has closed, so everything below reads what the hook recorded meanwhile.
    // The owner was disabled then and must be enabled again now.
    EXPECT_EQ(0, SendMessageA(window, WM_COMMAND, command, 0)) << command;
    EXPECT_EQ(1, visit.opened) << command;
    EXPECT_STREQ(L"ﾊﾞｰｼﾞｮﾝ情報", visit.caption) << command;
    EXPECT_FALSE(visit.ownerEnabled) << command << ": the box should disable its owner";
    EXPECT_TRUE(IsWindowEnabled(window)) << command;
    EXPECT_TRUE(IsWindow(window)) << command;
    UnhookWindowsHookEx(hook_);
    hook_ = NULL;
  }
}

struct BoxEnding {
  const char* what;
  UINT message;
  WPARAM wParam;
  INT_PTR result;
};

// Keys, the button and the close box must all arrive at the same two results. Enter presses the
// default button, Escape means cancel, and SC_CLOSE becomes WM_CLOSE, which the default dialog
// handling turns into IDCANCEL.
const BoxEnding kBoxEndings[] = {
    {"OK", WM_COMMAND, IDOK, IDOK},
    {"cancel", WM_COMMAND, IDCANCEL, IDCANCEL},
    {"OK from its button", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK},
    {"Enter", WM_KEYDOWN, VK_RETURN, IDOK},
    {"Escape", WM_KEYDOWN, VK_ESCAPE, IDCANCEL},
    {"close box", WM_SYSCOMMAND, SC_CLOSE, IDCANCEL},
};

TEST_F(VersionBoxTest, EndsWithOkOrCancel) {
  HWND window = Open();
  for (const BoxEnding& ending : kBoxEndings) {
    Expect(ending.message, ending.wParam, window);
    // Opens the box directly instead of through the menu, so that the value it ended with can be
    // compared.
    EXPECT_EQ(ending.result, DialogBoxParamA(instance_, MAKEINTRESOURCEA(RES_VERSION_DIALOG),
                                             window, VersionDialogProc, 0))
        << ending.what;
    EXPECT_EQ(1, visit.opened) << ending.what;
    UnhookWindowsHookEx(hook_);
    hook_ = NULL;
  }
}

// Called without a window, so these answers may not depend on one. FALSE leaves a message to the
// default dialog handling, as with command 3, which is neither IDOK nor IDCANCEL. TRUE for
// WM_INITDIALOG lets Windows set the focus.
TEST(VersionDialogProc, AnswersOnlyWhatItHandles) {
  EXPECT_EQ(TRUE, VersionDialogProc(NULL, WM_INITDIALOG, 0, 0));
  EXPECT_EQ(FALSE, VersionDialogProc(NULL, WM_COMMAND, 3, 0));
  EXPECT_EQ(FALSE, VersionDialogProc(NULL, WM_PAINT, 0, 0));
  EXPECT_EQ(FALSE, VersionDialogProc(NULL, WM_CLOSE, 0, 0));
}

struct DrawableCase {
  bool context;
  uint32_t width;
  uint32_t height;
  bool drawable;
};

const DrawableCase kDrawable[] = {
    {true, 640, 480, true}, {false, 640, 480, false},   {true, 0, 480, false},
    {true, 640, 0, false},  {true, 0, 0, false},        {false, 0, 0, false},
    {true, 1, 1, true},     {true, 65535, 65535, true},
};

TEST(IsDrawable, NeedsAContextAndBothDimensions) {
  for (const DrawableCase& c : kDrawable) {
    AppState state = kInitialAppState;
    // The value 1 names no real context; the rows differ just in whether the handle is null.
    state.renderContext = c.context ? reinterpret_cast<HGLRC>(1) : NULL;
    state.clientWidth = c.width;
    state.clientHeight = c.height;
    EXPECT_EQ(c.drawable, IsDrawable(state)) << c.context << " " << c.width << "x" << c.height;
  }
}

// The size starts at the opening client size instead of zero, so before a window exists it is the
// null context that keeps this state from being drawable.
TEST(InitialAppState, StartsWithNothingOpen) {
  const AppState& state = kInitialAppState;
  EXPECT_EQ(nullptr, state.instance);
  EXPECT_EQ(nullptr, state.mainWindow);
  EXPECT_EQ(nullptr, state.renderContext);
  EXPECT_STREQ("", state.windowTitle);
  EXPECT_STREQ("", state.windowClassName);
  EXPECT_EQ(kOpenWidth, state.clientWidth);
  EXPECT_EQ(kOpenHeight, state.clientHeight);
  EXPECT_TRUE(state.frameClock.firstFrame);
}

}  // namespace
