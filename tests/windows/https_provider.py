#!/usr/bin/env python3
"""A token endpoint over https on 127.0.0.1 for the Windows tests under Wine.

  https_provider.py start DIR   makes two test roots and three server
                                certificates in DIR, starts the servers in the
                                background and writes their ports to DIR/ports:
                                "trusted untrusted mismatched"
  https_provider.py stop DIR    stops them

trusted:    a certificate for localhost from DIR/trusted-ca.pem
untrusted:  a certificate for localhost from a root nobody trusts
mismatched: a certificate for another name from DIR/trusted-ca.pem
Each answers every POST with a JSON token. The servers end by themselves
after ten minutes.
"""
import http.server
import os
import signal
import ssl
import subprocess
import sys
import threading
import time

LIFETIME_SECONDS = 600


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_root(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=bq-authkey test root " + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", os.path.join(folder, name + "-ca.key"),
            "-out", os.path.join(folder, name + "-ca.pem"))


def make_leaf(folder, name, root, host):
    key = os.path.join(folder, name + ".key")
    request = os.path.join(folder, name + ".csr")
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n" % host)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host,
            "-keyout", key, "-out", request)
    openssl("x509", "-req", "-in", request, "-days", "2", "-set_serial", str(int(time.time() * 1000)),
            "-CA", os.path.join(folder, root + "-ca.pem"), "-CAkey", os.path.join(folder, root + "-ca.key"),
            "-extfile", extensions, "-out", os.path.join(folder, name + ".pem"))


class TokenEndpoint(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = b'{"access_token":"at","token_type":"Bearer"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def serve(folder):
    ports = []
    for name in ("trusted", "untrusted", "mismatched"):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TokenEndpoint)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        ports.append(str(server.server_address[1]))
    with open(os.path.join(folder, "ports.new"), "w") as f:
        f.write(" ".join(ports) + "\n")
    os.replace(os.path.join(folder, "ports.new"), os.path.join(folder, "ports"))
    time.sleep(LIFETIME_SECONDS)


def start(folder):
    stop(folder)
    os.makedirs(folder, exist_ok=True)
    make_root(folder, "trusted")
    make_root(folder, "untrusted")
    make_leaf(folder, "trusted", "trusted", "localhost")
    make_leaf(folder, "untrusted", "untrusted", "localhost")
    make_leaf(folder, "mismatched", "trusted", "elsewhere.invalid")
    # Its own session and no inherited pipes, so that ctest does not wait for it.
    with open(os.path.join(folder, "serve.log"), "w") as log:
        server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", folder],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(folder, "pid"), "w") as f:
        f.write(str(server.pid))
    for _ in range(200):
        if os.path.exists(os.path.join(folder, "ports")):
            return 0
        if server.poll() is not None:
            break
        time.sleep(0.05)
    print("https_provider: the servers did not start", file=sys.stderr)
    return 1


def stop(folder):
    for name in ("pid", "ports"):
        path = os.path.join(folder, name)
        if name == "pid" and os.path.exists(path):
            try:
                os.kill(int(open(path).read()), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass
        if os.path.exists(path):
            os.remove(path)
    return 0


if __name__ == "__main__":
    command, folder = sys.argv[1], sys.argv[2]
    if command == "serve":
        serve(folder)
    else:
        sys.exit({"start": start, "stop": stop}[command](folder))
