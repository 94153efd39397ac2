#!/usr/bin/python3
"""Loopback FTP server for the tests (Debian's python3-pyftpdlib).

Serves one user with a password and a home folder, and optionally the
anonymous user, on the given address. Port 0 picks a free port. Once the
listening socket is bound, one line "READY <port>" goes to stdout; the test
that started the server stops it by its PID. Nothing outside the folders given
is written.

A test program that cannot hand it a pipe or signal it (a Windows program
under wine starting this Linux one) gives --ready-file, where the same line
appears once the server listens, and --stop-file: the server ends once that
file exists (or its folder is gone), and removes the ready file as it ends.
"""
import argparse
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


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
    parser.add_argument("--ready-file", help="where to write the READY line as well")
    parser.add_argument("--stop-file", help="end the server once this file exists")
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
    if args.ready_file:
        partial = args.ready_file + ".part"
        with open(partial, "w") as ready:
            ready.write("READY %d\n" % port)
        os.replace(partial, args.ready_file)
    if args.stop_file:
        folder = os.path.dirname(os.path.abspath(args.stop_file))

        def watch():
            while not os.path.exists(args.stop_file) and os.path.isdir(folder):
                time.sleep(0.05)
            if args.ready_file:
                try:
                    os.remove(args.ready_file)
                except OSError:
                    pass
            os._exit(0)

        threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
