#!/usr/bin/env python3
"""Memory of the program against the bare WebKitGTK program (echo_webview) on the same page.

Each round starts both afresh, one after the other (which goes first alternates), waits for
the page to report its load and a few seconds more for start-up work to settle, then reads
Rss, Pss and Uss (private clean + private dirty) of the UI process and of its web and
network processes from /proc/<pid>/smaps_rollup. Prints the medians over the rounds for each
program and the differences, program minus baseline.

usage: memory_ratio.py PROGRAM BASELINE [ROUNDS] [--settle SECONDS] [--mappings]
                       [--private-libraries]
  --mappings           also lists the UI processes' private memory per mapped file (last
                       round), largest differences first: where the program's own memory goes.
  --private-libraries  runs both programs on copies of the shared libraries they load, so
                       that pages no other program on a quiet machine would map count as
                       private even while other programs using those libraries run (a shared
                       build machine); the figures are then those of a quiet machine.
"""

import argparse
import contextlib
import os
import shutil
import statistics
import sys
import tempfile
import time

import harness

KINDS = ("ui", "web", "network")
FIELDS = ("Rss", "Pss", "Uss")


def rollup(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1])
    return {"Rss": values["Rss"], "Pss": values["Pss"],
            "Uss": values["Private_Clean"] + values["Private_Dirty"]}


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name may hold spaces and parentheses: the fields after it start at the last ")".
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            found.append((int(entry), name))
    return found


def helpers(pid):
    """The web and network processes WebKitGTK started for the UI process `pid`."""
    kinds = {}
    for child, name in children(pid):
        if name.startswith("WebKitWebProces"):
            kinds["web"] = child
        elif name.startswith("WebKitNetworkPr"):
            kinds["network"] = child
    return kinds


def private_by_mapping(pid):
    """Private KiB per mapped file (or [anon], [heap], ...) of one process."""
    totals, name = {}, "[anon]"
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anon]"
            elif parts[0] in ("Private_Clean:", "Private_Dirty:"):
                totals[name] = totals.get(name, 0) + int(parts[1])
    return totals


LIBRARY_FOLDERS = ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu")


def private_library_folder(programs, server, display):
    """A folder holding copies of the libraries the loader finds for the programs' processes."""
    folder = tempfile.mkdtemp(prefix="tc-bench-libraries-")
    for program in programs:
        with running(program, server, display, 2) as process:
            for pid in [process.pid] + list(helpers(process.pid).values()):
                with open("/proc/%d/maps" % pid) as maps:
                    for line in maps:
                        parts = line.split()
                        path = parts[5] if len(parts) > 5 else ""
                        name = os.path.basename(path)
                        copy = os.path.join(folder, name)
                        if os.path.dirname(path) in LIBRARY_FOLDERS and ".so" in name and not os.path.exists(copy):
                            shutil.copy2(path, copy)
    # The loader looks for the names the programs were linked with ("libz.so.1"), which are
    # links to the files mapped ("libz.so.1.2.13"): the same links beside the copies.
    for library_folder in LIBRARY_FOLDERS:
        for entry in os.scandir(library_folder):
            copy = os.path.join(folder, os.path.basename(os.path.realpath(entry.path)))
            link = os.path.join(folder, entry.name)
            if entry.is_symlink() and os.path.exists(copy) and not os.path.lexists(link):
                os.symlink(os.path.basename(copy), link)
    return folder


@contextlib.contextmanager
def running(program, server, display, settle):
    """The program on the page, loaded and `settle` seconds on; stopped afterwards."""
    data_home = harness.temporary_data_home()
    expected = len(server.loaded) + 1
    process = harness.start(program, server.url, display, data_home)
    try:
        if server.wait_loaded(expected, 60) is None:
            raise RuntimeError("%s never reported its page load" % program)
        time.sleep(settle)
        yield process
    finally:
        harness.stop(process)
        shutil.rmtree(data_home, ignore_errors=True)


def measure(program, server, display, settle, mappings):
    with running(program, server, display, settle) as process:
        pids = dict(helpers(process.pid), ui=process.pid)
        missing = [kind for kind in KINDS if kind not in pids]
        if missing:
            raise RuntimeError("%s: no %s process found" % (program, ", ".join(missing)))
        sample = {kind: rollup(pids[kind]) for kind in KINDS}
        detail = private_by_mapping(process.pid) if mappings else None
        return sample, detail


def medians(samples):
    return {kind: {field: statistics.median(s[kind][field] for s in samples) for field in FIELDS}
            for kind in KINDS}


def mib(kib):
    return kib / 1024.0


def main():
    parser = argparse.ArgumentParser(description="Memory of the program against the bare program.")
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("rounds", type=int, nargs="?", default=7)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--mappings", action="store_true")
    parser.add_argument("--private-libraries", action="store_true")
    options = parser.parse_args()
    program, baseline, rounds = options.program, options.baseline, options.rounds
    settle, mappings = options.settle, options.mappings
    server, display = harness.PageServer(), harness.Display()
    results = {program: [], baseline: []}
    details = {}
    libraries = None
    try:
        if options.private_libraries:
            libraries = private_library_folder((program, baseline), server, display)
            os.environ["LD_LIBRARY_PATH"] = libraries
        for round_number in range(rounds):
            order = (program, baseline) if round_number % 2 == 0 else (baseline, program)
            for which in order:
                sample, detail = measure(which, server, display, settle, mappings)
                results[which].append(sample)
                details[which] = detail
    finally:
        display.close()
        server.close()
        if libraries:
            shutil.rmtree(libraries, ignore_errors=True)

    shell, base = medians(results[program]), medians(results[baseline])
    print("medians of %d interleaved rounds, MiB (load: %s)%s" % (
        rounds, os.getloadavg(), ", private copies of the libraries" if libraries else ""))
    print("%-8s %-8s %9s %9s %9s" % ("process", "program", *FIELDS))
    for kind in KINDS:
        for label, values in (("program", shell), ("baseline", base)):
            print("%-8s %-8s %9.1f %9.1f %9.1f" % (kind, label, *(mib(values[kind][f]) for f in FIELDS)))
        print("%-8s %-8s %+9.1f %+9.1f %+9.1f" % (kind, "diff", *(mib(shell[kind][f] - base[kind][f]) for f in FIELDS)))
    total = {f: sum(shell[k][f] - base[k][f] for k in KINDS) for f in FIELDS}
    print("%-8s %-8s %+9.1f %+9.1f %+9.1f" % ("all", "diff", *(mib(total[f]) for f in FIELDS)))
    ui_uss = mib(shell["ui"]["Uss"] - base["ui"]["Uss"])
    print("goal (UI Uss within 4 MiB of the bare program): %s (%+.1f MiB)" % ("met" if ui_uss <= 4 else "NOT met", ui_uss))

    if mappings:
        ours, theirs = details[program], details[baseline]
        names = set(ours) | set(theirs)
        rows = sorted(names, key=lambda n: ours.get(n, 0) - theirs.get(n, 0), reverse=True)
        print("\nUI private KiB by mapping (last round): program, baseline, difference")
        for name in rows[:25]:
            a, b = ours.get(name, 0), theirs.get(name, 0)
            if a or b:
                print("%8d %8d %+8d  %s" % (a, b, a - b, name))


if __name__ == "__main__":
    main()
