#!/usr/bin/env python3
"""Prints a Windows shortcut's (.lnk) target path, then its icon (FILE,INDEX), one per line.

Reads the Shell Link binary format: the target from LinkInfo's local base path,
the icon from the StringData section.
Usage: lnk_target.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, \
    HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = (1 << bit for bit in range(8))


def c_string(data, offset, wide):
    if wide:
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    return data[offset:data.index(b"\0", offset)].decode("cp1252")


def main(path):
    data = open(path, "rb").read()
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        sys.exit(f"{path}: not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    icon_index, = struct.unpack_from("<i", data, 56)
    pos = header_size
    if flags & HAS_ID_LIST:
        id_list_size, = struct.unpack_from("<H", data, pos)
        pos += 2 + id_list_size
    if not flags & HAS_LINK_INFO:
        sys.exit(f"{path}: no link info, so no target path")
    info = data[pos:]
    info_size, info_header_size, info_flags, _, base_offset, _, suffix_offset = \
        struct.unpack_from("<7I", info, 0)
    if not info_flags & 1:
        sys.exit(f"{path}: the target is not on a local volume")
    # The target is the local base path followed by the common path suffix.
    if info_header_size >= 0x24:
        base_offset, suffix_offset = struct.unpack_from("<2I", info, 28)
        target = c_string(info, base_offset, True) + c_string(info, suffix_offset, True)
    else:
        target = c_string(info, base_offset, False) + c_string(info, suffix_offset, False)
    pos += info_size

    strings = {}
    wide = bool(flags & IS_UNICODE)
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION):
        if flags & flag:
            count, = struct.unpack_from("<H", data, pos)
            size = count * (2 if wide else 1)
            raw = data[pos + 2:pos + 2 + size]
            # Some writers count the terminating NUL.
            strings[flag] = raw.decode("utf-16-le" if wide else "cp1252").rstrip("\0")
            pos += 2 + size
    print(target)
    if flags & HAS_ICON_LOCATION:
        print(f"{strings[HAS_ICON_LOCATION]},{icon_index}")
    else:
        print("")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
