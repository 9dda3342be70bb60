#!/usr/bin/env python3
"""Draws the toolbar button strip and the program icon as 16-colour XPM files.

Run from anywhere: writes toolbar.xpm and the program icon in every size of the desktop's icon
theme, as iconSIZE.xpm (the window's) and icons/SIZE.png (the theme's), next to this script.
The pictures are plain pixel art so they stay legible at their native size.
"""
import math
import pathlib
import struct
import zlib

# The classic 16-colour palette; '.' is transparent, so the toolbar takes the style's button face.
PALETTE = {
    '.': 'None',
    'k': '#000000', 'm': '#800000', 'g': '#008000', 'o': '#808000',
    'n': '#000080', 'p': '#800080', 't': '#008080', 's': '#C0C0C0',
    'G': '#808080', 'r': '#FF0000', 'l': '#00FF00', 'y': '#FFFF00',
    'b': '#0000FF', 'f': '#FF00FF', 'a': '#00FFFF', 'w': '#FFFFFF',
}
BUTTON_W, BUTTON_H = 16, 15


class Canvas:
    def __init__(self, width, height, rows=None):
        self.width, self.height = width, height
        self.px = [['.'] * width for _ in range(height)]
        if rows is not None:
            assert len(rows) == height, f'{len(rows)} rows, want {height}'
            for y, row in enumerate(rows):
                assert len(row) == width, f'row {y} {row!r} has {len(row)} columns, want {width}'
                for x, c in enumerate(row):
                    assert c in PALETTE, f'unknown colour {c!r}'
                    self.px[y][x] = c

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def blit(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.px[oy + y][ox + x] = other.px[y][x]


def art(*rows):
    return Canvas(BUTTON_W, BUTTON_H, list(rows))


OPEN = art(
    "................",
    "................",
    "................",
    ".kkkk...........",
    "kooook..........",
    "koooookkkkkkk...",
    "kooooooooooook..",
    "koookkkkkkkkkkkk",
    "kookyyyyyyyyyyk.",
    "kokyyyyyyyyyyk..",
    "kkyyyyyyyyyyk...",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
    "................")

SAVE = art(
    "................",
    "kkkkkkkkkkkkkkk.",
    "knkwwwwwwwwwknk.",
    "knkwwwwwwwwwknk.",
    "knkwkkkkkkkwknk.",
    "knkwwwwwwwwwknk.",
    "knkwkkkkkkkwknk.",
    "knkwwwwwwwwwknk.",
    "knnkkkkkkkkknnk.",
    "knnnnnnnnnnnnnk.",
    "knnssssssssnnnk.",
    "knnsskkssssnnnk.",
    "knnsskkssssnnnk.",
    "kkkkkkkkkkkkkkk.",
    "................")

CUT = art(
    "................",
    "...k.......k....",
    "...k.......k....",
    "...kk.....kk....",
    "....k.....k.....",
    "....kk...kk.....",
    ".....k...k......",
    ".....kk.kk......",
    "......kGk.......",
    "....nnn.nnn.....",
    "...n..n.n..n....",
    "..n...n.n...n...",
    "..n...n.n...n...",
    "...nnn...nnn....",
    "................")

COPY = art(
    "kkkkkkk.........",
    "kwwwwwkk........",
    "kwnnnwkwk.......",
    "kwwwwwkkkk......",
    "kwnnnnwwwk......",
    "kwwwwkkkkkkk....",
    "kwnnnkwwwwwkk...",
    "kwwwwkwnnnwkwk..",
    "kwnnnkwwwwwkkkk.",
    "kwwwwkwnnnnwwwk.",
    "kkkkkkwwwwwwwwk.",
    ".....kwnnnnnnwk.",
    ".....kwwwwwwwwk.",
    ".....kwnnnnnnwk.",
    ".....kkkkkkkkkk.")

PASTE = art(
    "....kkkkk.......",
    "mmmkssssskmmm...",
    "mookkkkkkkoom...",
    "mooooooooooom...",
    "mooooooooooom...",
    "moooookkkkkkkkkk",
    "moooookwwwwwwwwk",
    "moooookwnnnnnnwk",
    "moooookwwwwwwwwk",
    "moooookwnnnnnnwk",
    "moooookwwwwwwwwk",
    "moooookwnnnnnnwk",
    "moooookwwwwwwwwk",
    "mmmmmmkwwwwwwwwk",
    "......kkkkkkkkkk")

PLAY = art(
    "................",
    "....k...........",
    "....kk..........",
    "....kgk.........",
    "....kggk........",
    "....kgggk.......",
    "....kggggk......",
    "....kgggggk.....",
    "....kggggk......",
    "....kgggk.......",
    "....kggk........",
    "....kgk.........",
    "....kk..........",
    "....k...........",
    "................")

ABOUT = art(
    "................",
    ".....nnnnnn.....",
    "....nnnnnnnn....",
    "...nnn....nnn...",
    "...nnn....nnn...",
    "..........nnn...",
    ".........nnn....",
    "........nnn.....",
    ".......nnn......",
    ".......nnn......",
    ".......nnn......",
    "................",
    ".......nnn......",
    ".......nnn......",
    "................")


def data_bar(kept_from, kept_to):
    """The audio data as a framed bar; columns outside kept_from..kept_to are greyed out."""
    c = Canvas(BUTTON_W, BUTTON_H)
    c.frame(1, 5, 14, 9, 'k')
    for x in range(2, 14):
        c.fill(x, 6, x, 8, 'b' if kept_from <= x <= kept_to else 'w')
    return c


def strike(c, x0, x1):
    c.line(x0, 3, x1, 11, 'r')
    c.line(x1, 3, x0, 11, 'r')


def marker(c, x):
    c.line(x, 2, x, 12, 'k')


def remove_before():
    c = data_bar(8, 13)
    strike(c, 2, 6)
    marker(c, 7)
    return c


def remove_after():
    c = data_bar(2, 7)
    strike(c, 9, 13)
    marker(c, 8)
    return c


def extract():
    c = data_bar(5, 10)
    for x, serif in ((4, 5), (11, 10)):
        c.line(x, 2, x, 12, 'k')
        c.set(serif, 2, 'k')
        c.set(serif, 12, 'k')
    return c


def import_file():
    c = Canvas(BUTTON_W, BUTTON_H)
    c.frame(1, 9, 14, 13, 'k')
    c.fill(2, 10, 13, 12, 'b')
    c.fill(7, 0, 8, 5, 'g')           # shaft
    for i, y in enumerate(range(4, 10)):  # head, narrowing into the bar
        c.fill(7 - (5 - i), y, 8 + (5 - i), y, 'g')
    c.fill(6, 10, 9, 12, 'w')         # the gap the new data goes into
    c.fill(7, 10, 8, 11, 'g')
    return c


# Slot order of the toolbar, separators left out.
BUTTONS = [OPEN, SAVE, CUT, COPY, PASTE, PLAY, remove_before(), remove_after(), extract(),
           import_file(), ABOUT]


def icon(size):
    """A timeline with a waveform and a red cut mark: the program's picture.

    Drawn anew at each size, strokes a whole number of pixels wide (w), so every size stays crisp;
    at 16 and 32 pixels w is 1."""
    c = Canvas(size, size)
    s = size / 32
    w = max(1, round(s))
    edge = max(1, w // 2)  # the frame's thickness
    top, bottom = round(4 * s), size - 1 - round(4 * s)
    c.fill(0, top, size - 1, bottom, 'w')
    for i in range(edge):
        c.frame(i, top + i, size - 1 - i, bottom - i, 'k')
    mid = (top + bottom) // 2
    cut = round(20 * s)
    for x in range(2 * w, size - 2 * w, 2 * w):
        amp = abs(math.sin(x * 0.9 / s) * 0.6 + math.sin(x * 0.37 / s) * 0.4)
        half = max(1, round(amp * (mid - top - edge - w)))
        c.fill(x, mid - half, x + w - 1, mid + half, 'b' if x < cut else 'n')
    line = max(1, w // 2)
    c.fill(edge, mid - (line - 1) // 2, size - 1 - edge, mid + line // 2, 'a')
    mark = range(cut, cut + 1) if size <= 16 else range(cut - 3 * w // 2, cut - 3 * w // 2 + 3 * w)
    c.fill(mark[0], 0, mark[-1], size - 1, 'r')
    for i in range(round(3 * s) + 1):  # arrow heads of the cut mark
        c.fill(mark[0] - i, i, mark[-1] + i, i, 'r')
        c.fill(mark[0] - i, size - 1 - i, mark[-1] + i, size - 1 - i, 'r')
    for i in range(edge):
        c.fill(mark[0], top + i, mark[-1], top + i, 'm')
        c.fill(mark[0], bottom - i, mark[-1], bottom - i, 'm')
    return c


# The sizes of the desktop's icon theme (hicolor) the program's icon is drawn in.
THEME_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def write_xpm(path, name, canvas):
    used = sorted({c for row in canvas.px for c in row}, key=list(PALETTE).index)
    assert len(used) <= 16, f'{name}: {len(used)} colours'
    lines = [f'"{canvas.width} {canvas.height} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{"".join(row)}",' for row in canvas.px]
    lines[-1] = lines[-1].rstrip(',')
    path.write_text('/* XPM */\nstatic const char* ' + name + '[] = {\n' + '\n'.join(lines) + '\n};\n')


def write_png(path, canvas):
    """An 8-bit RGBA PNG, fully transparent where the picture is; the same bytes on every run."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    raw = bytearray()
    for row in canvas.px:
        raw.append(0)  # no filter
        for c in row:
            colour = PALETTE[c]
            raw += bytes(4) if colour == 'None' else bytes.fromhex(colour[1:]) + b'\xff'
    header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 6, 0, 0, 0)
    path.write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                     + chunk(b'IEND', b''))


def main():
    here = pathlib.Path(__file__).resolve().parent
    strip = Canvas(BUTTON_W * len(BUTTONS), BUTTON_H)
    for i, b in enumerate(BUTTONS):
        strip.blit(b, i * BUTTON_W, 0)
    write_xpm(here / 'toolbar.xpm', 'toolbar', strip)
    (here / 'icons').mkdir(exist_ok=True)
    for size in THEME_ICON_SIZES:  # the window's (compiled in) and the icon theme's, the same pixels
        write_xpm(here / f'icon{size}.xpm', f'icon{size}', icon(size))
        write_png(here / 'icons' / f'{size}.png', icon(size))


if __name__ == '__main__':
    main()
