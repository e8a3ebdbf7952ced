#!/usr/bin/python3
"""A real FTP server on loopback for the FTP tests and benchmarks (pyftpdlib).

Usage: ftp_server.py --root DIR [--mode mlsd|list|ftps] [--user U --password P]
                     [--cert-dir DIR] [--throttle BYTES_PER_S] [--slow CMD=SECONDS ...]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" (and, for ftps, "CERT <pem path>")
on its first lines once it accepts connections. "list" removes MLSD/MLST from the commands the
server knows, so clients fall back to LIST. "ftps" requires explicit TLS (AUTH TLS) on the control
and data connections, with a self-signed certificate for 127.0.0.1 made on the spot. "--slow
MKD=1.5" carries out MKD and waits 1.5 s before it answers. The server ends with its parent.
"""
import argparse
import ctypes
import logging
import os
import signal
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


def end_with_parent():
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        if os.getppid() == 1:
            sys.exit(0)
    except OSError:
        pass


def make_certificate(folder):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(int(time.time() * 1000))
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(7 * 24 * 3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1")])
    cert.sign(key, "sha256")
    path = os.path.join(folder, "server.pem")
    with open(path, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    return path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--mode", default="mlsd", choices=["mlsd", "list", "ftps"])
    p.add_argument("--user", default="tester")
    p.add_argument("--password", default="secret")
    p.add_argument("--cert-dir")
    p.add_argument("--throttle", type=int, default=0)
    p.add_argument("--slow", action="append", default=[])
    p.add_argument("--detach", action="store_true", help="keep running when the parent ends")
    a = p.parse_args()
    if not a.detach:
        end_with_parent()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")

    base = TLS_FTPHandler if a.mode == "ftps" else FTPHandler
    delays = {}
    for item in a.slow:
        name, _, seconds = item.partition("=")
        delays[name.upper()] = float(seconds or 1)

    class Handler(base):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "kestra test server ready"
    Handler.passive_ports = None
    Handler.timeout = 600
    if a.mode == "list":
        Handler.proto_cmds = {k: v for k, v in proto_cmds.items() if k not in ("MLSD", "MLST")}
    if a.mode == "ftps":
        folder = a.cert_dir or a.root
        Handler.certfile = make_certificate(folder)
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if a.throttle > 0:
        class Dtp(ThrottledDTPHandler):
            read_limit = a.throttle
            write_limit = a.throttle
        Handler.dtp_handler = Dtp
    for name, seconds in delays.items():
        original = getattr(Handler, "ftp_" + name)

        def slow(self, *args, _orig=original, _s=seconds):
            # Carry the command out, hold its reply back for a while, then send it.
            held = []
            self.respond = lambda *r, **k: held.append((r, k))
            try:
                result = _orig(self, *args)
            finally:
                del self.respond
            time.sleep(_s)
            for r, k in held:
                self.respond(*r, **k)
            return result

        setattr(Handler, "ftp_" + name, slow)

    # Quiet: only warnings and errors reach the test output.
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    if a.mode == "ftps":
        print("CERT %s" % Handler.certfile, flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
