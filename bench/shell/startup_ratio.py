#!/usr/bin/env python3
"""Start-up to the first finished page load: the program against a minimal GTK + WebKitGTK
program that only opens the same page. Prints the median of several runs of each and the
ratio. Usage: startup_ratio.py PROGRAM BASELINE [RUNS]"""

import shutil
import statistics
import sys
import time

import harness


def measure(program, runs, server, display):
    times = []
    for _ in range(runs):
        data_home = harness.temporary_data_home()
        expected = len(server.loaded) + 1
        started = time.monotonic()
        process = harness.start(program, server.url, display, data_home)
        loaded = server.wait_loaded(expected, 60)
        harness.stop(process)
        shutil.rmtree(data_home, ignore_errors=True)
        if loaded is None:
            raise RuntimeError("%s never reported its page load" % program)
        times.append(loaded - started)
    return statistics.median(times), times


def main():
    program, baseline = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    server, display = harness.PageServer(), harness.Display()
    try:
        # Alternate so that drift in the machine's load hits both alike.
        shell_times, base_times = [], []
        for _ in range(runs):
            shell_times += measure(program, 1, server, display)[1]
            base_times += measure(baseline, 1, server, display)[1]
        shell, base = statistics.median(shell_times), statistics.median(base_times)
        print("program  median %.3f s  runs %s" % (shell, " ".join("%.3f" % t for t in shell_times)))
        print("baseline median %.3f s  runs %s" % (base, " ".join("%.3f" % t for t in base_times)))
        print("ratio program/baseline %.2f" % (shell / base))
    finally:
        display.close()
        server.close()


if __name__ == "__main__":
    main()
