#!/usr/bin/env python3
"""Archives made with Python's zipfile, and small damaged archives named after their fault.

Usage: make_fixtures.py OUTDIR

Every damaged archive starts from a small good one made here and has one field changed, so
each shows exactly one fault. NAME.expected/ holds what zipfile itself extracts, where the
archive is one zipfile extracts faithfully.
"""
import io
import os
import shutil
import struct
import sys
import zipfile
import zlib

OUT = sys.argv[1]
DOS_TIME = (2020, 1, 2, 3, 4, 6)

S_IFREG = 0o100000
S_IFDIR = 0o040000
S_IFLNK = 0o120000


def entry(name, mode=None, date_time=DOS_TIME, method=zipfile.ZIP_DEFLATED, extra=b""):
    info = zipfile.ZipInfo(name, date_time=date_time)
    info.compress_type = method
    info.create_system = 3  # Unix
    if mode is None:
        mode = S_IFDIR | 0o755 if name.endswith("/") else S_IFREG | 0o644
    info.external_attr = mode << 16
    if mode & S_IFDIR:
        info.external_attr |= 0x10
    info.extra = extra
    return info


def build(entries, comment=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info, data in entries:
            z.writestr(info, data)
        z.comment = comment
    return bytearray(buf.getvalue())


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def expect(name):
    """What zipfile extracts from OUT/name, into OUT/name-without-.zip + .expected."""
    target = os.path.join(OUT, name[:-4] + ".expected")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    with zipfile.ZipFile(os.path.join(OUT, name)) as z:
        z.extractall(target)


# Offsets into an archive made by build(): the first local header is at 0.
def central_offset(data):
    end = data.rfind(b"PK\x05\x06")
    return end, struct.unpack_from("<I", data, end + 16)[0]


def patch(data, offset, fmt, value):
    struct.pack_into(fmt, data, offset, value)
    return data


TEXT = b"the quick brown fox jumps over the lazy dog\n" * 40
SMALL = [(entry("a.txt"), TEXT), (entry("b.txt", method=zipfile.ZIP_STORED), b"stored text\n")]


def main():
    os.makedirs(OUT, exist_ok=True)

    # Unix modes: owner write present or not, a directory, a symbolic link whose text points
    # out of the base directory.
    write("py_modes.zip", build([
        (entry("writable.txt", S_IFREG | 0o644), b"writable\n"),
        (entry("readonly.txt", S_IFREG | 0o444), b"read only\n"),
        (entry("folder/", S_IFDIR | 0o755), b""),
        (entry("folder/inner.txt", S_IFREG | 0o600), b"inner\n"),
        (entry("link", S_IFLNK | 0o777, method=zipfile.ZIP_STORED), b"../../outside.txt"),
    ]))
    expect("py_modes.zip")

    # Names that try to leave the base directory.
    write("py_traversal.zip", build([
        (entry("C:\\temp\\x.txt"), b"drive\n"),
        (entry("/etc/x"), b"root\n"),
        (entry("a/../../b"), b"parent\n"),
        (entry("../up.txt"), b"up\n"),
        (entry("x/../y/z"), b"inner parent\n"),
        (entry("..\\..\\win.txt"), b"backslashes\n"),
        (entry("d/.."), b"trailing parent\n"),
    ]))

    good = build(SMALL)
    write("py_small.zip", good)
    expect("py_small.zip")
    write("py_empty.zip", build([]))
    write("py_prefixed.zip", b"\xAA" * 200 + good)
    write("py_comment.zip", build(SMALL, comment=b"C" * 1500))
    write("py_trailing_data.zip", good + b"\x00" * 70000)

    # Extended timestamp carrying only the modification time 0 (1970-01-01).
    write("py_ut_mtime_zero.zip", build([
        (entry("epoch.txt", S_IFREG | 0o644, extra=b"UT" + struct.pack("<HBi", 5, 1, 0)), b"x\n"),
    ]))
    # All three times; and a block that says it carries times it does not hold.
    write("py_ut_all.zip", build([
        (entry("all.txt", S_IFREG | 0o644,
               extra=b"UT" + struct.pack("<HBiii", 13, 7, 1000000000, 1100000000, 900000000)),
         b"x\n"),
        (entry("cut.txt", S_IFREG | 0o644, extra=b"UT" + struct.pack("<HBi", 5, 3, 1200000000)),
         b"y\n"),
    ]))
    # The flags promise an access time, but the block holds only the modification time and
    # the next block (Unix owner and group, as Info-ZIP writes them) follows at once.
    write("py_ut_next_block.zip", build([
        (entry("next.txt", S_IFREG | 0o644,
               extra=b"UT" + struct.pack("<HBi", 5, 3, 1200000000)
               + b"ux" + struct.pack("<HBBIBI", 11, 1, 4, 1000, 4, 1000)), b"n\n"),
    ]))
    # A DOS date of 0 is no calendar date.
    write("py_dos_date_zero.zip", build([(entry("zero.txt", S_IFREG | 0o644), b"z\n")]))
    data = bytearray(open(os.path.join(OUT, "py_dos_date_zero.zip"), "rb").read())
    end, cd = central_offset(data)
    patch(data, 10, "<I", 0)
    patch(data, cd + 12, "<I", 0)
    write("py_dos_date_zero.zip", data)

    # A zero-length file and an MS-DOS host entry with hidden, system and read-only bits.
    dos = entry("hidden.txt")
    dos.create_system = 0
    dos.external_attr = 0x01 | 0x02 | 0x04 | 0x20
    write("py_dos_host.zip", build([(entry("empty.txt", S_IFREG | 0o644), b""), (dos, b"dos\n")]))

    # Paths too long for a 260-byte path field once the base directory is put before them.
    long_dir = "d" * 120 + "/" + "e" * 120 + "/"
    write("py_long_names.zip", build([
        (entry(long_dir + "f" * 30 + ".txt", S_IFREG | 0o644), b"long\n"),
        (entry(long_dir, S_IFDIR | 0o755), b""),
        (entry("short.txt", S_IFREG | 0o644), b"short\n"),
    ]))

    # An entry through a directory that the test replaces with a link out of the base.
    write("py_through_link.zip", build([
        (entry("link/escaped.txt", S_IFREG | 0o644), b"must stay inside\n"),
        (entry("linkfile", S_IFREG | 0o644), b"must not reach the link target\n"),
    ]))

    # More entries than the end record's 16-bit count holds: zipfile adds its Zip64 records.
    # 65,535 entries still fit the classic count.
    for count in (65535, 65537):
        with zipfile.ZipFile(os.path.join(OUT, "py_%d_entries.zip" % count), "w",
                             allowZip64=True) as z:
            for i in range(count):
                z.writestr(entry("%05d" % i, method=zipfile.ZIP_STORED), b"")

    # Zip64 records before a classic end record that holds no markers: only the locator says
    # that the central directory is not where the end record would put it.
    d = bytearray(good)
    end, cd = central_offset(d)
    size = end - cd
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2, 2, size, cd)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    write("zip64_locator.zip", d[:end] + zip64_end + locator + d[end:])

    # Names whose GBK trail byte is 0x5C, the value of a backslash: 琝 is AC 5C, 淺 is 9C 5C.
    # zipfile writes names as ASCII or UTF-8, so the names are written with stand-ins of the
    # same length and their bytes replaced afterwards, in the local and the central headers.
    gbk = build([
        (entry("Z1.txt"), b"zhi\n"),
        (entry("Q2/"), b""),
        (entry("Q2/a.txt"), b"in the folder\n"),
        (entry("Z1con.txt"), b"no device\n"),
    ])
    for stand_in, name in ((b"Z1", "琝"), (b"Q2", "淺")):
        assert gbk.count(stand_in) == {b"Z1": 4, b"Q2": 4}[stand_in]
        gbk = gbk.replace(stand_in, name.encode("gbk"))
    write("gbk_trail_5c.zip", gbk)

    # Damaged archives: one field changed each.
    d = bytearray(good)
    write("bad_local_signature.zip", patch(d, 0, "<I", 0x04034B51))

    d = bytearray(good)
    write("size_mismatch.zip", patch(d, 18, "<I", struct.unpack_from("<I", d, 18)[0] + 1))

    d = bytearray(good)
    end, cd = central_offset(d)
    patch(d, 8, "<H", 12)
    write("method12.zip", patch(d, cd + 10, "<H", 12))

    d = bytearray(good)
    end, cd = central_offset(d)
    write("end_record_disk1.zip", patch(d, end + 4, "<H", 1))

    d = bytearray(good)
    end, cd = central_offset(d)
    write("entries_differ.zip", patch(d, end + 8, "<H", 1))

    # The end record promises three entries but the directory holds two.
    d = bytearray(good)
    end, cd = central_offset(d)
    patch(d, end + 8, "<H", 3)
    write("truncated_central_directory.zip", patch(d, end + 10, "<H", 3))

    d = bytearray(good)
    end, cd = central_offset(d)
    crc = struct.unpack_from("<I", d, 14)[0] ^ 0x5A5A5A5A
    patch(d, 14, "<I", crc)
    write("crc_mismatch.zip", patch(d, cd + 16, "<I", crc))

    # Stored entry whose compressed size is smaller than its uncompressed size.
    short = build([(entry("short.bin", S_IFREG | 0o644, method=zipfile.ZIP_STORED), b"0123456789" * 100)])
    end, cd = central_offset(short)
    patch(short, 18, "<I", 600)
    write("stored_short.zip", patch(short, cd + 20, "<I", 600))

    # Deflate stream that ends before the recorded uncompressed size.
    ends = build([(entry("ends.txt", S_IFREG | 0o644), TEXT)])
    end, cd = central_offset(ends)
    patch(ends, 22, "<I", len(TEXT) + 100)
    write("deflate_ends_early.zip", patch(ends, cd + 24, "<I", len(TEXT) + 100))

    # Local extra field longer than the file.
    d = bytearray(good)
    write("unreadable_extra.zip", patch(d, 28, "<H", 0xFFFF))

    # Entries that share bytes. Three central records on one local header: each would extract
    # the same data again, so a small archive could unpack to any size.
    one = build([(entry("a.txt"), TEXT)])
    end, cd = central_offset(one)
    record = bytes(one[cd:end])
    write("overlap_shared_local.zip", one[:cd] + record * 3 + end_record(3, 3 * len(record), cd))

    # The second entry's local header and data lie inside the first (stored) entry's data.
    inner = build([(entry("b.txt", method=zipfile.ZIP_STORED), b"inner\n")])
    inner_end, inner_cd = central_offset(inner)
    outer = build([(entry("a.txt", method=zipfile.ZIP_STORED), bytes(inner[:inner_cd]))])
    end, cd = central_offset(outer)
    nested = bytearray(inner[inner_cd:inner_end])
    patch(nested, 42, "<I", bytes(outer).find(bytes(inner[:inner_cd])))
    records = bytes(outer[cd:end]) + bytes(nested)
    write("overlap_nested.zip", outer[:cd] + records + end_record(2, len(records), cd))

    # A local header that names its entry otherwise than the central directory does.
    d = bytearray(good)
    assert d[30:35] == b"a.txt"
    d[30:35] = b"c.txt"
    write("local_name_differs.zip", d)


def end_record(count, size, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


main()
