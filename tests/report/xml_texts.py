#!/usr/bin/python3
"""Reads an XML file with Python's parser (expat) and prints its texts.

One line per attribute, "@<element>/<name>", and per element text,
"<element>", each followed by a tab and the code points of the value as
upper-case hexadecimal numbers separated by spaces. The exit status is 0 on
success, 2 when the parser refuses the file (its message is printed).
"""
import sys
import xml.etree.ElementTree as ElementTree


def codes(text):
    return " ".join("%X" % ord(c) for c in text)


def main(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        print("refused: %s" % error)
        return 2
    for element in root.iter():
        for name, value in sorted(element.attrib.items()):
            print("@%s/%s\t%s" % (element.tag, name, codes(value)))
        if element.text and element.text.strip():
            print("%s\t%s" % (element.tag, codes(element.text)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
