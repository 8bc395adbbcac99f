"""Every path into the repository and its tools that the harness uses, so
that a tool that moves is one line here; and how a Windows program under
Wine names a file of the machine."""
from pathlib import Path, PureWindowsPath

REPO = Path(__file__).resolve().parents[2]
TOOLS = REPO / 'tools'
RUN = TOOLS / 'run'
# What the commands use: the shell tools, and the Python modules (pe,
# release_archives, ...) that a test may import.
TOOL_MODULES = TOOLS / 'lib'
WINE_RUN = TOOL_MODULES / 'wine_run.sh'
TEST_SESSION = TOOL_MODULES / 'test_session.sh'
PE = TOOL_MODULES / 'pe.py'
CHECK_EXECUTABLE = TOOL_MODULES / 'check_executable.py'
# The window class and the client area's size, as the program defines them.
MAIN_WINDOW_CLASS_H = REPO / 'shell' / 'main_window_class.h'


def z_path(path):
    """The path as a Windows program under Wine names it: on Wine's Z: drive,
    the machine's root, with backslashes."""
    return 'Z:' + str(PureWindowsPath(Path(path).resolve()))
