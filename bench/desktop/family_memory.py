#!/usr/bin/env python3
"""Resident memory of a group of processes as if they ran alone, in KiB.

PSS splits every shared page among all the processes that map it, so other programs using the
same libraries (other WebKit processes on the machine) make a group's PSS smaller. This counts
each physical page resident in any of the given processes once (through /proc/PID/pagemap; needs
root to see page frames): the sum of their PSS when nothing else maps those pages.

    family_memory.py PID...
"""
import struct
import sys

PAGE = 4096
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


def resident_ranges(pid):
    """Address ranges with resident pages, from smaps."""
    ranges = []
    current = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                start, end = (int(part, 16) for part in first.split("-"))
                current = (start, end)
            elif first == "Rss:" and current is not None and int(line.split()[1]) > 0:
                ranges.append(current)
    return ranges


def frames(pid):
    found = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in resident_ranges(pid):
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                if entry & PRESENT:
                    found.add(entry & FRAME_MASK)
    return found


def main(pids):
    every = set()
    for pid in pids:
        try:
            every |= frames(pid)
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            continue
    if every == {0}:
        sys.exit("family_memory: page frames are hidden (not root)")
    print(len(every) * PAGE // 1024)


if __name__ == "__main__":
    main(sys.argv[1:])
