"""Loopback HTTPS for the end-to-end tests: a test authority with a
certificate for 127.0.0.1, and a threaded server that completes each TLS
handshake in the connection's own thread."""

import http.server
import os
import ssl
import subprocess

# A connection that never finishes its handshake (a browser's speculative
# connection, a client that gave up) is dropped after this many seconds.
HANDSHAKE_TIMEOUT = 20.0


def make_tls(folder):
    """A test authority and a certificate for 127.0.0.1 signed by it."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")

    def run(*args):
        subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Zadodad test authority", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


class TlsServer(http.server.ThreadingHTTPServer):
    """A threaded HTTPS server. Wrapping the listening socket would run every
    handshake inside accept(), on the one serving thread: a single client
    that connects and stays silent would then stall the whole host."""

    def __init__(self, cert, key, handler):
        super().__init__(("127.0.0.1", 0), handler)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)

    def finish_request(self, request, client_address):
        request.settimeout(HANDSHAKE_TIMEOUT)
        try:
            secure = self.tls.wrap_socket(request, server_side=True)
        except OSError:
            request.close()
            return
        secure.settimeout(None)
        try:
            super().finish_request(secure, client_address)
        finally:
            try:
                secure.close()
            except OSError:
                pass

    def origin(self):
        return "https://127.0.0.1:%d" % self.server_address[1]
