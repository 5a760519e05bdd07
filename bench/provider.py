#!/usr/bin/env python3
"""A loopback OAuth provider for the benchmarks and the whole runs under Wine:
/authorize redirects at once to the callback with a code and the request's
state (/refuse/authorize with the error of a refused consent instead), and
binds the code to the request's code_challenge (PKCE, RFC 7636); /token
answers a token (/token-without-refresh one without a refresh token) when the
request's code_verifier matches it (S256, or plain when no method is named),
and 400 invalid_grant when it does not, as a server that knows PKCE does.
Usage: provider.py PORT [VERIFIERS]: each verifier accepted is appended to
the file VERIFIERS, one a line."""
import base64
import hashlib
import http.server
import re
import sys
import threading
import urllib.parse

TOKEN = b'{"access_token":"at","token_type":"Bearer","refresh_token":"1//bench","expires_in":3599}'
TOKEN_WITHOUT_REFRESH = b'{"access_token":"at","token_type":"Bearer","expires_in":3599}'
REFUSED = b'{"error":"invalid_grant","error_description":"code_verifier does not match"}'
VERIFIER = re.compile(r"[A-Za-z0-9._~-]{43,128}")


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class Provider(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(address.query, keep_blank_values=True)
        state = query.get("state", [""])[0]
        challenge = None
        if "code_challenge" in query:
            challenge = (query["code_challenge"][0], query.get("code_challenge_method", ["plain"])[0])
        with self.server.lock:
            self.server.challenge = challenge
        outcome = "code=bench"
        if address.path.startswith("/refuse/"):
            outcome = "error=access_denied&error_description=The+user+denied+access"
        self.send_response(302)
        self.send_header("Location", "http://127.0.0.1:14565/oauth/callback?" + outcome + "&state=" + state)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        verifier = urllib.parse.parse_qs(body).get("code_verifier", [""])[0]
        with self.server.lock:
            challenge = self.server.challenge
        if challenge is not None and not matches(verifier, *challenge):
            self.answer(400, REFUSED)
            return
        if challenge is not None and len(sys.argv) > 2:
            with self.server.lock, open(sys.argv[2], "a") as verifiers:
                verifiers.write(verifier + "\n")
        self.answer(200, TOKEN_WITHOUT_REFRESH if self.path.startswith("/token-without-refresh") else TOKEN)

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def matches(verifier, challenge, method):
    if not VERIFIER.fullmatch(verifier):
        return False
    if method == "S256":
        return s256(verifier) == challenge
    return method == "plain" and verifier == challenge


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Provider)
server.lock = threading.Lock()
server.challenge = None
server.serve_forever()
