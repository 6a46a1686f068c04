#!/usr/bin/env python3
"""Generates a file area for the benchmark.

make_area.py tree DIR DIRS FILES   DIRS directories (a tree two levels deep) holding FILES files
make_area.py wide DIR DIRS FILES   DIRS directories right below DIR holding FILES files (a BIN
                                   run registers the first level only)
make_area.py flat DIR FILES        one directory holding FILES files
make_area.py diz DIR FILES         one directory holding FILES ZIP files, each with a FILE_ID.DIZ
make_area.py mixed DIR FILES [--per-dir MIN-MAX] [--seed N]
                                   FILES files in directories of MIN to MAX files each (default
                                   100-3000, drawn from the seed), three levels deep at most
In tree, wide and flat, half of the files are text files (each with a description line, some
with a line that a remove pattern cuts), half are archives without a description. In mixed, a
third are such text files (a sixth of them with the line to cut), a third real ZIP files (one in
eight carrying a FILE_ID.DIZ, the others no description at all), a third program and picture
files without a description; files and directories have 8.3 names and long ones in turn.
"""
import argparse
import os
import random
import sys
import zipfile


def write_files(directory, count, start, rng):
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        n = start + i
        if n % 2 == 0:
            name = "T%07d.TXT" % n
            # Every text file holds a description line, at the top or a few lines down, so
            # that after the first run every file is described and none is opened again.
            lines = []
            if n % 6 == 0:
                lines.append("Call our BBS today")
            text = ["line %d of the text" % k for k in range(rng.randint(3, 20))]
            at = 0 if n % 4 == 0 else min(len(text), 1 + n % 7)
            text.insert(at, "Description: text file number %d" % n)
            lines += text
            data = ("\r\n".join(lines) + "\r\n").encode()
        else:
            name = "A%07d.ZIP" % n
            data = os.urandom(rng.randint(100, 3000))
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def write_diz_archives(directory, count, rng):
    """Real ZIP files: a program entry and a FILE_ID.DIZ, before or after it."""
    os.makedirs(directory, exist_ok=True)
    stamp = (1995, 3, 15, 14, 30, 0)
    for n in range(count):
        diz = ("\r\n".join(["Archive %d: a description from its FILE_ID.DIZ" % n,
                             "  version 1.%d" % (n % 10), "  (c) 1995 the authors"]) +
               "\r\n").encode()
        program = rng.randbytes(rng.randint(100, 3000))
        members = [("PROGRAM.EXE", program), ("FILE_ID.DIZ", diz)]
        if n % 2:
            members.reverse()
        with zipfile.ZipFile(os.path.join(directory, "Z%07d.ZIP" % n), "w",
                             zipfile.ZIP_DEFLATED) as z:
            for name, data in members:
                z.writestr(zipfile.ZipInfo(name, stamp), data, zipfile.ZIP_DEFLATED)


# The mixed tree: names in turn 8.3 and long (lower and mixed case, blanks), kinds in turn.
LONG_WORDS = ["Quarterly", "report", "of", "the", "Great", "Game", "Collection", "sysop",
              "utilities", "Night", "Owl", "shareware", "disk", "Pictures", "from", "Holiday"]
OTHER_KINDS = ["EXE", "COM", "GIF", "JPG", "OBJ", "TPU"]


def long_name(rng, n, extension):
    words = " ".join(rng.choice(LONG_WORDS) for _ in range(rng.randint(2, 6)))
    if n % 4 == 1:
        words = words.lower()
    return "%s %07d.%s" % (words, n, extension.lower() if n % 3 else extension)


def zip_pool(rng, count):
    """Small real ZIP files: one in eight with a FILE_ID.DIZ beside its program."""
    import io
    stamp = (1995, 3, 15, 14, 30, 0)
    pool = []
    for k in range(count):
        members = [("PROGRAM.EXE", rng.randbytes(rng.randint(100, 1200))),
                   ("README.TXT", b"Read me first.\r\n")]
        if k % 8 == 0:
            members.append(("FILE_ID.DIZ", ("Archive %d of the pool, described by its "
                                            "FILE_ID.DIZ\r\n" % k).encode()))
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in members:
                z.writestr(zipfile.ZipInfo(name, stamp), data, zipfile.ZIP_DEFLATED)
        pool.append(out.getvalue())
    return pool


def write_mixed_files(directory, count, start, rng, zips):
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        n = start + i
        kind = n % 3
        if kind == 0:
            extension = "TXT"
            text = ["line %d of the text" % k for k in range(rng.randint(3, 20))]
            text.insert(rng.randint(0, 3), "Description: text file number %d" % n)
            if n % 18 == 0:
                text.insert(0, "Call our BBS today")
            data = ("\r\n".join(text) + "\r\n").encode()
        elif kind == 1:
            extension = "ZIP"
            data = zips[(n // 3) % len(zips)]
        else:
            extension = OTHER_KINDS[(n // 3) % len(OTHER_KINDS)]
            data = rng.randbytes(rng.randint(100, 3000))
        if n % 2:
            name = long_name(rng, n, extension)
        else:
            name = "%s%07d.%s" % ("TAO"[kind], n, extension)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def write_mixed(root, files, low, high, rng):
    """Directories of low to high files each; each new one below one of the last 40 made of
    fewer than three levels (the area itself is the first)."""
    zips = zip_pool(rng, 64)
    parents = [(root, 0)]
    made = 0
    k = 0
    while made < files:
        count = rng.randint(low, high)
        if files - made - count < low:
            count = files - made
        if made:
            parent, depth = rng.choice(parents[-40:])
            k += 1
            name = ("D%05d" % k) if k % 2 else ("%s %05d" % (rng.choice(LONG_WORDS), k))
            path = os.path.join(parent, name)
            if depth + 1 < 3:
                parents.append((path, depth + 1))
        else:
            path = root
        write_mixed_files(path, count, made, rng, zips)
        made += count


def main():
    parser = argparse.ArgumentParser(description="Generates a file area for the benchmark.")
    parser.add_argument("kind", choices=["tree", "wide", "flat", "diz", "mixed"])
    parser.add_argument("root")
    parser.add_argument("numbers", type=int, nargs="+")
    parser.add_argument("--per-dir", default="100-3000",
                        help="mixed: files per directory, MIN-MAX (default 100-3000)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    kind, root, numbers = args.kind, args.root, args.numbers
    wanted = 2 if kind in ("tree", "wide") else 1
    if len(numbers) != wanted:
        parser.error("%s takes %d number(s)" % (kind, wanted))
    if kind == "mixed":
        low, _, high = args.per_dir.partition("-")
        if not (low.isdigit() and high.isdigit() and 0 < int(low) <= int(high)):
            parser.error("--per-dir wants MIN-MAX, as 100-3000")
        write_mixed(root, numbers[0], int(low), int(high), rng)
        return
    if kind == "diz":
        write_diz_archives(root, numbers[0], rng)
        return
    if kind == "flat":
        write_files(root, numbers[0], 0, rng)
        return
    dirs, files = numbers
    per_dir = files // dirs
    if kind == "wide":
        for d in range(dirs):
            write_files(os.path.join(root, "D%03d" % d), per_dir, d * per_dir, rng)
        return
    top = max(1, int(dirs ** 0.5))
    made = 0
    n = 0
    os.makedirs(root, exist_ok=True)
    for a in range(top):
        if made >= dirs:
            break
        first = os.path.join(root, "D%03d" % a)
        write_files(first, per_dir, n, rng)
        n += per_dir
        made += 1
        for b in range(top - 1):
            if made >= dirs:
                break
            write_files(os.path.join(first, "S%03d" % b), per_dir, n, rng)
            n += per_dir
            made += 1


if __name__ == "__main__":
    main()
