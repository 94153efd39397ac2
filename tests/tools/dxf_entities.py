#!/usr/bin/python3
"""Reads a DXF file with ezdxf's recovering reader, which decodes the \\U+XXXX
escapes of R12 files as CAD programs do, and prints what it found.

One line per layer of the table: "LAYER\t<name>\t<colour>"; then one line per
entity: "<type>\t<layer>\t<x> <y> <z>" (for TEXT also "\t<height>\t<text>"),
and for each polyline one "VERTEX" line per vertex. Exit status 2 when the
file cannot be read.
"""
import sys

from ezdxf import recover


def text(s):
    # Characters beyond the 16-bit range travel as a pair of escapes, one
    # for each half of their UTF-16 surrogate pair: joined here.
    return s.encode("utf-16", "surrogatepass").decode("utf-16")


def xyz(p):
    return "%g %g %g" % (p[0], p[1], p[2])


def main(path):
    try:
        doc, auditor = recover.readfile(path)
    except Exception as error:  # anything ezdxf rejects
        print("unreadable: %s" % error)
        return 2
    sys.stdout.reconfigure(encoding="utf-8")
    for layer in doc.layers:
        print("LAYER\t%s\t%d" % (text(layer.dxf.name), layer.dxf.color))
    for e in doc.modelspace():
        kind = e.dxftype()
        if kind == "POINT":
            print("POINT\t%s\t%s" % (e.dxf.layer, xyz(e.dxf.location)))
        elif kind == "TEXT":
            print("TEXT\t%s\t%s\t%g\t%s" % (e.dxf.layer, xyz(e.dxf.insert), e.dxf.height,
                                           text(e.dxf.text)))
        elif kind == "POLYLINE":
            print("POLYLINE\t%s" % e.dxf.layer)
            for v in e.vertices:
                print("VERTEX\t%s\t%s" % (v.dxf.layer, xyz(v.dxf.location)))
        else:
            print("%s\t%s" % (kind, e.dxf.layer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
