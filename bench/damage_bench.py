#!/usr/bin/env python3
"""Damage bench: makes damaged copies of test streams and measures which share
of their DVB subtitles the velmora tool and FFmpeg still decode right.

  bench/damage_bench.py [--build BUILD_DIR] [--seeds N] [--keep DIR] [STREAM...]
  bench/damage_bench.py --make-only DIR [STREAM...]

Each stream is re-framed (188-byte packets, 192 with a 4-byte prefix as in
M2TS, 204 with 16 trailing bytes) and damaged in the kinds listed in KINDS,
each with N seeds. Both tools read the same copies. A subtitle is right when
the damaged copy yields it exactly as the clean copy of the same framing does
for the same tool: for velmora, the same PID, PTS, rectangle and PNG bytes
(velmora extract); for FFmpeg, the same picture (MD5 of its sub2video frame)
first shown within one frame of the same time (ffmpeg -f framemd5). Each tool
is thus held to its own reading of the clean stream.

Every run is limited in time (a hang counts as a failure) and its peak memory
is recorded. The bench fails when a tool is missing or no subtitle was found
in a clean copy: no figures without work.
"""

import argparse
import collections
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_STREAMS = [
    os.path.join(REPO, "tests", "data", "gst-sd-dvbsub.ts"),
    os.path.join(REPO, "samples", "subtitles-eng-deu.ts"),
]
TIME_LIMIT_S = 300


# --- Framings and damage -----------------------------------------------------

def packets_of(data):
    """The 188-byte packets of a plain stream (its length is a multiple)."""
    return [data[i:i + 188] for i in range(0, len(data) - 187, 188)]


def reframe(packets, stride, rng):
    out = bytearray()
    for index, packet in enumerate(packets):
        if stride == 192:
            out += (index * 1000 & 0x3FFFFFFF).to_bytes(4, "big")
        out += packet
        if stride == 204:
            out += rng.randbytes(16)
    return bytes(out)


def insert_bytes(data, stride, rng):
    out = bytearray(data)
    for at in sorted((rng.randrange(len(out)) for _ in range(20)), reverse=True):
        out[at:at] = rng.randbytes(rng.randint(1, 3000))
    return bytes(out)


def delete_bytes(data, stride, rng):
    out = bytearray(data)
    for at in sorted((rng.randrange(len(out) - 100) for _ in range(20)), reverse=True):
        del out[at:at + rng.randint(1, 100)]
    return bytes(out)


def flip_bits(data, stride, rng):
    out = bytearray(data)
    for record in range(len(out) // stride):
        if rng.random() < 0.005:
            bit = rng.randrange(stride * 8)
            out[record * stride + bit // 8] ^= 1 << (bit % 8)
    return bytes(out)


def drop_packets(data, stride, rng):
    records = [data[i:i + stride] for i in range(0, len(data), stride)]
    return b"".join(r for r in records if rng.random() >= 0.01)


def duplicate_packets(data, stride, rng):
    out = []
    for record in (data[i:i + stride] for i in range(0, len(data), stride)):
        out.append(record)
        if rng.random() < 0.01:
            out.append(record)
    return b"".join(out)


def cut_short(data, stride, rng):
    return data[:int(len(data) * rng.uniform(0.5, 0.8))]


# (name, framing stride, damage)
KINDS = [
    ("inserted bytes (1-3000 at 20 places), 188", 188, insert_bytes),
    ("inserted bytes (1-3000 at 20 places), 192", 192, insert_bytes),
    ("deleted bytes (1-100 at 20 places), 188", 188, delete_bytes),
    ("deleted bytes (1-100 at 20 places), 204", 204, delete_bytes),
    ("bit flip in 0.5 % of packets, 188", 188, flip_bits),
    ("bit flip in 0.5 % of packets, 192 (prefixed, M2TS)", 192, flip_bits),
    ("bit flip in 0.5 % of packets, 204", 204, flip_bits),
    ("1 % of packets dropped, 188", 188, drop_packets),
    ("1 % of packets duplicated, 188", 188, duplicate_packets),
    ("file cut at 50-80 %, 188", 188, cut_short),
]


def make_copies(streams, seeds, folder):
    """Writes clean and damaged copies; answers [(stream, kind, stride, seed, path)]
    with kind None for the clean copy of a framing."""
    copies = []
    for stream in streams:
        with open(stream, "rb") as f:
            packets = packets_of(f.read())
        base = os.path.splitext(os.path.basename(stream))[0]
        clean = {}
        for stride in sorted({k[1] for k in KINDS}):
            path = os.path.join(folder, f"{base}.clean{stride}.ts")
            clean[stride] = reframe(packets, stride, random.Random(stride))
            with open(path, "wb") as f:
                f.write(clean[stride])
            copies.append((stream, None, stride, None, path))
        for number, (kind, stride, damage) in enumerate(KINDS):
            for seed in range(seeds):
                rng = random.Random(f"{base}/{number}/{seed}")
                path = os.path.join(folder, f"{base}.kind{number}.seed{seed}.ts")
                with open(path, "wb") as f:
                    f.write(damage(clean[stride], stride, rng))
                copies.append((stream, kind, stride, seed, path))
    return copies


# --- Running the tools -------------------------------------------------------

Run = collections.namedtuple("Run", "subtitles status seconds peak_kb")


def timed(command):
    """Runs command under /usr/bin/time; answers (returncode or 'hang', stdout,
    seconds, peak memory in KB)."""
    started = time.monotonic()
    with tempfile.NamedTemporaryFile("r") as report:
        try:
            done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=TIME_LIMIT_S)
        except subprocess.TimeoutExpired:
            return "hang", b"", time.monotonic() - started, 0
        lines = report.read().split()
        peak = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        return done.returncode, done.stdout, time.monotonic() - started, peak


def velmora_subtitles(tool, path, scratch):
    """velmora extract: {(pid, pts, x, y, w, h, md5 of the PNG)}."""
    out = os.path.join(scratch, "extract")
    shutil.rmtree(out, ignore_errors=True)
    status, _, seconds, peak = timed([tool, "extract", path, "-o", out, "--quiet"])
    found = set()
    for folder in (os.listdir(out) if os.path.isdir(out) else []):
        index = os.path.join(out, folder, "subtitles.json")
        if not os.path.isfile(index):
            continue
        with open(index) as f:
            listing = json.load(f)
        for s in listing["subtitles"]:
            with open(os.path.join(out, folder, s["file"]), "rb") as png:
                digest = hashlib.md5(png.read()).hexdigest()
            found.add((listing["pid"], s["pts"], s["x"], s["y"], s["width"], s["height"], digest))
    return Run(found, status, seconds, peak)


def ffmpeg_subtitle_streams(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                           "stream=index", "-of", "csv=p=0", path],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIME_LIMIT_S)
    return len(done.stdout.split())


def ffmpeg_subtitles(path, streams):
    """FFmpeg's sub2video frames: {(stream, first frame, picture MD5)} for each
    picture that is not the blank one."""
    found = set()
    status, seconds, peak = 0, 0.0, 0
    for s in range(streams):
        code, out, spent, kb = timed(["ffmpeg", "-v", "error", "-i", path, "-filter_complex",
                                      f"[0:s:{s}]format=rgba", "-an", "-fps_mode", "passthrough",
                                      "-f", "framemd5", "-"])
        seconds += spent
        peak = max(peak, kb)
        if code != 0:
            status = code
        frames = []
        for line in out.decode(errors="replace").splitlines():
            if line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(",")]
            if len(fields) >= 6:
                frames.append((int(fields[2]), fields[5]))
        if not frames:
            continue
        blank = collections.Counter(h for _, h in frames).most_common(1)[0][0]
        previous = blank
        for pts, digest in frames:
            if digest != previous and digest != blank:
                found.add((s, pts, digest))
            previous = digest
    return Run(found, status, seconds, peak)


def right_share(clean, damaged, tool):
    if not clean:
        return 0.0
    if tool == "ffmpeg":
        # Within one frame: the damaged copy may show a picture a frame later.
        right = sum(1 for (s, pts, d) in clean
                    if any((s, pts + k, d) in damaged for k in (-1, 0, 1)))
    else:
        right = len(clean & damaged)
    return right / len(clean)


# --- Report ------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--keep", help="write the copies here and keep them")
    parser.add_argument("--make-only", help="only write the copies into this folder")
    parser.add_argument("streams", nargs="*", default=DEFAULT_STREAMS)
    args = parser.parse_args()

    for stream in args.streams:
        if not os.path.isfile(stream):
            sys.exit(f"damage_bench: FAILED: test stream missing: {stream}")
    if args.make_only:
        os.makedirs(args.make_only, exist_ok=True)
        copies = make_copies(args.streams, args.seeds, args.make_only)
        print(f"{len(copies)} copies in {args.make_only}")
        return 0

    tool = os.path.join(args.build, "tools", "velmora", "velmora")
    if not os.access(tool, os.X_OK):
        sys.exit(f"damage_bench: FAILED: the velmora tool is missing: {tool}")
    for peer in ("ffmpeg", "ffprobe", "/usr/bin/time"):
        if shutil.which(peer) is None:
            sys.exit(f"damage_bench: FAILED: {peer} is missing (scripts/install-deps.sh)")

    folder = args.keep or tempfile.mkdtemp(prefix="velmora-damage-")
    os.makedirs(folder, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="velmora-damage-out-")
    # A copy of the tool, so that a rebuild during the run changes nothing.
    tool = shutil.copy2(tool, os.path.join(scratch, "velmora"))
    try:
        copies = make_copies(args.streams, args.seeds, folder)
        clean = {}
        shares = collections.defaultdict(lambda: {"velmora": [], "ffmpeg": []})
        worst = {"velmora": [0, 0.0, "none"], "ffmpeg": [0, 0.0, "none"]}  # peak KB, s, failures
        failures = collections.Counter()
        for stream, kind, stride, seed, path in copies:
            key = (stream, stride)
            streams = ffmpeg_subtitle_streams(path) if kind is None else clean[key][2]
            ours = velmora_subtitles(tool, path, scratch)
            theirs = ffmpeg_subtitles(path, streams)
            for name, run in (("velmora", ours), ("ffmpeg", theirs)):
                worst[name][0] = max(worst[name][0], run.peak_kb)
                worst[name][1] = max(worst[name][1], run.seconds)
                if run.status == "hang" or (isinstance(run.status, int) and run.status < 0):
                    failures[(name, kind, run.status)] += 1
            if kind is None:
                if not ours.subtitles or not theirs.subtitles:
                    sys.exit(f"damage_bench: FAILED: no subtitles in the clean copy {path} "
                             f"(velmora {len(ours.subtitles)}, ffmpeg {len(theirs.subtitles)})")
                clean[key] = (ours.subtitles, theirs.subtitles, streams)
                continue
            shares[kind]["velmora"].append(right_share(clean[key][0], ours.subtitles, "velmora"))
            shares[kind]["ffmpeg"].append(right_share(clean[key][1], theirs.subtitles, "ffmpeg"))

        print(f"Streams: {', '.join(os.path.relpath(s, REPO) for s in args.streams)}; "
              f"{args.seeds} seeds per kind and stream\n")
        print("| damage | velmora / FFmpeg | velmora | FFmpeg |")
        print("|---|---|---|---|")
        behind = []
        for kind, _, _ in KINDS:
            v, f = shares[kind]["velmora"], shares[kind]["ffmpeg"]
            mean_v, mean_f = sum(v) / len(v), sum(f) / len(f)
            ratio = "n/a" if mean_f == 0 else f"{mean_v / mean_f:.2f}"
            print(f"| {kind} | {ratio} | {100 * mean_v:.1f} % ({100 * min(v):.0f}-{100 * max(v):.0f}) "
                  f"| {100 * mean_f:.1f} % ({100 * min(f):.0f}-{100 * max(f):.0f}) |")
            if mean_v < mean_f:
                behind.append(kind)
        print()
        for name in ("velmora", "ffmpeg"):
            print(f"{name}: longest run {worst[name][1]:.1f} s, peak memory {worst[name][0]} KB")
        for (name, kind, status), count in sorted(failures.items(), key=str):
            print(f"{name}: {count} runs on '{kind}' ended with {status}")
        if behind:
            print("velmora behind FFmpeg on: " + "; ".join(behind))
        return 1 if any(name == "velmora" for name, _, _ in failures) else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
