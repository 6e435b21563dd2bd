#!/usr/bin/env python3
"""Peak memory and time of an update download, measured from outside.

Builds a throw-away CA and a 200 MB package signed with minisign ("ED" prehashed and
"Ed" plain), serves it over HTTPS on 127.0.0.1 with tests/updater/update_server.py, and
runs build/bench/updater/update_download_probe:
  - idle, and downloading + verifying: peak resident memory (VmHWM) of each;
  - download time against the curl CLI fetching the same file from the same server.
The build must be a test variant (-DTALLOWCREST_TEST_OVERRIDES=ON) so that the probe
trusts the throw-away CA through TALLOWCREST_TEST_UPDATE_CA_FILE.

usage: download_memory.py BUILD_DIR [SIZE_MB] [RUNS]
"""
import os
import shutil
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
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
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
        results = {}
        for form in ("ED", "Ed"):
            peaks, times = [], []
            for _ in range(runs):
                kib, ms = probe(binary, env, "download", url, b64(package + "." + form), b64(pub), folder)
                peaks.append(kib)
                times.append(ms)
            results[form] = (max(peaks), min(times))
        curl_times = []
        for _ in range(runs):
            start = time.monotonic()
            run("curl", "-sS", "--noproxy", "*", "--cacert", ca, "-o", os.path.join(work, "curl.out"), url)
            curl_times.append((time.monotonic() - start) * 1000)
        curl_ms = min(curl_times)

        print(f"package: {size_mb} MiB, best of {runs} runs")
        print(f"idle probe VmHWM:               {idle_kib / 1024:7.1f} MiB")
        for form, label in (("ED", "prehashed"), ("Ed", "plain, mmap")):
            kib, ms = results[form]
            print(f"download+verify {form} ({label}):  VmHWM {kib / 1024:7.1f} MiB  (+{(kib - idle_kib) / 1024:.1f} MiB over idle)"
                  f"  time {ms} ms  ratio to curl {ms / curl_ms:.2f}")
        print(f"curl CLI:                       time {curl_ms:.0f} ms")
        goal = (results["ED"][0] - idle_kib) / 1024 <= 16
        print(f"goal (ED within 16 MiB of idle): {'met' if goal else 'NOT met'}")
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
