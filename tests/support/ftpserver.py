#!/usr/bin/python3
"""Loopback FTP server for the tests (Debian's python3-pyftpdlib).

Serves one user with a password and a home folder, and optionally the
anonymous user, on the given address. Port 0 picks a free port. Once the
listening socket is bound, one line "READY <port>" goes to stdout; the test
that started the server stops it by its PID. Nothing outside the folders given
is written.
"""
import argparse
import hashlib
import logging
import sys
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class Crc32:
    """CRC-32 with the interface of hashlib's digests."""

    def __init__(self):
        self.value = 0

    def update(self, data):
        self.value = zlib.crc32(data, self.value)

    def hexdigest(self):
        return "%08x" % self.value


HASHES = {"SHA-256": hashlib.sha256, "SHA-512": hashlib.sha512,
          "SHA-1": hashlib.sha1, "MD5": hashlib.md5, "CRC32": Crc32}


def with_hash(base):
    """A handler that answers HASH, OPTS HASH and RANG: the digest of a file,
    or of the byte range RANG set (inclusive end; "RANG 1 0" resets). Its
    reply names the range with an inclusive end: "213 SHA-256 0-49 <hex> name"
    for a file of 50 bytes."""

    class HashHandler(base):
        proto_cmds = dict(base.proto_cmds)
        proto_cmds["HASH"] = dict(perm="r", auth=True, arg=True,
                                  help="Syntax: HASH <SP> path (file digest).")
        proto_cmds["RANG"] = dict(perm=None, auth=True, arg=True,
                                  help="Syntax: RANG <SP> start <SP> end.")

        def __init__(self, *a, **kw):
            super().__init__(*a, **kw)
            self._extra_feats = list(self._extra_feats) + [
                "HASH SHA-256;SHA-512;SHA-1*;MD5;CRC32", "RANG STREAM"]
            self._hash_name = "SHA-1"
            self._hash_range = None

        def ftp_OPTS(self, line):
            cmd, _, arg = line.partition(" ")
            if cmd.upper() != "HASH":
                return super().ftp_OPTS(line)
            if arg:
                name = arg.strip().upper()
                if name not in HASHES:
                    self.respond("501 Unknown algorithm %s." % arg)
                    return
                self._hash_name = name
            self.respond("200 %s" % self._hash_name)

        def ftp_RANG(self, line):
            try:
                start, end = [int(x) for x in line.split()]
            except ValueError:
                self.respond("501 Syntax: RANG start end.")
                return
            if start == 1 and end == 0:
                self._hash_range = None
                self.respond("350 Range reset.")
                return
            if start > end:
                self.respond("501 Start after end.")
                return
            self._hash_range = (start, end)
            self.respond("350 Range %d-%d set." % (start, end))

        def ftp_HASH(self, path):
            if not self.fs.isfile(self.fs.realpath(path)):
                self.respond("550 %s is not a file." % self.fs.fs2ftp(path))
                return
            size = self.fs.getsize(path)
            start, end = self._hash_range or (0, size - 1)
            self._hash_range = None
            if size > 0 and end >= size:
                self.respond("501 Range beyond the end of the file.")
                return
            digest = HASHES[self._hash_name]()
            if size == 0:
                # Nothing to hash: the range of an empty file is written 0-0.
                self.respond("213 %s 0-0 %s %s" % (self._hash_name, digest.hexdigest(),
                                                    self.fs.fs2ftp(path)))
                return path
            with open(path, "rb") as f:
                f.seek(start)
                left = end - start + 1
                while left > 0:
                    block = f.read(min(left, 1 << 20))
                    if not block:
                        break
                    digest.update(block)
                    left -= len(block)
            self.respond("213 %s %d-%d %s %s" % (self._hash_name, start, end,
                                                  digest.hexdigest(),
                                                  self.fs.fs2ftp(path)))
            return path

    return HashHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--home")
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--anonymous-home")
    parser.add_argument("--anonymous-perm", default="elr")
    parser.add_argument("--log")
    parser.add_argument("--certfile", help="PEM certificate: serve FTP over TLS (AUTH TLS)")
    parser.add_argument("--keyfile")
    parser.add_argument("--tls-optional", action="store_true",
                        help="accept plain logons and plain data connections too")
    parser.add_argument("--send-rate", type=int, default=0,
                        help="bytes per second the server sends data at (0: no limit)")
    parser.add_argument("--hash", action="store_true",
                        help="offer HASH, OPTS HASH and RANG (file digests)")
    args = parser.parse_args()

    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, args.home, perm=args.perm)
    if args.anonymous_home:
        authorizer.add_anonymous(args.anonymous_home, perm=args.anonymous_perm)

    base = FTPHandler
    if args.certfile:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        pass

    if args.certfile:
        Handler.certfile = args.certfile
        Handler.keyfile = args.keyfile
        Handler.tls_control_required = not args.tls_optional
        Handler.tls_data_required = not args.tls_optional

    if args.hash:
        Handler = with_hash(Handler)

    Handler.authorizer = authorizer
    Handler.banner = "peltools test server ready"
    # A wrong password is answered at once: tests must stay fast.
    Handler.auth_failed_timeout = 0
    # Tests on loopback announce 127.x addresses in PORT; the data connection
    # may go to another loopback address than the control connection.
    Handler.permit_foreign_addresses = True
    if args.send_rate > 0:
        class SlowData(ThrottledDTPHandler):
            pass
        SlowData.write_limit = args.send_rate
        Handler.dtp_handler = SlowData

    server = FTPServer((args.host, args.port), Handler)
    port = server.socket.getsockname()[1]
    sys.stdout.write("READY %d\n" % port)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
