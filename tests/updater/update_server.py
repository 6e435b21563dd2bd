#!/usr/bin/env python3
"""Loopback peers for the update tests.

  update_server.py https ROOT CERT KEY   files and misbehaving answers over TLS
  update_server.py http ROOT             the same without TLS
  update_server.py proxy LOG             records each request line, tunnels CONNECT

Listens on 127.0.0.1 at an ephemeral port and prints the port as its first line.
"""
import http.server
import os
import select
import socket
import socketserver
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def send_bytes(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path.startswith("/files/"):
            name = os.path.normpath(urllib.parse.unquote(path[len("/files/"):]))
            full = os.path.join(self.root, name)
            if name.startswith("..") or not os.path.isfile(full):
                return self.send_bytes(404, b"not found")
            size = os.path.getsize(full)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with open(full, "rb") as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            if code == 204:
                self.send_response(204)
                self.end_headers()
            else:
                self.send_bytes(code, b"status body")
        elif path == "/redirect":
            self.send_bytes(302, b"", [("Location", query["to"][0])])
        elif path == "/overlong":
            # Announces 16 bytes, then sends far more in chunks.
            self.send_response(200)
            self.send_header("Content-Length", "16")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for _ in range(64):
                self.wfile.write(b"400\r\n" + b"x" * 1024 + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for _ in range(64 * 1024):  # bounded: 64 MiB at most
                    self.wfile.write(b"400\r\n" + b"y" * 1024 + b"\r\n")
            except OSError:
                pass
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"z" * 10)
            self.wfile.flush()
            time.sleep(float(query.get("seconds", ["20"])[0]))
        else:
            self.send_bytes(404, b"not found")


class Proxy(socketserver.StreamRequestHandler):
    log = None

    def handle(self):
        line = self.rfile.readline(65536).decode("latin-1").rstrip("\r\n")
        with open(self.log, "a") as f:
            f.write(line + "\n")
        while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
            pass
        parts = line.split()
        if len(parts) < 2 or parts[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        host, port = parts[1].rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)), timeout=10)
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        sockets = [self.connection, upstream]
        deadline = time.time() + 60
        while time.time() < deadline:
            ready, _, _ = select.select(sockets, [], [], 1)
            for s in ready:
                data = s.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if s is self.connection else self.connection).sendall(data)


class Threaded(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class ThreadedTcp(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True


def main():
    mode = sys.argv[1]
    if mode == "proxy":
        Proxy.log = sys.argv[2]
        server = ThreadedTcp(("127.0.0.1", 0), Proxy)
    else:
        Handler.root = sys.argv[2]
        server = Threaded(("127.0.0.1", 0), Handler)
        if mode == "https":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(sys.argv[3], sys.argv[4])
            server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
