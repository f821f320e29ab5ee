#!/usr/bin/env python3
"""Draws the control's toolbox images and its icon as XPM files.

A small wand (a reading pen with a red tip) over a bar code. Run from this
folder; it rewrites the .xpm files beside it.
"""

VGA = {
    "k": "#000000", "m": "#800000", "g": "#008000", "o": "#808000",
    "n": "#000080", "p": "#800080", "t": "#008080", "s": "#C0C0C0",
    "d": "#808080", "r": "#FF0000", "l": "#00FF00", "y": "#FFFF00",
    "b": "#0000FF", "f": "#FF00FF", "a": "#00FFFF", "w": "#FFFFFF",
}
MONO = {"k": "#000000", "w": "#FFFFFF"}


class Canvas:
    def __init__(self, width, height, fill):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def xpm(self, name, palette):
        used = [k for k in palette if any(k in row for row in self.px)]
        keys = list(palette) if len(palette) <= 16 else used
        extra = [" "] if any(" " in row for row in self.px) else []
        lines = ["/* XPM */", "static const char *%s[] = {" % name,
                 '"%d %d %d 1",' % (self.w, self.h, len(keys) + len(extra))]
        lines += ['"%s c %s",' % (k, palette[k]) for k in keys]
        lines += ['"  c None",' for _ in extra]
        rows = ['"%s"' % "".join(row) for row in self.px]
        lines += [r + "," for r in rows[:-1]] + [rows[-1], "};", ""]
        return "\n".join(lines)


# Bar widths of the code, left to right: bar, gap, bar, gap, ...
BARS = [1, 1, 2, 1, 1, 2, 3, 1, 1, 1, 2, 2, 1, 1, 3, 1, 1, 2, 1]


def barcode(c, x0, y0, height, ink, width_limit):
    x, bar = x0, True
    for wdt in BARS:
        if x + wdt > x0 + width_limit:
            break
        if bar:
            c.rect(x, y0, x + wdt - 1, y0 + height - 1, ink)
        x += wdt
        bar = not bar


def wand(c, x_tip, y_tip, length, body, edge, tip, beam, beam_to):
    # The pen lies from the upper right down to its tip, three pixels thick.
    for i in range(length):
        x, y = x_tip + i, y_tip - i
        c.set(x, y - 1, edge)
        c.set(x, y, body)
        c.set(x + 1, y, body)
        c.set(x + 1, y + 1, edge)
    c.set(x_tip, y_tip, tip)
    c.set(x_tip - 1, y_tip + 1, tip)
    if beam:
        c.line(x_tip - 1, y_tip + 2, beam_to[0], beam_to[1], beam)


def icon():
    c = Canvas(32, 32, " ")
    c.rect(2, 17, 29, 30, "w")          # the label the code is printed on
    c.rect(2, 30, 29, 30, "d")
    c.rect(29, 17, 29, 30, "d")
    barcode(c, 4, 19, 10, "k", 24)
    wand(c, 12, 15, 17, "n", "k", "r", "r", (6, 24))
    c.line(29, 1, 31, 3, "d")            # the cable leaving the pen
    return c


def toolbox(pressed):
    c = Canvas(28, 28, "s")
    hi, lo = ("d", "w") if pressed else ("w", "d")
    c.rect(0, 0, 27, 0, hi)
    c.rect(0, 0, 0, 27, hi)
    c.rect(0, 27, 27, 27, "k")
    c.rect(27, 0, 27, 27, "k")
    c.rect(1, 26, 26, 26, lo)
    c.rect(26, 1, 26, 26, lo)
    o = 1 if pressed else 0
    c.rect(4 + o, 15 + o, 22 + o, 23 + o, "w")
    barcode(c, 5 + o, 16 + o, 7, "k", 17)
    wand(c, 10 + o, 13 + o, 12, "n", "k", "r", "r", (6 + o, 19 + o))
    return c


def mono(height):
    c = Canvas(28, height, "w")
    top = height - 11
    c.rect(3, top, 24, top + 8, "w")
    barcode(c, 4, top + 1, 7, "k", 20)
    wand(c, 10, top - 2, min(12, top - 1), "k", "k", "k", None, None)
    c.rect(0, 0, 27, 0, "k")
    c.rect(0, height - 1, 27, height - 1, "k")
    c.rect(0, 0, 0, height - 1, "k")
    c.rect(27, 0, 27, height - 1, "k")
    return c


if __name__ == "__main__":
    files = {
        "Main.xpm": icon().xpm("main_icon", VGA),
        "Toolbox8000.xpm": toolbox(False).xpm("toolbox_8000", VGA),
        "Toolbox8001.xpm": toolbox(True).xpm("toolbox_8001", VGA),
        "Toolbox8003.xpm": mono(28).xpm("toolbox_8003", MONO),
        "Toolbox8006.xpm": mono(22).xpm("toolbox_8006", MONO),
    }
    for name, text in files.items():
        with open(name, "w") as f:
            f.write(text)
