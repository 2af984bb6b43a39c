#!/usr/bin/python3
"""A small update site for tests, on a loopback port chosen by the system.

  update_site.py ROOT REQUEST_LOG

Serves the files of ROOT over HTTP on 127.0.0.1 and prints "port N" once it listens. Each
request's path is appended to REQUEST_LOG, one per line. Two kinds of address misbehave on
purpose:
  /silent/...   the connection is accepted and never answered
  /cut/NAME     the headers announce the whole of ROOT/NAME, half of it is sent, then the
                connection closes
A missing file gets a 404 error page.
"""
import http.server
import os
import sys
import threading
import time

ROOT, REQUEST_LOG = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with log_lock, open(REQUEST_LOG, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/silent/"):
            time.sleep(3600)
            return
        if self.path.startswith("/cut/"):
            return self.send_half(self.path[len("/cut/"):])
        return super().do_GET()

    def send_half(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return self.send_error(404)
        with open(path, "rb") as file:
            data = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
server.serve_forever()
