#!/usr/bin/python3
"""Reads an HTML page with Python's parser and prints what it shows.

The text of every element with an id, and the value of every "title"
attribute, one per line: "<id>\t<text>" and "<id>@title\t<value>", with the
characters as UTF-8. The exit status is 0.
"""
import html.parser
import sys


class Texts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.current = None
        self.found = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.current = attrs["id"]
            self.found.append([self.current, ""])
            if "title" in attrs:
                self.found.append([self.current + "@title", attrs["title"]])

    def handle_endtag(self, tag):
        self.current = None

    def handle_data(self, data):
        if self.current is not None:
            for entry in self.found:
                if entry[0] == self.current:
                    entry[1] += data


def main(path):
    parser = Texts()
    with open(path, encoding="utf-8") as page:
        parser.feed(page.read())
    parser.close()
    for name, text in parser.found:
        sys.stdout.write("%s\t%s\n" % (name, text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
