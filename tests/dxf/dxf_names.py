#!/usr/bin/python3
"""Reads a DXF file with ezdxf's recovering reader, the one that decodes the
\\U+XXXX escapes of R12 files, and prints the texts it found, one a line, as
UTF-8: "LAYER\t<name>" for each layer of the table (ezdxf's default layers
included), "<type>\t<layer>" for each entity, with "\t<text>" for a TEXT.
Exit status 2 when the file cannot be read.

A character beyond U+FFFF travels as the two escapes of its UTF-16 pair;
ezdxf gives the two halves, which are joined here as a UTF-16 reader would.
"""
import sys

from ezdxf import recover


def text(s):
    return s.encode("utf-16", "surrogatepass").decode("utf-16")


def main(path):
    try:
        doc, auditor = recover.readfile(path)
    except Exception as error:  # anything ezdxf rejects
        print("unreadable: %s" % error)
        return 2
    sys.stdout.reconfigure(encoding="utf-8")
    for layer in doc.layers:
        print("LAYER\t%s" % text(layer.dxf.name))
    for e in doc.modelspace():
        line = "%s\t%s" % (e.dxftype(), text(e.dxf.layer))
        if e.dxftype() == "TEXT":
            line += "\t" + text(e.dxf.text)
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
