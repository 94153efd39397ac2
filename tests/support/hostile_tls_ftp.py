#!/usr/bin/python3
"""A hostile FTP server over explicit TLS, for one client at a time.

It logs anyone on after AUTH TLS, PBSZ and PROT, answers SIZE with 502 (so
that only the TLS layer can notice a short transfer; with --size it tells
the true size), and misbehaves on the data connection of RETR and LIST as
--mode says:

  truncate  sends part of the data over TLS, then closes the connection
            without the TLS close notification
  garbage   sends plain bytes where the TLS handshake is due
  good      sends the data and closes properly

Prints "READY <port>" once listening; the test stops it by its PID.
"""
import argparse
import socket
import ssl
import sys

PAYLOAD = bytes((i * 131) & 0xFF for i in range(200000))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    parser.add_argument("--mode", default="good")
    parser.add_argument("--size", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.certfile, args.keyfile)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    sys.stdout.write("READY %d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, context, args.mode, args.size)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()


def serve(conn, context, mode, tell_size):
    control = conn
    reader = control.makefile("rb")

    def reply(text):
        control.sendall((text + "\r\n").encode())

    reply("220 hostile TLS server")
    data_listener = None
    while True:
        line = reader.readline()
        if not line:
            return
        command = line.decode(errors="replace").strip()
        verb = command.split(" ")[0].upper()
        if verb == "AUTH":
            reply("234 go ahead")
            control = context.wrap_socket(conn, server_side=True)
            reader = control.makefile("rb")
        elif verb in ("PBSZ", "PROT", "TYPE", "CWD", "NOOP"):
            reply("200 ok")
        elif verb == "USER":
            reply("331 password")
        elif verb == "PASS":
            reply("230 logged on")
        elif verb == "SIZE" and tell_size:
            reply("213 %d" % len(PAYLOAD))
        elif verb == "SIZE":
            reply("502 no SIZE here")
        elif verb == "PASV":
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 0xFF))
        elif verb in ("RETR", "LIST", "NLST"):
            reply("150 here it comes")
            data, _ = data_listener.accept()
            data_listener.close()
            payload = PAYLOAD if verb == "RETR" else b"-rw-r--r-- 1 u g 5 Jan 01 2020 a\r\n" * 3000
            if mode == "garbage":
                data.sendall(b"this is no TLS record\r\n" * 100)
                data.close()
                reply("226 done")
                continue
            secure = context.wrap_socket(data, server_side=True)
            if mode == "truncate":
                secure.sendall(payload[: len(payload) // 2])
                # Closed under TLS's feet: no close notification.
                secure.close()
            else:
                secure.sendall(payload)
                secure.unwrap().close()
            reply("226 done")
        elif verb == "QUIT":
            reply("221 bye")
            return
        else:
            reply("502 not here")


if __name__ == "__main__":
    main()
