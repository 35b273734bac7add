#!/usr/bin/env python3
"""Serves the staged page folder on 127.0.0.1 for a browser, from memory, with a minimal
window.external stub put at the top of index.html's head, before the page's own scripts:
SetTitle sets the document's title, the other methods do nothing (the browser's window is
already shown at its size). Prints the port on its first line, then serves until killed.

    page_server.py <page-folder>
"""
import http.server
import mimetypes
import os
import sys

STUB = b"""<script>(function () {
  function nothing() {}
  var stub = {SetTitle: function (title) { document.title = String(title); }, Show: nothing,
              LaunchTellvan: nothing, Quit: nothing, UILog: nothing, SpawnBrowser: nothing, Foo: nothing};
  Object.defineProperty(window, 'external', {value: stub, configurable: true});
})();</script>
"""

TYPES = {".js": "application/javascript", ".css": "text/css", ".html": "text/html",
         ".woff": "font/woff", ".eot": "application/vnd.ms-fontobject", ".ico": "image/x-icon"}


def load(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            url = "/" + os.path.relpath(path, folder).replace(os.sep, "/")
            with open(path, "rb") as f:
                body = f.read()
            if url == "/index.html":
                head = body.lower().find(b"<head>")
                if head < 0:
                    sys.exit("page_server: index.html has no <head>")
                body = body[:head + 6] + b"\n" + STUB + body[head + 6:]
            extension = os.path.splitext(name)[1].lower()
            files[url] = (body, TYPES.get(extension) or mimetypes.guess_type(name)[0] or "application/octet-stream")
    return files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a real server would
    files = {}

    def do_GET(self):
        found = self.files.get(self.path.split("?")[0].split("#")[0])
        if found is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body, content_type = found
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    Handler.files = load(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
