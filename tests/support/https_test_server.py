#!/usr/bin/env python3
"""A small HTTPS server for the tests of result submission, on 127.0.0.1 only.

Usage: https_test_server.py FOLDER (trusted|untrusted)

Makes, with openssl, a test CA (FOLDER/ca.pem) and a certificate for 127.0.0.1 signed by it
("trusted"), or by a second CA that the tests do not trust ("untrusted"). Then it serves on a port
the system picks and prints that port on its first line of standard output. Every accepted
connection appends a line to FOLDER/connections.txt; the N-th POST (from 1) is kept as
FOLDER/request-N.path, request-N.headers ("Name: value" lines) and request-N.body. Each reply is the bytes of FOLDER/reply.bin (or "ok" when
the file is missing) with the HTTP status of FOLDER/status.txt (or 200). Stops on SIGTERM.
"""

import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import threading


def openssl(*arguments, folder):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(name, folder):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", f"/CN={name}",
            "-keyout", f"{name}.key", "-out", f"{name}.pem", folder=folder)


def make_server_certificate(ca, folder):
    with open(os.path.join(folder, "san.cnf"), "w") as config:
        config.write("subjectAltName=IP:127.0.0.1\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr", folder=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.cnf", "-out", "server.pem", folder=folder)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The longest request body the server reads.
    MAX_BODY = 1 << 20

    def log_message(self, *arguments):
        pass

    def do_POST(self):
        length = min(int(self.headers.get("Content-Length", "0")), self.MAX_BODY)
        body = self.rfile.read(length)
        self.server.record(self.path, self.headers.items(), body)
        reply_path = os.path.join(self.server.folder, "reply.bin")
        reply = open(reply_path, "rb").read() if os.path.exists(reply_path) else b"ok"
        status_path = os.path.join(self.server.folder, "status.txt")
        status = int(open(status_path).read()) if os.path.exists(status_path) else 200
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, folder, context):
        self.folder = folder
        self.context = context
        self.lock = threading.Lock()
        self.requests = 0
        super().__init__(("127.0.0.1", 0), Handler)

    def record(self, path, headers, body):
        with self.lock:
            self.requests += 1
            stem = os.path.join(self.folder, f"request-{self.requests}")
        with open(stem + ".headers", "w") as out:
            out.writelines(f"{name}: {value}\n" for name, value in headers)
        with open(stem + ".body", "wb") as out:
            out.write(body)
        # Written last: its presence says the request is complete.
        with open(stem + ".path", "w") as out:
            out.write(path)

    def get_request(self):
        connection, address = self.socket.accept()
        with open(os.path.join(self.folder, "connections.txt"), "a") as log:
            log.write("connect\n")
        return self.context.wrap_socket(connection, server_side=True), address


def main():
    folder, trust = sys.argv[1], sys.argv[2]
    make_ca("ca", folder)
    signer = "ca"
    if trust == "untrusted":
        make_ca("rogue", folder)
        signer = "rogue"
    make_server_certificate(signer, folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server = Server(folder, context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
