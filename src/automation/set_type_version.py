#!/usr/bin/env python3
"""Sets the version of one type in a compiled type library file.

widl takes no version attribute on a dispinterface, so the events interface
leaves it at 0.0; the build writes the version the contract gives it.

usage: set_type_version.py LIBRARY.tlb TYPE_INDEX MAJOR.MINOR
"""
import struct
import sys

HEADER_SIZE = 0x54
HELP_DLL_FLAG = 0x100  # the header then holds one more word
TYPE_KIND_MASK = 0xF
VERSION_AT = 0x38  # in a type's entry: the major version, then the minor


def main(path, index, version):
    major, minor = (int(part) for part in version.split("."))
    data = bytearray(open(path, "rb").read())
    magic, = struct.unpack_from("<4s", data, 0)
    if magic != b"MSFT":
        sys.exit(f"{path}: not a type library file")
    var_flags, = struct.unpack_from("<I", data, 0x14)
    type_count, = struct.unpack_from("<i", data, 0x20)
    if not 0 <= index < type_count:
        sys.exit(f"{path}: no type {index}")
    offsets_at = HEADER_SIZE + (4 if var_flags & HELP_DLL_FLAG else 0)
    segments_at = offsets_at + 4 * type_count
    types_segment, = struct.unpack_from("<i", data, segments_at)
    entry, = struct.unpack_from("<i", data, offsets_at + 4 * index)
    entry_at = types_segment + entry
    kind, = struct.unpack_from("<I", data, entry_at)
    if kind & TYPE_KIND_MASK != 4:  # TKIND_DISPATCH
        sys.exit(f"{path}: type {index} is not a dispinterface")
    struct.pack_into("<HH", data, entry_at + VERSION_AT, major, minor)
    open(path, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
