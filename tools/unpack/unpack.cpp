// unpack ARCHIVE DIR [PASSWORD]: extracts the archive as the package application does, with the
// updater's own archive reader on the installation steps' work pool, and prints one JSON line per
// entry and a summary line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "updater/install/archive_extraction.h"
#include "updater/zip/archive_reader.h"

namespace {

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// One JSON object per line, written with RapidJSON's writer; names are the archive's bytes.
class Line {
 public:
  Line() : writer_(buffer_) { writer_.StartObject(); }
  Line& Number(const char* key, uint64_t value) {
    writer_.Key(key);
    writer_.Uint64(value);
    return *this;
  }
  Line& Text(const char* key, const char* value) {
    writer_.Key(key);
    writer_.String(value);
    return *this;
  }
  Line& Flag(const char* key, bool value) {
    writer_.Key(key);
    writer_.Bool(value);
    return *this;
  }
  void Print() {
    writer_.EndObject();
    std::printf("%s\n", buffer_.GetString());
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: unpack ARCHIVE DIR [PASSWORD]\n");
    return 2;
  }
  ArchiveHandle* archive = OpenArchive(argv[1], argc == 4 ? argv[3] : nullptr);
  SetArchiveBaseDir(archive, argv[2]);
  std::vector<std::pair<ArchiveEntry, DWORD>> records;
  std::vector<DWORD> codes =
      ExtractEveryEntry(archive, {argv[1], argc == 4 ? argv[3] : nullptr, argv[2]}, WorkPool(),
                        [&](const ArchiveEntry& e, DWORD get) { records.emplace_back(e, get); });
  const LONG count = static_cast<LONG>(codes.size());
  for (LONG i = 0; i < count; ++i) {
    const ArchiveEntry& e = records[i].first;
    DWORD get = records[i].second;
    DWORD extract = codes[i];
    Line()
        .Number("index", static_cast<uint64_t>(i))
        .Text("name", e.name)
        .Number("attributes", e.attributes)
        .Number("compressedSize", e.compressedSize)
        .Number("uncompressedSize", e.uncompressedSize)
        .Number("writeTime", Ticks(e.writeTime))
        .Number("accessTime", Ticks(e.accessTime))
        .Number("createTime", Ticks(e.createTime))
        .Number("get", get)
        .Number("extract", extract)
        .Print();
  }
  bool opened = archive != nullptr;
  DWORD close = CloseArchive(archive);
  Line()
      .Flag("open", opened)
      .Number("count", static_cast<uint64_t>(count))
      .Number("close", close)
      .Print();
  return 0;
}
