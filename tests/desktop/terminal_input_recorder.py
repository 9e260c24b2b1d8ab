#!/usr/bin/python3
"""Runs inside a terminal: puts the terminal in raw mode and appends every byte it receives to the
file given (after a "ready" line), as a program reading the terminal would see them."""
import os
import sys
import termios
import tty

out = open(sys.argv[1], "ab", buffering=0)
tty.setraw(sys.stdin.fileno(), termios.TCSANOW)
out.write(b"ready\n")
while True:
    data = os.read(sys.stdin.fileno(), 4096)
    if not data:
        break
    out.write(data)
