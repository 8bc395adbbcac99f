#!/usr/bin/env python3
"""Measures the real trivolan.exe against the reference program, which makes
the same per-frame platform calls and nothing else, under Wine on the
session's virtual X server with Mesa. The two alternate, round by round, so
that drift of the machine falls on both alike.

    bench.py BUILD_DIR [ROUNDS]        (TRIVOLAN_SESSION names the session)

Figures, for each program (medians over the rounds) and as ratios:
- frames per second over four seconds of animation, counted by Mesa's HUD
  (GALLIUM_HUD dumped to a file, not drawn);
- milliseconds from process start to the first buffer swap, read from Wine's
  time-stamped +wgl trace;
- peak resident memory of the Wine process;
- the executable's size and the DLLs it imports.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.processes import program_processes, status_number  # noqa: E402
from harness.repo import TOOL_MODULES, WINE_RUN  # noqa: E402
from harness.waiting import stop, until  # noqa: E402

sys.path.insert(0, str(TOOL_MODULES))
import pe  # noqa: E402

WARM_UP = 1.5     # seconds before counting frames
MEASURE = 4.0     # seconds of counted frames
PERIOD = 0.25     # seconds per HUD sample
MIN_FPS_RATIO = 0.95
MAX_FIRST_FRAME_RATIO = 1.10


def start(exe, env, errors, direct=False):
    """The program through the runner, what it writes on its standard error
    (Wine's trace among it) into the file errors; direct, by Wine's loader
    itself, so that the trace reaches the file as Wine writes it."""
    with open(errors, 'wb') as stream:
        return subprocess.Popen([str(WINE_RUN), *(['--direct'] if direct else []), str(exe)], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stream)


def program_pid(exe, env):
    """The Linux process that runs the program itself, once it has started."""
    prefix = Path(env['TRIVOLAN_SESSION']) / 'prefix'
    def one():
        pids = program_processes(exe, prefix)
        return pids if len(pids) == 1 else None
    pids = until(one, 30, None, pause=0.01)
    if not pids:
        raise SystemExit(f'bench: {exe.name} did not start')
    return pids[0]


def frame_rate(exe, session_env):
    """Mean frames per second after the warm-up, and the peak resident size."""
    with tempfile.TemporaryDirectory() as hud:
        env = dict(session_env, GALLIUM_HUD='fps', GALLIUM_HUD_VISIBLE='false',
                   GALLIUM_HUD_DUMP_DIR=hud, GALLIUM_HUD_PERIOD=str(PERIOD))
        process = start(exe, env, Path(hud) / 'errors')
        pid = program_pid(exe, env)
        time.sleep(WARM_UP + MEASURE + 0.5)
        peak = status_number(pid, 'VmHWM')
        stop(process, 20)
        samples = [float(v) for v in (Path(hud) / 'fps').read_text().split()]
    skip = int(WARM_UP / PERIOD)
    counted = samples[skip:skip + int(MEASURE / PERIOD)]
    if len(counted) < int(MEASURE / PERIOD) // 2:
        raise SystemExit(f'bench: {exe.name} drew too few frames to count ({samples})')
    return statistics.mean(counted), peak


SWAP = re.compile(r'^(\d+\.\d+):[0-9a-f]+:trace:wgl:glxdrv_wglSwapBuffers', re.M)


def first_frame_ms(exe, session_env):
    """From starting the program to its first buffer swap. Wine stamps its
    trace with the raw monotonic clock, so the start is read from that too."""
    env = dict(session_env, WINEDEBUG='+timestamp,+wgl')
    with tempfile.TemporaryDirectory() as folder:
        errors = Path(folder) / 'errors'
        launched = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
        process = start(exe, env, errors, direct=True)
        # The program is ended once its trace shows the first swap.
        swap = until(lambda: SWAP.search(errors.read_text('utf-8', 'replace')), 60, None)
        stop(process, 20)
    if not swap:
        raise SystemExit(f'bench: no buffer swap in the trace of {exe.name}')
    return (float(swap.group(1)) - launched) * 1000


def imports(exe):
    return sorted(pe.Image(exe).imports())


def main():
    build = Path(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    programs = {'reference': build / 'bench_reference.exe', 'trivolan': build / 'trivolan.exe'}
    env = dict(os.environ, LP_NUM_THREADS=os.environ.get('LP_NUM_THREADS', '1'))
    results = {name: {'fps': [], 'peak': [], 'first': []} for name in programs}
    for round_number in range(rounds):
        order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
        for name in order:
            fps, peak = frame_rate(programs[name], env)
            results[name]['fps'].append(fps)
            results[name]['peak'].append(peak)
        for name in order:
            results[name]['first'].append(first_frame_ms(programs[name], env))
        print(f'round {round_number + 1}/{rounds}: ' + ', '.join(
            f'{n} {results[n]["fps"][-1]:.0f} fps, first frame {results[n]["first"][-1]:.0f} ms'
            for n in programs), flush=True)

    median = {n: {k: statistics.median(v) for k, v in r.items()} for n, r in results.items()}
    ref, prog = median['reference'], median['trivolan']
    fps_ratio = prog['fps'] / ref['fps']
    first_ratio = prog['first'] / ref['first']
    size = {n: p.stat().st_size for n, p in programs.items()}
    print()
    print('Under Xvfb there is no vertical retrace: the frame rates below are the cost of a')
    print("frame in Wine and Mesa's llvmpipe (LP_NUM_THREADS=%s), not a display rate." % env['LP_NUM_THREADS'])
    print(f'Medians of {rounds} alternating rounds.')
    print()
    print(f'{"":28}{"reference":>12}{"trivolan":>12}{"ratio":>8}')
    print(f'{"frames per second":28}{ref["fps"]:12.1f}{prog["fps"]:12.1f}{fps_ratio:8.3f}'
          f'   (at least {MIN_FPS_RATIO})')
    print(f'{"first frame after start, ms":28}{ref["first"]:12.0f}{prog["first"]:12.0f}'
          f'{first_ratio:8.3f}   (at most {MAX_FIRST_FRAME_RATIO})')
    print(f'{"peak resident memory, KiB":28}{ref["peak"]:12.0f}{prog["peak"]:12.0f}'
          f'{prog["peak"] / ref["peak"]:8.3f}')
    print(f'{"executable, bytes":28}{size["reference"]:12}{size["trivolan"]:12}'
          f'{size["trivolan"] / size["reference"]:8.3f}')
    print(f'imports of trivolan.exe: {" ".join(imports(programs["trivolan"]))}')
    print(f'imports of the reference: {" ".join(imports(programs["reference"]))}')
    met = fps_ratio >= MIN_FPS_RATIO and first_ratio <= MAX_FIRST_FRAME_RATIO
    print()
    print('targets met' if met else 'TARGETS MISSED')
    sys.exit(0 if met else 1)


if __name__ == '__main__':
    main()
