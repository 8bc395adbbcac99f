"""Every path into the repository and its tools that the harness uses, so
that a tool that moves is one line here; and how a Windows program under
Wine names a file of the machine."""
from pathlib import Path, PureWindowsPath

REPO = Path(__file__).resolve().parents[2]
TOOLS = REPO / 'tools'
WINE_RUN = TOOLS / 'wine-run'
TEST_SESSION = TOOLS / 'test-session'
RUN = TOOLS / 'run'
# The folder of the tools' Python modules (pe, release_archives, ...), for
# a test that imports one.
TOOL_MODULES = TOOLS
PE = TOOL_MODULES / 'pe.py'
CHECK_EXECUTABLE = TOOLS / 'check-executable'
# The window class and the client area's size, as the program defines them.
MAIN_WINDOW_CLASS_H = REPO / 'shell' / 'main_window_class.h'


def z_path(path):
    """The path as a Windows program under Wine names it: on Wine's Z: drive,
    the machine's root, with backslashes."""
    return 'Z:' + str(PureWindowsPath(Path(path).resolve()))
