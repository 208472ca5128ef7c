// unpack ARCHIVE DIR [PASSWORD]: runs the package application's calling sequence with the
// updater's own archive reader and prints one JSON line per entry and a summary line.
#include <cstdint>
#include <cstdio>
#include <string>

#include "updater/zip/archive_reader.h"

namespace {

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::string JsonString(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: unpack ARCHIVE DIR [PASSWORD]\n");
    return 2;
  }
  ArchiveHandle* archive = OpenArchive(argv[1], argc == 4 ? argv[3] : nullptr);
  SetArchiveBaseDir(archive, argv[2]);
  ArchiveEntry entry{};
  GetArchiveEntry(archive, -1, &entry);
  LONG count = entry.index;
  for (LONG i = 0; i < count; ++i) {
    ArchiveEntry e{};
    DWORD get = GetArchiveEntry(archive, i, &e);
    DWORD extract = ExtractArchiveEntry(archive, i, e.name);
    std::printf(
        "{\"index\":%ld,\"name\":%s,\"attributes\":%lu,\"compressedSize\":%lu,"
        "\"uncompressedSize\":%lu,\"writeTime\":%llu,\"accessTime\":%llu,\"createTime\":%llu,"
        "\"get\":%lu,\"extract\":%lu}\n",
        static_cast<long>(i), JsonString(e.name).c_str(), static_cast<unsigned long>(e.attributes),
        static_cast<unsigned long>(e.compressedSize),
        static_cast<unsigned long>(e.uncompressedSize),
        static_cast<unsigned long long>(Ticks(e.writeTime)),
        static_cast<unsigned long long>(Ticks(e.accessTime)),
        static_cast<unsigned long long>(Ticks(e.createTime)), static_cast<unsigned long>(get),
        static_cast<unsigned long>(extract));
  }
  bool opened = archive != nullptr;
  DWORD close = CloseArchive(archive);
  std::printf("{\"open\":%s,\"count\":%ld,\"close\":%lu}\n", opened ? "true" : "false",
              static_cast<long>(count), static_cast<unsigned long>(close));
  return 0;
}
