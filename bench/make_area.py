#!/usr/bin/env python3
"""Generates a file area for the benchmark.

make_area.py tree DIR DIRS FILES   DIRS directories (a tree two levels deep) holding FILES files
make_area.py wide DIR DIRS FILES   DIRS directories right below DIR holding FILES files (a BIN
                                   run registers the first level only)
make_area.py flat DIR FILES        one directory holding FILES files
make_area.py diz DIR FILES         one directory holding FILES ZIP files, each with a FILE_ID.DIZ
make_area.py mixed DIR DIRS FILES  as tree, but a third described text files, a third real ZIP
                                   files without a description file, a third other files (random
                                   bytes, named .EXE or .DAT)
In the first three, half of the files are text files (each with a description line, some with a
line that a remove pattern cuts), half are archives without a description.
"""
import os
import random
import sys
import zipfile


def write_mixed(directory, count, start, rng):
    os.makedirs(directory, exist_ok=True)
    stamp = (1995, 3, 15, 14, 30, 0)
    for i in range(count):
        n = start + i
        if n % 3 == 0:
            name = "T%07d.TXT" % n
            text = ["line %d of the text" % k for k in range(rng.randint(3, 20))]
            text.insert(min(len(text), n % 5), "Description: text file number %d" % n)
            data = ("\r\n".join(text) + "\r\n").encode()
        elif n % 3 == 1:
            path = os.path.join(directory, "Z%07d.ZIP" % n)
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr(zipfile.ZipInfo("PROGRAM.EXE", stamp), rng.randbytes(rng.randint(100, 3000)),
                           zipfile.ZIP_DEFLATED)
            continue
        else:
            name = ("P%07d.EXE" if n % 2 else "D%07d.DAT") % n
            data = b"\0" + rng.randbytes(rng.randint(100, 3000))
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def write_files(directory, count, start, rng):
    if MIXED:
        write_mixed(directory, count, start, rng)
        return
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


MIXED = False


def main():
    global MIXED
    rng = random.Random(7)
    kind, root = sys.argv[1], sys.argv[2]
    if kind == "mixed":
        MIXED = True
        kind = "tree"
    if kind == "diz":
        write_diz_archives(root, int(sys.argv[3]), rng)
        return
    if kind == "flat":
        write_files(root, int(sys.argv[3]), 0, rng)
        return
    dirs, files = int(sys.argv[3]), int(sys.argv[4])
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
