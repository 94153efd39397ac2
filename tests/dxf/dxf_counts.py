#!/usr/bin/python3
"""Reads a DXF file with ezdxf's strict reader and prints what it found.

One line per entity type and layer: "<type>\t<layer>\t<count>", sorted. The
vertices of the polylines are counted as type VERTEX of the polyline's layer.
The exit status is 0 on success, 2 when ezdxf rejects the file.
"""
import collections
import sys

import ezdxf


def main(path):
    try:
        doc = ezdxf.readfile(path)
    except (IOError, ezdxf.DXFStructureError) as error:
        print("unreadable: %s" % error)
        return 2
    counts = collections.Counter()
    for entity in doc.modelspace():
        kind = entity.dxftype()
        layer = entity.dxf.layer
        counts[(kind, layer)] += 1
        if kind == "POLYLINE":
            counts[("VERTEX", layer)] += len(entity.vertices)
    for (kind, layer), n in sorted(counts.items()):
        print("%s\t%s\t%d" % (kind, layer, n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
