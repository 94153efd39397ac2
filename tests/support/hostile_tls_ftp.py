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

and in these modes on the TLS layer itself:

  inject        sends forged replies to PBSZ, PROT, USER and PASS in clear
                together with its 234, then runs TLS and refuses the logon
  trickle       answers the client's first handshake message with a record
                that promises 16 KiB and brings one byte of it every half
                second (for 40 seconds, then closes)
  trickle-data  the same on the data connection of RETR and LIST
  trickle-close takes an upload (STOR) over TLS, then answers the client's
                close notification with such a trickled record

Prints "READY <port>" once listening; the test stops it by its PID.
"""
import argparse
import os
import socket
import ssl
import sys
import time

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


def trickle(raw, record_type):
    """A record header for 16 KiB, then one byte of it every half second."""
    try:
        raw.sendall(bytes([record_type, 3, 3, 0x40, 0x00]))
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline:
            time.sleep(0.5)
            raw.sendall(b"\x00")
    except OSError:
        pass  # the client gave up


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
        if verb == "AUTH" and mode == "inject":
            forged = "200 PBSZ=0\r\n200 PROT P ok\r\n331 password\r\n230 logged on\r\n"
            control.sendall(("234 go ahead\r\n" + forged).encode())
            control = context.wrap_socket(conn, server_side=True)
            reader = control.makefile("rb")
        elif verb == "AUTH" and mode == "trickle":
            reply("234 go ahead")
            conn.recv(4096)  # the client's hello
            trickle(conn, 0x16)
            return
        elif verb == "AUTH":
            reply("234 go ahead")
            control = context.wrap_socket(conn, server_side=True)
            reader = control.makefile("rb")
        elif verb == "USER" and mode == "inject":
            reply("530 not you")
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
            if mode == "trickle-data":
                data.recv(4096)  # the client's hello
                trickle(data, 0x16)
                data.close()
                reply("426 gave up")
                continue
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
        elif verb == "STOR":
            reply("150 send it")
            data, _ = data_listener.accept()
            data_listener.close()
            secure = context.wrap_socket(data, server_side=True)
            while secure.recv(65536):
                pass
            if mode == "trickle-close":
                # Under TLS's feet, after the client's close notification.
                trickle(socket.socket(fileno=os.dup(secure.fileno())), 0x17)
            secure.close()
            reply("226 stored")
        elif verb == "QUIT":
            reply("221 bye")
            return
        else:
            reply("502 not here")


if __name__ == "__main__":
    main()
