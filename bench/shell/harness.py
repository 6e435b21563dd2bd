"""Shared pieces of the whole-program shell benchmarks: a private Xvfb display, a page
server on 127.0.0.1 that notes when the page reports its load, and program start-up with
the test variant's address override. Run from a build with TALLOWCREST_TEST_OVERRIDES=ON."""

import http.server
import os
import re
import subprocess
import tempfile
import threading
import time

PAGE = (b"<!doctype html><html><head><title>bench</title></head>"
        b"<body style='margin:0;background:#2a6fd1;height:100vh'>"
        b"<script>addEventListener('load', () => fetch('/loaded'));</script></body></html>")


class PageServer:
    """Serves PAGE at / and records the monotonic time of each GET /loaded."""

    def __init__(self):
        self.loaded = []
        self.changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/loaded":
                    with server.changed:
                        server.loaded.append(time.monotonic())
                        server.changed.notify_all()
                body = PAGE if self.path == "/" else b""
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_loaded(self, count, timeout):
        with self.changed:
            self.changed.wait_for(lambda: len(self.loaded) >= count, timeout)
            return self.loaded[count - 1] if len(self.loaded) >= count else None

    def close(self):
        self.httpd.shutdown()


class Display:
    """A private Xvfb server, so the measurements see no other client."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def start(program, url, display, data_home):
    env = dict(os.environ, DISPLAY=display.name, XDG_DATA_HOME=data_home,
               TALLOWCREST_TEST_DISTRIBUTION_URL=url)
    # The baseline takes the address as its argument; the program reads the override.
    return subprocess.Popen([program, url], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def stop(process):
    process.terminate()
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def temporary_data_home():
    return tempfile.mkdtemp(prefix="tc-bench-")
