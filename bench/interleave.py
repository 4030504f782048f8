#!/usr/bin/python3
"""Whole processes timed side by side: every command runs once per round, the
rounds interleave them under the same load, and the table gives medians as
ratios to the first command first, then seconds, user and system CPU and the
peak resident memory (GNU time's). A command that exits non-zero fails
the run, so that a run that did no work cannot pass for a fast one.

  bench/interleave.py ROUNDS NAME=COMMAND [NAME=COMMAND ...]

COMMAND is split like a shell's words (shlex); stdout goes to /dev/null.
"PREPARE ;; COMMAND" runs PREPARE (through sh, untimed) before each run of
COMMAND, e.g. to remove the output folder of the run before. A warm-up round
runs first and is not counted.
"""
import os
import shlex
import tempfile
import statistics
import subprocess
import sys
import time


def run(argv, measures):
    # GNU time measures the command: a child forked from this interpreter
    # would count the interpreter's pages in its peak memory.
    start = time.perf_counter()
    process = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", measures] + argv,
                             stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"interleave: FAILED: {' '.join(argv)} exited with {process.returncode}")
    with open(measures) as f:
        user, system, memory = f.read().split()[-3:]
    return wall, float(user), float(system), int(memory) / 1024.0


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) > 1 else 2
    rounds = int(sys.argv[1])
    commands = []
    for spec in sys.argv[2:]:
        name, _, command = spec.partition("=")
        prepare, _, timed = command.rpartition(";;")
        commands.append((name, prepare.strip(), shlex.split(timed)))
    results = {name: [] for name, _, _ in commands}
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("interleave: FAILED: /usr/bin/time is missing (apt-get install time)")
    measures = tempfile.NamedTemporaryFile(prefix="interleave.", delete=False).name
    for round_number in range(rounds + 1):
        for name, prepare, argv in commands:
            if prepare:
                subprocess.run(["sh", "-c", prepare], check=True)
            sample = run(argv, measures)
            if round_number > 0:
                results[name].append(sample)
    os.unlink(measures)
    load = os.getloadavg()
    print(f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, "
          f"{rounds} interleaved rounds, medians")
    print("| command | x first | wall | user | system | peak memory |")
    print("|---|---|---|---|---|---|")
    first = statistics.median(s[0] for s in results[commands[0][0]])
    for name, _, _ in commands:
        samples = results[name]
        wall = statistics.median(s[0] for s in samples)
        user = statistics.median(s[1] for s in samples)
        system = statistics.median(s[2] for s in samples)
        memory = max(s[3] for s in samples)
        print(f"| {name} | {wall / first:.2f} | {wall:.3f} s | {user:.3f} s | {system:.3f} s "
              f"| {memory:.1f} MB |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
