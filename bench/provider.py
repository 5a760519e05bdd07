#!/usr/bin/env python3
"""A loopback OAuth provider for the benchmarks: /authorize redirects at once
to the callback with a code and the request's state; /token answers a token."""
import http.server
import sys
import urllib.parse

TOKEN = b'{"access_token":"at","token_type":"Bearer","refresh_token":"1//bench","expires_in":3599}'


class Provider(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        state = query.get("state", [""])[0]
        self.send_response(302)
        self.send_header("Location", "http://127.0.0.1:14565/oauth/callback?code=bench&state=" + state)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(TOKEN)))
        self.end_headers()
        self.wfile.write(TOKEN)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Provider)
server.serve_forever()
