#!/usr/bin/env python3
"""The resources in the Windows build's shipped programs, read from the images themselves: the
PE file's resource directory, walked with a bounds-checked reader. Every shipped program carries a
version resource (product name and version, file version, description, copyright, its file name);
updater.exe also its icon (16, 24, 32, 48 and 256 pixels, 32-bit, the largest as PNG) as icon
group 1, and its application manifest.

    test_program_resources.py --shipped BUILD/shipped [unittest arguments]

Closes with a GoogleTest summary line, as the Wine runners do.
"""
import argparse
import glob
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenarios  # noqa: E402

VERSION = "1.0.0.5"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Reader:
    """Little-endian reads at offsets; a read out of bounds sets `failed` for good and gives 0."""

    def __init__(self, data):
        self.data = data
        self.failed = False

    def unpack(self, fmt, offset):
        size = struct.calcsize("<" + fmt)
        if self.failed or offset < 0 or offset + size > len(self.data):
            self.failed = True
            return (0,) * len(struct.unpack("<" + fmt, bytes(size)))
        return struct.unpack_from("<" + fmt, self.data, offset)

    def u16(self, offset):
        return self.unpack("H", offset)[0]

    def u32(self, offset):
        return self.unpack("I", offset)[0]

    def bytes(self, offset, size):
        if self.failed or offset < 0 or offset + size > len(self.data):
            self.failed = True
            return b""
        return self.data[offset:offset + size]


def resources(path):
    """{(type, id): data} of a PE32 image's resources (first language of each)."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    pe = r.u32(0x3C)                        # e_lfanew
    assert r.bytes(pe, 4) == b"PE\0\0", path
    sections = r.u16(pe + 6)                # NumberOfSections
    optional_size = r.u16(pe + 20)          # SizeOfOptionalHeader
    optional = pe + 24
    assert r.u16(optional) == 0x10B, path  # PE32
    resource_rva = r.u32(optional + 96 + 2 * 8)  # DataDirectory[RESOURCE].VirtualAddress
    table = optional + optional_size
    spans = []
    for i in range(sections):
        s = table + 40 * i
        # VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData
        vsize, vaddr, rawsize, rawptr = r.unpack("IIII", s + 8)
        spans.append((vaddr, max(vsize, rawsize), rawptr))

    def offset_of(rva):
        for vaddr, size, rawptr in spans:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        r.failed = True
        return 0

    base = offset_of(resource_rva)

    def entries(directory):
        named, ids = r.unpack("HH", directory + 12)  # NumberOfNamedEntries, NumberOfIdEntries
        for i in range(named + ids):
            name, target = r.unpack("II", directory + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, type_dir in entries(base):
        for res_id, res_dir in entries(base + (type_dir & 0x7FFFFFFF)):
            for _lang, leaf in entries(base + (res_dir & 0x7FFFFFFF)):
                data_rva, size = r.unpack("II", base + leaf)  # OffsetToData, Size
                found.setdefault((type_id, res_id), r.bytes(offset_of(data_rva), size))
    assert not r.failed, "%s: the resource directory runs out of the file" % path
    return found


def version_strings(data):
    """The fixed file version and the StringFileInfo values of a VS_VERSIONINFO block."""
    r = Reader(data)
    strings = {}

    def key_at(offset):
        end = offset
        while r.u16(end) != 0 and not r.failed:
            end += 2
        return r.bytes(offset, end - offset).decode("utf-16-le"), end + 2

    def node(offset, depth):
        length, value_length, kind = r.unpack("HHH", offset)  # wLength, wValueLength, wType
        key, after = key_at(offset + 6)
        value = (after + 3) & ~3
        fixed = None
        if depth == 0:
            fixed = r.unpack("IIIIII", value)  # signature, version, file MS/LS, product MS/LS
            child = (value + value_length + 3) & ~3
        elif kind == 1 and depth == 3:
            # A String: its value is wValueLength UTF-16 units, the terminator included.
            text = r.bytes(value, 2 * value_length).decode("utf-16-le").rstrip("\0")
            strings[key] = text
            return fixed
        else:
            child = (value + value_length + 3) & ~3
        while child < offset + length and not r.failed:
            child_length = r.u16(child)
            if child_length == 0:
                break
            if key != "VarFileInfo":
                node(child, depth + 1)
            child = (child + child_length + 3) & ~3
        return fixed

    fixed = node(0, 0)
    assert not r.failed
    return fixed, strings


def dotted(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


class ProgramResources(unittest.TestCase):
    programs = []

    def test_every_shipped_program_has_its_version(self):
        self.assertIn("updater.exe", [os.path.basename(p) for p in self.programs])
        for path in self.programs:
            name = os.path.basename(path)
            with self.subTest(program=name):
                found = resources(path)
                self.assertIn((RT_VERSION, 1), found)
                fixed, strings = version_strings(found[(RT_VERSION, 1)])
                self.assertEqual(fixed[0], 0xFEEF04BD)  # VS_FIXEDFILEINFO's signature
                self.assertEqual(dotted(fixed[2], fixed[3]), VERSION)
                self.assertEqual(dotted(fixed[4], fixed[5]), VERSION)
                self.assertEqual(strings.get("ProductName"), "Vellumcast")
                self.assertEqual(strings.get("FileVersion"), VERSION)
                self.assertEqual(strings.get("ProductVersion"), VERSION)
                self.assertEqual(strings.get("OriginalFilename"), name)
                self.assertTrue(strings.get("FileDescription", "").startswith("Vellumcast "))
                self.assertIn("Copyright", strings.get("LegalCopyright", ""))

    def test_the_updater_has_its_icon_and_manifest(self):
        path = [p for p in self.programs if os.path.basename(p) == "updater.exe"][0]
        found = resources(path)
        self.assertIn(b"asInvoker", found.get((RT_MANIFEST, 1), b""))
        group = Reader(found[(RT_GROUP_ICON, 1)])
        reserved, kind, count = group.unpack("HHH", 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = []
        for i in range(count):
            # bWidth, bHeight, bColorCount, bReserved, wPlanes, wBitCount, dwBytesInRes, nId
            w, h, _, _, _, bits, size, icon_id = group.unpack("BBBBHHIH", 6 + 14 * i)
            side = w or 256
            sizes.append(side)
            self.assertEqual((w, bits), (h, 32))
            image = found[(RT_ICON, icon_id)]
            self.assertEqual(len(image), size)
            if side == 256:
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", image[16:24]), (256, 256))
            else:
                # BITMAPINFOHEADER: the colour image and its mask, one above the other.
                header, width, height = struct.unpack_from("<Iii", image)
                self.assertEqual((header, width, height), (40, side, 2 * side))
        self.assertFalse(group.failed)
        self.assertEqual(sorted(sizes), [16, 24, 32, 48, 256])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shipped", required=True)
    args, rest = ap.parse_known_args()
    for listing in sorted(glob.glob(os.path.join(args.shipped, "*.txt"))):
        with open(listing) as f:
            ProgramResources.programs.append(f.read().strip())
    scenarios.main_with_gtest_summary(rest)


if __name__ == "__main__":
    main()
