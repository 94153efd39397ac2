#!/usr/bin/python3
"""Decodes an image file with Pillow and hands its pixels over.

Prints one line, "<format> <mode> <width> <height> <transparent>", where
mode is Pillow's ("RGB" true colour, "P" palette) and transparent is the
RRGGBB hex of the transparent colour or "-" for none, and writes the pixels
as RGB bytes, row by row from the top, to the second argument. The exit
status is 0 on success, 2 when Pillow cannot read the file.
"""
import sys

from PIL import Image


def transparent_rgb(image):
    key = image.info.get("transparency")
    if key is None:
        return "-"
    if image.mode == "RGB":
        red, green, blue = key
    elif image.mode == "P" and isinstance(key, int):
        palette = image.getpalette()
        red, green, blue = palette[3 * key : 3 * key + 3]
    else:
        return "?"
    return "%02X%02X%02X" % (red, green, blue)


def main(path, raw):
    try:
        image = Image.open(path)
        image.load()
    except (IOError, SyntaxError) as error:
        print("unreadable: %s" % error)
        return 2
    print(
        "%s %s %d %d %s"
        % (image.format, image.mode, image.width, image.height, transparent_rgb(image))
    )
    with open(raw, "wb") as out:
        out.write(image.convert("RGB").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
