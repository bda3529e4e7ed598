#!/usr/bin/env python3
"""HTTPS server on loopback for the links tests.

Usage: links_https_server.py ROOT CERT KEY

Serves the files under ROOT/www over HTTPS on 127.0.0.1 and a free port, which it prints on the
first line of standard output. Every request is appended to ROOT/requests.log as
"<path>\t<User-Agent header or -none->". Special paths:
  /hang              reads the request and never answers
  /redirect/<path>   302 to /<path> on this server
  /to-http/<path>    302 to http://127.0.0.1:<port>/<path> (plain HTTP)
  /status/<code>     answers with that status and a JSON body
"""
import http.server
import os
import ssl
import sys
import threading
import time

root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        agents = self.headers.get_all("User-Agent") or ["-none-"]
        with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
            log.write(self.path + "\t" + "|".join(agents) + "\n")
        path = self.path.split("?", 1)[0]
        port = self.server.server_address[1]
        if path == "/hang":
            time.sleep(120)
            return
        if path.startswith("/redirect/"):
            return self.answer(302, headers=[("Location", path[len("/redirect"):])])
        if path.startswith("/to-http/"):
            target = "http://127.0.0.1:%d%s" % (port, path[len("/to-http"):])
            return self.answer(302, headers=[("Location", target)])
        if path.startswith("/status/"):
            return self.answer(int(path[len("/status/"):]), b'{"latest_version": "9.9.9"}')
        file = os.path.join(root, "www", path.lstrip("/"))
        if not os.path.isfile(file):
            return self.answer(404, b"not found")
        with open(file, "rb") as f:
            body = f.read()
        self.answer(200, body, [("Content-Type", "application/json")])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes are part of the tests


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
# The handshake runs in the connection's own thread, so a silent client holds up nobody.
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
# The test holds our standard input open; when it goes, whatever way, so do we.
threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
