#!/usr/bin/env bash
# Time from a capture's start to the first whole 1920x1080 frame read from its
# pipe, for pellix-capture and ffmpeg's x11grab, on a still screen and on a
# changing one (a window repainted 60 times a second), median of N starts,
# the tools interleaved; and `pellix-capture list` alone, start to end.
#   bench/first_frame.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-7}
tool=$build/src/pellix-capture
painter=$build/tests/e2e/paint-window

source tools/servers.sh
start_xvfb 1920 1080
exec 3> >("$painter" 0 0 960 540 336699 bench >/dev/null)
started+=($!)
sleep 0.5

echo "first 1920x1080 frame read, median (fastest-slowest) of $runs starts; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
measure() {  # measure SCENE
  python3 - "$runs" "$tool" "$DISPLAY" "$1" <<'PY'
import statistics, subprocess, sys, time
runs, tool, display, scene = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
frame = 1920 * 1080 * 4

def first_frame(command):
    start = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    left = frame
    while left > 0:
        chunk = p.stdout.read1(left)
        if not chunk:
            sys.exit(f"{command[0]} ended before its first frame")
        left -= len(chunk)
    took = time.monotonic() - start
    p.stdout.close()  # a writer blocked on a full pipe gets EPIPE and ends
    p.terminate()
    p.wait()
    return took * 1000

def ended(command):
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.monotonic() - start) * 1000

cases = {
    "pellix-capture": lambda: first_frame([tool, "--fps", "30"]),
    "ffmpeg x11grab": lambda: first_frame(["ffmpeg", "-loglevel", "quiet", "-f", "x11grab", "-framerate", "30",
                                           "-video_size", "1920x1080", "-i", display, "-f", "rawvideo",
                                           "-pix_fmt", "bgra", "-"]),
    "pellix-capture list": lambda: ended([tool, "list"]),
}
times = {name: [] for name in cases}
for _ in range(runs):
    for name, run in cases.items():
        times[name].append(run())
for name, t in times.items():
    label = f"{scene}: {name}"
    print(f"{label:<34} {statistics.median(t):6.1f} ms  ({min(t):.1f}-{max(t):.1f})")
PY
}
measure still
echo "animate 60" >&3
measure changing
