#!/usr/bin/env python3
"""Picture server of the demo.

Makes a few sample items (real PNG pictures of chosen sizes, some description
pictures deliberately small so the size filter has something to drop), serves them
on 127.0.0.1 on a port the kernel picks, writes one paste file per item in the form
the entry dialog takes, and then writes the port to READY (a FIFO the demo reads).

usage: demo-server.py PICTURE_DIR PASTE_DIR READY
"""
import functools
import http.server
import os
import struct
import sys
import urllib.parse
import zlib

# title, main pictures, colour pictures with their names, description pictures,
# page address. Sizes are (width, height) in pixels.
ITEMS = [
    {
        "title": "纯棉短袖T恤 男款 夏季",
        "main": [(800, 800), (800, 800), (800, 800)],
        "colours": [("白色", (400, 400)), ("黑色", (400, 400)), ("天蓝色", (400, 400))],
        "desc": [(750, 1000), (120, 80), (750, 600), (60, 60), (750, 900)],
        "page": "https://item.taobao.com/item.htm?id=100001",
    },
    {
        "title": "陶瓷马克杯 350ml",
        "main": [(800, 800), (800, 800)],
        "colours": [("米白", (400, 400)), ("墨绿", (400, 400))],
        "desc": [(750, 750), (150, 150), (750, 500)],
        "page": "https://detail.tmall.com/item.htm?id=100002",
    },
    {
        "title": "儿童绘本 全套10册",
        "main": [(800, 600)],
        "colours": [],
        "desc": [(750, 1200), (750, 180)],
        "page": "https://item.taobao.com/item.htm?id=100003",
    },
]


def png(width, height, seed):
    """A real PNG (8-bit RGB) with a soft gradient, different for every seed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    base = (seed * 67 % 200, seed * 131 % 200, seed * 29 % 200)
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        shade = 55 * y // max(height - 1, 1)
        pixel = bytes((base[0] + shade, base[1] + shade // 2, base[2] + 55 - shade))
        rows += pixel * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def write_pictures(picture_dir):
    """Writes every picture; returns per item the paths of its three lists."""
    seed = 0
    items = []
    for number, item in enumerate(ITEMS, 1):
        lists = {}
        for kind, sizes in (("main", item["main"]),
                            ("colour", [size for _, size in item["colours"]]),
                            ("desc", item["desc"])):
            paths = []
            for index, (width, height) in enumerate(sizes, 1):
                seed += 1
                name = f"item{number}/{kind}-{index}-{width}x{height}.png"
                os.makedirs(os.path.join(picture_dir, f"item{number}"), exist_ok=True)
                with open(os.path.join(picture_dir, name), "wb") as out:
                    out.write(png(width, height, seed))
                paths.append("/" + name)
            lists[kind] = paths
        items.append(lists)
    return items


def write_pastes(paste_dir, port, item_paths):
    """One paste per item: the title line, then main,colour,desc,names,page address."""
    def urls(paths):
        return ";".join(f"http://127.0.0.1:{port}{path}" for path in paths)

    for number, (item, paths) in enumerate(zip(ITEMS, item_paths), 1):
        names = ";".join(urllib.parse.quote(name, safe="") for name, _ in item["colours"])
        page = urllib.parse.quote(item["page"], safe="")
        fields = ",".join((urls(paths["main"]), urls(paths["colour"]), urls(paths["desc"]),
                           names, page))
        with open(os.path.join(paste_dir, f"item{number}.txt"), "w", encoding="utf-8") as out:
            out.write(item["title"] + "\n" + fields + "\n")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as the program asks for

    def log_message(self, format, *args):
        pass


def main():
    picture_dir, paste_dir, ready = sys.argv[1:4]
    item_paths = write_pictures(picture_dir)
    handler = functools.partial(QuietHandler, directory=picture_dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    port = server.server_address[1]
    write_pastes(paste_dir, port, item_paths)
    with open(ready, "w") as out:
        out.write(f"{port}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
