#!/usr/bin/env python3
"""Idle wake-ups of the main thread: with the window open and the page idle, counts the
main thread's voluntary context switches (each return from its wait is one) over a few
seconds, from /proc. Usage: idle_wakeups.py PROGRAM [SECONDS]"""

import shutil
import sys
import time

import harness


def switches(pid):
    with open("/proc/%d/task/%d/status" % (pid, pid)) as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    raise RuntimeError("no switch count")


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    server, display = harness.PageServer(), harness.Display()
    data_home = harness.temporary_data_home()
    process = harness.start(program, server.url, display, data_home)
    try:
        if server.wait_loaded(1, 60) is None:
            raise RuntimeError("the page never reported its load")
        time.sleep(3)  # let start-up work settle
        before = switches(process.pid)
        time.sleep(seconds)
        after = switches(process.pid)
        woken = after - before
        print("main thread wake-ups: %d in %.1f s (%.2f per second)" % (woken, seconds, woken / seconds))
    finally:
        harness.stop(process)
        display.close()
        server.close()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
