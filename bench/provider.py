#!/usr/bin/env python3
"""A loopback OAuth provider for the benchmarks and the Windows whole runs:
/authorize redirects at once to the callback with a code and the request's
state (/refuse/authorize with the error of a refused consent instead); /token
answers a token (/token-without-refresh one without a refresh token)."""
import http.server
import sys
import urllib.parse

TOKEN = b'{"access_token":"at","token_type":"Bearer","refresh_token":"1//bench","expires_in":3599}'
TOKEN_WITHOUT_REFRESH = b'{"access_token":"at","token_type":"Bearer","expires_in":3599}'


class Provider(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        state = urllib.parse.parse_qs(address.query).get("state", [""])[0]
        outcome = "code=bench"
        if address.path.startswith("/refuse/"):
            outcome = "error=access_denied&error_description=The+user+denied+access"
        self.send_response(302)
        self.send_header("Location", "http://127.0.0.1:14565/oauth/callback?" + outcome + "&state=" + state)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        token = TOKEN_WITHOUT_REFRESH if self.path.startswith("/token-without-refresh") else TOKEN
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(token)))
        self.end_headers()
        self.wfile.write(token)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Provider)
server.serve_forever()
