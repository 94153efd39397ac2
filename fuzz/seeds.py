#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are realistic inputs of each harness (see fuzz/harness/*.h for the
layout of the option bytes in front). Run it again after changing a harness's
layout; the fuzzers' own findings go to scratch folders, never here.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
SEP = b"%%DATA%%\n"


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def utf8_seeds():
    t = "utf8_roundtrip"
    write(t, "ascii", b"C:/data/scans/point cloud 0001.xyz")
    write(t, "latin", "Größe der Straße, café, Maß".encode("utf-8"))
    write(t, "euro_cjk", "12,50 € 測定 点群データ".encode("utf-8"))
    write(t, "four_byte", "scan 😀 done".encode("utf-8"))
    write(t, "surrogates_as_cesu", bytes.fromhex("41eda0bdedb88042"))
    write(t, "malformed", bytes.fromhex("418042c341f8e282c3a4c3"))
    write(t, "overlong_and_zero", bytes.fromhex("c0804100e08080f0808080ff"))
    mixed = ("<point x=\"12.5\" unit=\"mm\"/> Größe 測定 " * 120).encode("utf-8")
    write(t, "long_mixed", mixed[:5000])
    write(t, "utf16_units", "Grüße 測定".encode("utf-16-le"))


def filename_seeds():
    t = "filename_ops"

    def op(code, arg=b"", flag=0):
        return bytes([code, len(arg)]) + arg + bytes([flag])

    write(t, "set_normalise_edit",
          op(1, b"C:\\data\\\\scans\\.\\a.txt") + op(17, b"scan.txt") + op(20, b"txt") +
          op(25) + op(21, b"sub/dir") + op(23, b"C:/data") + op(35) + op(36) + op(40))
    write(t, "network_path",
          op(0, b"\\\\server\\share\\\\dir") + op(15) + op(28) + op(29) + op(34) + op(33))
    write(t, "drive_only",
          op(0, b"C:") + op(17, b"x") + op(28) + op(28) + op(32, b"D:", 1) + op(33) + op(34))
    write(t, "replace_growth",
          op(0, b"banana") + op(30, b"a") + b"\x02aa" + op(30, b"an") + b"\x03nan" +
          op(31, b"b") + b"\x01B" + op(45))
    write(t, "extensions",
          op(0, b"C:/release.2/scan") + op(25) + op(0, b"C:/dir/.profile") + op(26) +
          op(27, b".png") + op(24, b".TXT") + op(38, b".png") + op(39, b"a.txt") + b"\x04.TXT")
    write(t, "assign_and_compare",
          op(4, b"C:\\x") + op(44, b"c:/x") + op(42, b"C:/X", 1) + op(43, b"c:\\x") +
          op(14) + op(41) + op(16) + op(9, b"/name") + op(13) + op(46) + op(47))
    write(t, "nulls_and_specials",
          op(0x82, b"") + op(0x83) + op(0x80 | 18, b"") + op(0x80 | 27, b"", 1) +
          op(1, bytes([0xF0, 0xF1, 0x2F, 0xF5, 0x61, 0xF8, 0xF6])) + op(16) + op(35) + op(40))


def units_seeds():
    t = "units_read"
    texts = [b"12.5 m", b"abc", b"1234 mm", b"12 ft", b"12'", b"  -3.5ft", b"6 1/2", b"3937",
             b"5 in", b"5\"", b"5 1/2 in", b"5   1/2", b"1/2", b"-5 1/2", b"5 1/0",
             b"5' 6''", b"5'-6''", b"5 6", b"5ft 6in", b"5' 6 1/2''", b"5 6 1/2",
             b"-5' 6''", b"0' 12.0000''", b"5", b"", b"5'", b"6''", b"1e400", b"-nan",
             b"1' 6.0000''", b"-0' 6.0000''", b"1 6 1/2", b"0x1p3", b"9' 99999999999 1/3''"]
    for i, text in enumerate(texts):
        precision = [4, 2, 0, 0xFF, 0x80, 12][i % 6]
        write(t, "text%02d" % i, bytes([precision]) + text)


def listing_seeds():
    t = "ftp_list_parse"
    write(t, "unix", b"\x00" + b"\r\n".join([
        b"-rw-r--r--   1 anna     staff        1200 Mar  3 14:05 report.pdf",
        b"drwxr-xr-x   2 anna     staff         512 Mar  3  2011 docs",
        b"lrwxrwxrwx   1 root     root            9 Jan 10 09:41 docs -> /srv/docs",
        b"-rw-r--r--   1 anna     staff    99999999999 Dec 31 23:59 huge.bin",
        b"crw-rw-rw-   1 root     root       1,   3 Feb 29  2024 null",
        b"drwxr-xr-x folder        0 Nov 18 10:00 Macintosh HD",
        b"-rw-r--r--   1 anna     staff        1200 Mar  3 14:05 name with  spaces ",
    ]) + b"\r\n")
    write(t, "netware", b"\x02" + b"\r\n".join([
        b"d [RWCEAFMS] admin                 512 Jan 01 12:00    PUBLIC",
        b"- [RWCEAFMS] admin               10240 Feb 14  1999    readme.txt",
    ]))
    write(t, "eplf", b"\x01" + b"\n".join([
        b"+i77.12,m86400,r,s4096,\tnotes.txt",
        b"+i8388621.29609,m824255902,/,\tdev",
        b"+m99999999999999999999,s-5,r,\toverflow",
        b"+s4096\tno comma",
    ]))
    write(t, "multinet", b"\x00" + b"\r\n".join([
        b"TOOLS.DIR;1         3  12-FEB-2001 08:30 [SYSTEM] (RWE,RWE,,)",
        b"A.DIR;1 1 1-JAN-1999 00:00",
        b".DIR;1 1 1-JAN-1999 00:00",
        b"README.TXT;12      2/3  29-FEB-2000 23:59:59 [X]",
        b"X.TXT;1 1 1-ZZZ-1999 00:00",
    ]) + b"\r\n")
    write(t, "msdos", b"\x06" + b"\r\n".join([
        b"11-05-99  07:15PM       <DIR>          archive",
        b"11-05-99  07:15PM                 2048 archive.zip",
        b"01-01-05  12:30AM                   17 midnight.txt",
        b"12-31-49  11:59PM                    1 y2k.txt",
        b"1-2-3 4:5PM 6 x",
    ]) + b"\r\n")
    write(t, "short_and_odd", b"\x03" + b"x\r\n\r\n+\r\nd\r\n-rw\r\nzzz;\r\n9\r\n..\r\n.\r\n")


def pasv_seeds():
    t = "ftp_pasv"
    write(t, "plain", b"Entering Passive Mode (127,0,0,1,4,1)\r\n")
    write(t, "other_host", b"Entering Passive Mode (10,0,0,5,4,1).\r\n")
    write(t, "space_after_comma", b"Entering Passive Mode (10, 0,0,5,4,1)\r\n")
    write(t, "no_brackets", b"Entering Passive Mode 127,0,0,1,4,1\r\n")
    write(t, "unclosed", b"(127,0,0,1,4,1\r\n")
    write(t, "big_numbers", b"(99999999999,256,1,1,65535,99999)\r\n")
    write(t, "multiline", b"-Entering\r\n more text (1,2\r\n227 (127,0,0,1,200,10)\r\n")
    write(t, "too_few", b"(127,0,0,1,4)\r\n")


def epsv_seeds():
    t = "ftp_epsv"
    write(t, "plain", b"Entering Extended Passive Mode (|||6446|)\r\n")
    write(t, "other_delimiter", b"Entering Extended Passive Mode (!!!21!) more\r\n")
    write(t, "port_zero", b"Entering Extended Passive Mode (|||0|)\r\n")
    write(t, "too_big", b"(|||65536|)\r\n")
    write(t, "long_port", b"(|||0000000021|)\r\n")
    write(t, "with_address", b"(|2|::1|6446|)\r\n")
    write(t, "unclosed", b"(|||6446|\r\n")
    write(t, "mixed_delimiters", b"(||!6446|)\r\n")
    write(t, "multiline", b"-Entering\r\n more (|||1\r\n229 (|||2121|)\r\n")


def mlsd_seeds():
    t = "ftp_mlsd"
    write(t, "pyftpdlib",
          b"type=cdir;perm=elcmfd;unique=fd01a2;modify=20240305143000; .\r\n"
          b"type=file;size=70000;perm=radfw;unique=fd01a3;modify=20240305143000; a b;c.txt\r\n"
          b"type=dir;perm=elcmfd;unique=fd01a4;modify=20240305143100; sub dir\r\n")
    write(t, "proftpd",
          b"modify=20240305143000;perm=adfr;size=12;type=file;unique=FD00U1;UNIX.group=0;"
          b"UNIX.groupname=root;UNIX.mode=0644;UNIX.owner=0;UNIX.ownername=root; a.txt\r\n"
          b"modify=20240305143000;perm=flcdmpe;type=pdir;unique=FD00U2; ..\r\n")
    write(t, "odd_case_order",
          b"Size=12;TYPE=File;Modify=20240305143000.123;Perm=R; x\n"
          b"type=OS.unix=slink:/srv/t; link\n type=file; no facts\n")
    write(t, "bad_values",
          b"type=file;size=12a;modify=20230229000000; a\n"
          b"type=file;size=99999999999999999999;modify=20241301000000; b\n"
          b"type=file;modify=20161231235960.; c\nnoname\ntype=file; \n")


def http_seeds():
    t = "http_header"

    def seed(options, chunk, lines, sizes, body):
        sizes = (sizes + [0x40] * 16)[:16]
        return bytes([options, chunk, lines]) + bytes(sizes) + body

    response = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                b"Server: peltools-test\r\n\r\nhello world")
    write(t, "response_whole", seed(0, 0, 5, [0xFF] * 5, response))
    write(t, "response_trickle", seed(1, 1, 5, [0xFF, 3, 0xFF, 0, 0xFF, 0, 0], response))
    write(t, "copied_socket", seed(2, 7, 3, [16, 16, 16, 1, 1, 1], response))
    write(t, "long_line", seed(0, 0, 2, [99, 99], b"X-Long: " + b"a" * 1200 + b"\r\n\r\n"))
    write(t, "line_of_300", seed(0, 0, 2, [99, 0xFF], b"X: " + b"b" * 297 + b"\nnext\n"))
    write(t, "no_line_feed", seed(1, 13, 1, [10], b"HTTP/1.0 200 OK without end"))
    write(t, "small_pieces", seed(0, 0, 1, [0xFF, 0, 0, 1, 0, 2], b"HTTP/1.1 204\n" + b"z" * 900))


def session_seeds():
    t = "ftp_session"

    def seed(flags, logon, chunk, groups, fail_write, buffer_byte, control, *data):
        out = bytes([flags, logon, chunk, groups, fail_write, buffer_byte]) + control
        for section in data:
            out += SEP + section
        return out

    logon = b"220 peltools test server ready\r\n331 Password required\r\n230 Logged in\r\n250 CWD ok\r\n"
    service = (b"200 NOOP ok\r\n215 UNIX Type: L8\r\n257 \"/\" is the current directory\r\n"
               b"250 CWD ok\r\n250 CDUP ok\r\n257 \"/new\" created\r\n250 RMD ok\r\n250 DELE ok\r\n"
               b"200 Type set to I\r\n213 1234\r\n213 20240305143000\r\n213 20240305143000.123\r\n"
               b"214-The following commands are recognized:\r\n USER PASS LIST\r\n214 Help OK\r\n"
               b"214 SITE CHMOD\r\n211-FTP server status:\r\n Connected\r\n211 End of status\r\n"
               b"200 SITE ok\r\n502 SMNT not implemented\r\n220 REIN ok\r\n221 Goodbye\r\n")
    write(t, "service_commands", seed(0x04, 0, 0, 1 | 2 | 8 | 16, 0, 0, logon + service))

    listing = (b"-rw-r--r--   1 anna     staff        1200 Mar  3 14:05 report.pdf\r\n"
               b"drwxr-xr-x   2 anna     staff         512 Mar  3  2011 docs\r\n")
    names = b"report.pdf\r\ndocs\r\n"
    pasv = b"227 Entering Passive Mode (127,0,0,1,4,1)\r\n"
    lists = (pasv + b"150 Here comes the listing\r\n226 Transfer complete\r\n"
             b"200 PORT ok\r\n150 Here comes the listing\r\n226 Transfer complete\r\n" +
             pasv + b"150 Names\r\n226 Transfer complete\r\n" +
             pasv + b"150 Names\r\n226 Transfer complete\r\n")
    download = (b"200 Type set to I\r\n213 11\r\n" + pasv +
                b"150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n221 Goodbye\r\n")
    write(t, "lists_and_download", seed(0x04, 0, 0, 32 | 64, 0, 0, logon + lists + download,
                                         listing, listing, names, names, b"hello world"))

    resumed = (b"200 Type set to I\r\n213 18\r\n200 PORT ok\r\n350 Restarting at 7\r\n"
               b"150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n221 Goodbye\r\n")
    write(t, "active_resumed_download", seed(0x08 | 0x10 | 0x80, 0, 5, 64, 0, 3, logon + resumed,
                                              b"hello world"))

    site = (b"220 firewall ready\r\n331 fw password\r\n230 fw ok\r\n331 Password required\r\n"
            b"230 Logged in\r\n250 CWD ok\r\n")
    upload = (b"200 Type set to I\r\n550 No such file\r\n" + pasv +
              b"150 Ok to send data\r\n226 Transfer complete\r\n221 Goodbye\r\n")
    write(t, "site_firewall_upload", seed(0x04 | 0x08, 1, 0, 128, 0, 0, site + upload))
    site_open = (b"220 proxy ready\r\n220 connected to ftp.example.com\r\n331 Password required\r\n"
                 b"230 Logged in\r\n250 CWD ok\r\n221 Goodbye\r\n")
    write(t, "proxy_open", seed(0, 3 | 16, 0, 0, 0, 0, site_open))

    multi = (b"220-Welcome\r\n220-to the server\r\n220 ready\r\n331 Password\r\n332 Account\r\n"
             b"230 Logged in\r\n250-CWD\r\n250 ok\r\n" + service)
    write(t, "multiline_trickle", seed(0x01, 0, 3, 1 | 16, 0, 2, multi))

    write(t, "greeting_refused", seed(0, 0, 0, 0xFF, 0, 0, b"421 Too many users\r\n"))
    short = (b"200 Type set to I\r\n213 100\r\n" + pasv +
             b"150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n221 Goodbye\r\n")
    write(t, "download_short", seed(0x04 | 0x02, 0, 0, 64, 0, 0, logon + short, b"hello world"))
    aborted = (b"200 Type set to I\r\n213 4096\r\n" + pasv +
               b"150 Opening BINARY mode data connection\r\n426 Transfer aborted\r\n"
               b"226 ABOR ok\r\n221 Goodbye\r\n")
    write(t, "download_aborted", seed(0x04 | 0x20, 0, 0, 64, 0, 1, logon + aborted, b"x" * 4096))
    write(t, "write_fails", seed(0x04, 0, 0, 1 | 64, 3, 0, logon + service))
    stranger = (b"200 Type set to I\r\n213 11\r\n200 PORT ok\r\n150 Opening\r\n"
                b"226 Transfer complete\r\n221 Goodbye\r\n")
    write(t, "active_stranger", seed(0x40, 0, 0, 64, 0, 0, logon + stranger, b"hello world"))
    again = (b"200 NOOP ok\r\n215 UNIX Type: L8\r\n257 \"/\"\r\n221 Goodbye\r\n" + logon +
             b"221 Goodbye\r\n")
    write(t, "copied_client_relogin", seed(0x80, 0, 0, 1, 0, 16 | 32 | 64, logon + again))

    epsv = b"229 Entering Extended Passive Mode (|||1025|)\r\n"
    done = b"150 Here it comes\r\n226 Transfer complete\r\n"
    feat = b"211-Features:\r\n EPSV\r\n MLST type*;size*;modify*;perm*;\r\n211 End\r\n"
    mlst = (b"250-Listing /pub/file.txt\r\n type=file;size=11;modify=20240305143000; "
            b"/pub/file.txt\r\n250 End\r\n")
    mlsd = (b"type=cdir;perm=el; /pub\r\ntype=file;size=1200;modify=20240303140500;perm=r; "
            b"report.pdf\r\nType=Dir;Perm=E; my docs;2011\r\n")
    extended = (epsv + done + b"200 PORT ok\r\n" + done + epsv + done + b"500 EPSV?\r\n" + pasv +
                done + feat + pasv + done + mlst + b"200 PORT ok\r\n" + done + b"221 Goodbye\r\n")
    write(t, "extended_listings", seed(0x04, 0, 0, 32, 0, 128, logon + extended,
                                        listing, listing, names, names, mlsd, mlsd))


if __name__ == "__main__":
    utf8_seeds()
    filename_seeds()
    units_seeds()
    listing_seeds()
    pasv_seeds()
    epsv_seeds()
    mlsd_seeds()
    http_seeds()
    session_seeds()
