#!/usr/bin/env python3
"""kivrane's progress line on a pseudo-terminal, against its output to a pipe.

Usage: progress_pty_test.py KIVRANE SITE_FOLDER PORT

Serves the area table from SITE_FOLDER on the loopback PORT, searches a
tree of a few thousand files once with standard output on a pipe and once
on a pseudo-terminal 60 columns wide, and checks that:
- the pipe gets one "Searching file N of M" line per file, as always;
- the terminal gets the walk's count and then one line redrawn in place,
  each drawing cut to the width, the last one "Searching file M of M",
  no more than about ten drawings a second, and after the line everything
  else the piped run printed, byte for byte.
"""
import functools
import http.server
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl

COLUMNS = 60
FILES = 3000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class quiet_handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site, port):
    handler = functools.partial(quiet_handler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def make_tree(root):
    # Files of more than 48 bytes, some with a valid SSN, and a few larger
    # ones so that the scan takes long enough to be drawn more than once.
    for i in range(FILES):
        folder = os.path.join(root, "d%02d" % (i % 40))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
            f.write("Record %d of the payroll, kept on file for the audit.\n" % i)
            if i % 500 == 0:
                f.write("SSN 078-05-1120\n")
    digits = ("4111 1111 1111 1111 123-45-6789 9876543210 " * 2000 + "\n") * 80
    for i in range(6):
        with open(os.path.join(root, "big%d.log" % i), "w") as f:
            f.write(digits)


def run(kivrane, tree, out, terminal):
    args = [kivrane, "-p", tree, "-o", out, "-t", "csv", "-a"]
    if not terminal:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.returncode, [(0.0, done.stdout)], done.stderr
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
    # Raw: the terminal passes the bytes as written, without turning LF
    # into CR LF.
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=subprocess.PIPE)
    os.close(slave)
    start = time.monotonic()
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], 120)
        if not ready:
            child.kill()
            fail("no output from the run on the terminal for 120 s")
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append((time.monotonic() - start, data))
    os.close(master)
    err = child.stderr.read()
    return child.wait(timeout=60), chunks, err


def main():
    kivrane, site, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = serve(site, port)
    scratch = tempfile.mkdtemp(prefix="kivrane-pty-")
    try:
        tree = os.path.join(scratch, "tree")
        make_tree(tree)
        # One report folder for both runs, whose closing notice names it.
        out = os.path.join(scratch, "out")
        os.makedirs(out)
        status, piped_chunks, piped_err = run(kivrane, tree, out, False)
        if status != 0:
            fail("the piped run ended with %d: %r" % (status, piped_err))
        status, chunks, err = run(kivrane, tree, out, True)
        if status != 0:
            fail("the terminal run ended with %d: %r" % (status, err))
        if err != piped_err:
            fail("standard error differs: %r against %r" % (err, piped_err))
        check(piped_chunks[0][1], chunks)
    finally:
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    print("PASS")


def check(piped, chunks):
    piped = piped.decode("latin-1")
    walk_line = "Building file list... please wait.\n"
    head_end = piped.find(walk_line)
    if head_end < 0:
        fail("the piped run has no walk line: %r" % piped[:400])
    head = piped[:head_end]
    lines = piped[head_end:].split("\n")
    total = FILES + 6
    expected = ["Searching file %d of %d" % (n, total) for n in range(1, total + 1)]
    if lines[1:1 + total] != expected:
        fail("the piped run has not one line per file")
    rest = "\n".join(lines[1 + total:])

    shown = "".join(data.decode("latin-1") for _, data in chunks)
    if not shown.startswith(head):
        fail("the terminal run does not begin as the piped one: %r" % shown[:400])
    shown = shown[len(head):]
    walk_end = shown.find("\n")
    scan_end = shown.find("\n", walk_end + 1)
    if walk_end < 0 or scan_end < 0:
        fail("the terminal did not get two ended lines: %r" % shown[:400])
    walk = shown[:walk_end].split("\r")[1:]
    scan = shown[walk_end + 1:scan_end].split("\r")[1:]
    if not walk or not all(d.startswith("Building file list... please wait.") for d in walk):
        fail("the walk's line is not drawn in place: %r" % walk)
    if not re.match(r"Building file list\.\.\. please wait\. %d files listed" % total,
                    walk[-1]):
        fail("the walk's last drawing is not its whole count: %r" % walk[-1])
    if len(scan) < 2:
        fail("the search line is drawn %d times, not redrawn" % len(scan))
    for d in walk + scan:
        if len(d) > COLUMNS - 1:
            fail("a drawing of %d columns on a terminal of %d: %r" % (len(d), COLUMNS, d))
    if not all(d.startswith("Searching file ") for d in scan):
        fail("a drawing of the search line is not its count: %r" % scan)
    if not scan[-1].startswith("Searching file %d of %d  100.0%%" % (total, total)):
        fail("the line kept is not the last count: %r" % scan[-1])
    if shown[scan_end + 1:] != rest:
        fail("what follows the line differs from the piped run: %r against %r"
             % (shown[scan_end + 1:], rest))

    # Drawings per second, over the times their bytes arrived.
    times = []
    for at, data in chunks:
        times.extend([at] * data.count(b"\r"))
    elapsed = times[-1] - times[0] if len(times) > 1 else 0
    # The first drawing of each stage and the last one of each come on
    # top of ten a second.
    allowed = 10 * elapsed + 6
    if len(times) > allowed:
        fail("%d drawings in %.2f s" % (len(times), elapsed))
    print("%d drawings of the walk, %d of the search, in %.2f s" % (len(walk), len(scan), elapsed))


if __name__ == "__main__":
    main()
