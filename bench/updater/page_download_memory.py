#!/usr/bin/env python3
"""Peak memory of the whole program while a page downloads and verifies an update.

The test variant of the program (build with -DTALLOWCREST_TEST_OVERRIDES=ON) runs on a
private Xvfb display. Its page, served from 127.0.0.1, calls plugin:updater|check and then
plugin:updater|download with a channel that receives every progress event; the package
(200 MB by default, minisign-signed) comes from tests/updater/update_server.py over TLS with
a throw-away CA. The same program with a page that only loads is the idle reference.
Reported: VmHWM of the program's own process, and the sum over it and its WebKit helper
processes (web, network), for both runs.

usage: page_download_memory.py BUILD_DIR [SIZE_MB] [RUNS]
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "shell"))
import harness  # noqa: E402
from update_peers import b64, prepare, run, start_server, without_proxies  # noqa: E402

PAGE = """<!doctype html><html><body><script>
const I = window.__SHELL_INTERNALS__;
const done = (o) => fetch('/done', { method: 'POST', body: JSON.stringify(o) });
addEventListener('load', async () => {
  if (location.pathname === '/idle.html') { await done({ idle: true }); return; }
  const update = await I.invoke('plugin:updater|check', {});
  const seen = { started: null, sum: 0, events: 0, finished: false, error: null };
  const onEvent = I.transformCallback((m) => {
    seen.events++;
    if (m.event === 'Started') seen.started = m.data.contentLength;
    else if (m.event === 'Progress') seen.sum += m.data.chunkLength;
    else if (m.event === 'Finished') seen.finished = true;
  });
  const t0 = performance.now();
  try { await I.invoke('plugin:updater|download', { rid: update.rid, onEvent }); }
  catch (e) { seen.error = String(e); }
  seen.ms = Math.round(performance.now() - t0);
  await done(seen);
});
</script></body></html>""".encode()


class Pages:
    def __init__(self):
        self.reports = []
        self.changed = threading.Condition()
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(PAGE)))
                self.end_headers()
                self.wfile.write(PAGE)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.send_response(204)
                self.end_headers()
                with pages.changed:
                    pages.reports.append(json.loads(body))
                    pages.changed.notify_all()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait(self, count, timeout):
        with self.changed:
            self.changed.wait_for(lambda: len(self.reports) >= count, timeout)
            return self.reports[count - 1] if len(self.reports) >= count else None


def vmhwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    out = []
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        return out
    for child in map(int, children):
        out.append(child)
        out.extend(descendants(child))
    return out


def measure(program, env, url, pages, expected, settle):
    process = subprocess.Popen([program], env=dict(env, TALLOWCREST_TEST_DISTRIBUTION_URL=url),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        report = pages.wait(expected, 600)
        if report is None:
            raise RuntimeError("the page did not report")
        time.sleep(settle)
        own = vmhwm_kib(process.pid)
        tree = own + sum(vmhwm_kib(p) for p in descendants(process.pid))
        return own, tree, report
    finally:
        harness.stop(process)


def main():
    build = os.path.abspath(sys.argv[1])
    size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    program = os.path.join(build, "app", "tallowcrest")
    work = tempfile.mkdtemp(prefix="tc-page-download-bench-")
    server = display = pages = None
    try:
        peers = prepare(work, size_mb)
        served, ca, cert, key = peers["served"], peers["ca"], peers["cert"], peers["key"]
        package, pub, sec = peers["package"], peers["pub"], peers["sec"]
        run("minisign", "-S", "-s", sec, "-m", package, "-x", package + ".minisig", "-t", "version:9.0.0")
        server, port = start_server(served, cert, key)
        with open(os.path.join(served, "latest.json"), "w") as f:
            json.dump({"version": "9.0.0", "url": f"https://127.0.0.1:{port}/files/package.bin",
                       "signature": b64(package + ".minisig")}, f)

        display = harness.Display()
        pages = Pages()
        env = dict(os.environ, DISPLAY=display.name, NO_PROXY="*",
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   TALLOWCREST_TEST_UPDATE_CA_FILE=ca, TALLOWCREST_TEST_UPDATE_PUBKEY=b64(pub),
                   TALLOWCREST_TEST_UPDATE_ENDPOINT=f"https://127.0.0.1:{port}/files/latest.json")
        without_proxies(env, "APPIMAGE")

        idle, busy, reports = [], [], 0
        for _ in range(runs):
            reports += 1
            own, tree, _ = measure(program, env, pages.origin + "/idle.html", pages, reports, 2.0)
            idle.append((own, tree))
            reports += 1
            own, tree, seen = measure(program, env, pages.origin + "/download.html", pages, reports, 0.5)
            if seen.get("error") or not seen.get("finished") or seen.get("sum") != size_mb << 20:
                raise RuntimeError(f"the download did not complete as expected: {seen}")
            busy.append((own, tree, seen["ms"], seen["events"]))
        left = [n for n in os.listdir(os.path.join(work, "cache")) if os.path.isfile(os.path.join(work, "cache", n))]

        idle_own, idle_tree = max(i[0] for i in idle), max(i[1] for i in idle)
        busy_own, busy_tree = max(b[0] for b in busy), max(b[1] for b in busy)
        mib = lambda kib: kib / 1024
        print(f"package: {size_mb} MiB through check + download with a channel, worst of {runs} runs")
        print(f"program process VmHWM:  idle {mib(idle_own):7.1f} MiB   downloading {mib(busy_own):7.1f} MiB"
              f"   (+{mib(busy_own - idle_own):.1f} MiB)")
        print(f"with WebKit helpers:    idle {mib(idle_tree):7.1f} MiB   downloading {mib(busy_tree):7.1f} MiB"
              f"   (+{mib(busy_tree - idle_tree):.1f} MiB)")
        print(f"download time {min(b[2] for b in busy)} ms; channel messages the page received: {busy[0][3]}")
        print(f"update files left after the program ended: {len(left)}")
        goal = mib(busy_tree - idle_tree) <= 16
        print(f"goal (whole program within 16 MiB of idle): {'met' if goal else 'NOT met'}")
    finally:
        if pages:
            pages.httpd.shutdown()
        if display:
            display.close()
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
