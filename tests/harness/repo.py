"""Every path into the repository and its tools that the harness uses, so
that a tool that moves is one line here; and how a Windows program under
Wine names a file of the machine."""
import json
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
# The shell library of the tools (Wine's settings, stopping a prefix's server).
COMMON_SH = TOOL_MODULES / 'common.sh'
CHECK_EXECUTABLE = TOOL_MODULES / 'check_executable.py'
# The window class and the client area's size, as the program defines them.
MAIN_WINDOW_CLASS_H = REPO / 'shell' / 'main_window_class.h'


def build_command(build):
    """The command that builds the build tree BUILD: by its preset where the
    tree is a preset's (build/PRESET of a source tree)."""
    build = Path(build).resolve()
    presets = build.parent.parent / 'CMakePresets.json'
    if build.parent.name == 'build' and presets.is_file():
        try:
            names = {each.get('name') for each in json.loads(presets.read_text()).get('buildPresets', [])}
        except ValueError:
            names = set()
        if build.name in names:
            return f'cmake --build --preset {build.name}'
    return f'cmake --build {build}'


def not_built(build, *names):
    """What to say when a file of the build tree BUILD that a test runs is
    missing (the first of NAMES that is), or None when all are there."""
    for name in names:
        path = Path(build) / name
        if not path.is_file():
            return f'{path} is not built: run {build_command(build)}'
    return None


def z_path(path):
    """The path as a Windows program under Wine names it: on Wine's Z: drive,
    the machine's root, with backslashes."""
    return 'Z:' + str(PureWindowsPath(Path(path).resolve()))
