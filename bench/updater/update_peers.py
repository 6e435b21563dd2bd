"""The update server side shared by the update benchmarks: a throw-away CA and server
certificate for 127.0.0.1, a random package signed with minisign, and
tests/updater/update_server.py serving a folder over HTTPS."""
import base64
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROXY_VARIABLES = ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy")


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def b64(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


def make_tls(work):
    """A CA and a certificate for 127.0.0.1 signed by it; returns (ca, cert, key) paths."""
    ca, ca_key = os.path.join(work, "ca.pem"), os.path.join(work, "ca.key")
    cert, key = os.path.join(work, "server.pem"), os.path.join(work, "server.key")
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    run("openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "1", "-subj", "/CN=Bench CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", *ec, "-keyout", key, "-out", os.path.join(work, "server.csr"), "-subj", "/CN=127.0.0.1")
    with open(os.path.join(work, "ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("openssl", "x509", "-req", "-in", os.path.join(work, "server.csr"), "-CA", ca, "-CAkey", ca_key,
        "-CAcreateserial", "-out", cert, "-days", "1", "-extfile", os.path.join(work, "ext"))
    return ca, cert, key


def make_package(path, size_mb):
    with open(path, "wb") as f:
        for _ in range(size_mb):
            f.write(os.urandom(1 << 20))


def make_signing_key(work):
    """A passwordless minisign key pair; returns (public, secret) paths."""
    pub, sec = os.path.join(work, "k.pub"), os.path.join(work, "k.key")
    run("minisign", "-G", "-W", "-p", pub, "-s", sec)
    return pub, sec


def prepare(work, size_mb):
    """Everything a benchmark serves: a folder `served` holding a random package of `size_mb`
    MiB, a TLS certificate for 127.0.0.1 and a signing key. Returns a dict of their paths."""
    served = os.path.join(work, "served")
    os.mkdir(served)
    ca, cert, key = make_tls(work)
    package = os.path.join(served, "package.bin")
    make_package(package, size_mb)
    pub, sec = make_signing_key(work)
    return dict(served=served, ca=ca, cert=cert, key=key, package=package, pub=pub, sec=sec)


def start_server(served, cert, key):
    """Serves `served` over HTTPS on 127.0.0.1; returns (process, port)."""
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/updater/update_server.py"), "https", served,
                               cert, key], stdout=subprocess.PIPE, text=True)
    return server, int(server.stdout.readline())


def without_proxies(env, *extra):
    for name in PROXY_VARIABLES + extra:
        env.pop(name, None)
    return env
