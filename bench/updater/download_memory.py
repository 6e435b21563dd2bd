#!/usr/bin/env python3
"""Peak memory and time of an update download, measured from outside.

Builds a throw-away CA and a 200 MB package signed with minisign ("ED" prehashed and
"Ed" plain), serves it over HTTPS on 127.0.0.1 with tests/updater/update_server.py, and
runs build/bench/updater/update_download_probe:
  - idle, and downloading + verifying: peak resident memory (VmHWM) of each;
  - download + verify time (until the verified package is in hand) against the curl CLI
    fetching the same file from the same server plus one fsync of the file it wrote (what
    an install needs at the least); medians of interleaved rounds.
The build must be a test variant (-DTALLOWCREST_TEST_OVERRIDES=ON) so that the probe
trusts the throw-away CA through TALLOWCREST_TEST_UPDATE_CA_FILE.

usage: download_memory.py BUILD_DIR [SIZE_MB] [ROUNDS]
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

from update_peers import b64, prepare, run, start_server, without_proxies


def probe(binary, env, *args):
    out = run(binary, *args, env=env).stdout
    fields = out.split()
    return int(fields[fields.index("vmhwm_kib") + 1]), int(fields[fields.index("elapsed_ms") + 1])


def main():
    build = os.path.abspath(sys.argv[1])
    size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    binary = os.path.join(build, "bench/updater/update_download_probe")
    work = tempfile.mkdtemp(prefix="tc-download-bench-")
    server = None
    try:
        peers = prepare(work, size_mb)
        served, ca, cert, key = peers["served"], peers["ca"], peers["cert"], peers["key"]
        package, pub, sec = peers["package"], peers["pub"], peers["sec"]
        run("minisign", "-S", "-s", sec, "-m", package, "-x", package + ".ED", "-t", "bench")
        run("minisign", "-S", "-l", "-s", sec, "-m", package, "-x", package + ".Ed", "-t", "bench")
        server, port = start_server(served, cert, key)
        url = f"https://127.0.0.1:{port}/files/package.bin"
        env = without_proxies(dict(os.environ, TALLOWCREST_TEST_UPDATE_CA_FILE=ca))
        env["NO_PROXY"] = "*"
        folder = os.path.join(work, "downloads")

        idle_kib, _ = probe(binary, env, "idle")
        # Interleaved rounds, so that drift in the machine's load hits every contender alike.
        peaks = {"ED": [], "Ed": []}
        times = {"ED": [], "Ed": [], "curl": [], "fsync": []}
        curl_out = os.path.join(work, "curl.out")
        for _ in range(runs):
            for form in ("ED", "Ed"):
                kib, ms = probe(binary, env, "download", url, b64(package + "." + form), b64(pub), folder)
                peaks[form].append(kib)
                times[form].append(ms)
            start = time.monotonic()
            run("curl", "-sS", "--noproxy", "*", "--cacert", ca, "-o", curl_out, url)
            fetched = time.monotonic()
            # What an update must add at the least: the file on disk before it replaces a program.
            fd = os.open(curl_out, os.O_RDONLY)
            os.fsync(fd)
            os.close(fd)
            synced = time.monotonic()
            os.remove(curl_out)
            times["curl"].append((fetched - start) * 1000)
            times["fsync"].append((synced - fetched) * 1000)
        median = {name: statistics.median(values) for name, values in times.items()}
        reference = median["curl"] + median["fsync"]

        print(f"package: {size_mb} MiB, medians of {runs} interleaved rounds, load {os.getloadavg()}")
        print(f"idle probe VmHWM:               {idle_kib / 1024:7.1f} MiB")
        for form, label in (("ED", "prehashed"), ("Ed", "plain, mmap")):
            kib, ms = max(peaks[form]), median[form]
            print(f"download+verify {form} ({label}):  VmHWM {kib / 1024:7.1f} MiB  (+{(kib - idle_kib) / 1024:.1f} MiB over idle)"
                  f"  time {ms:.0f} ms  ratio to curl + fsync {ms / reference:.2f}")
        print(f"curl CLI:                       time {median['curl']:.0f} ms, then fsync {median['fsync']:.0f} ms")
        memory_goal = (max(peaks["ED"]) - idle_kib) / 1024 <= 16
        print(f"goal (ED within 16 MiB of idle): {'met' if memory_goal else 'NOT met'}")
        ratio = median["ED"] / reference
        print(f"goal (download + verify <= 1.3x curl + one fsync of the file): "
              f"{'met' if ratio <= 1.3 else 'NOT met'} ({ratio:.2f}x)")
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
