// Open then Save on an arbitrary file: the working files are the source's pieces as the layout
// cuts them (a declared end past the source ends at the source's end), and the target is
// head + data + tail, which is the source again, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/mpeg_work_file.h"
#include "fuzz_support.h"
#include "support/work_data.h"

using kt_fuzz::Bytes;
using kt_fuzz::Check;
using kt_test::ReadFile;
using kt_test::Slice;

namespace {

// The bytes start … end − 1 of a 32-bit range that exist in the source; empty when end <= start.
Bytes Piece(const Bytes& source, uint32_t start, uint32_t end) {
  return end <= start ? Bytes() : Slice(source, start, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes source(data, data + size);
  const std::string path = kt_fuzz::WriteInput("source.mp3", source);
  {
    CMpegWorkFile work;
    Failure failure;
    Check(work.Open(path, &failure) == 1, "Open failed on a readable file: " + failure.Reason());
    Check(work.m_displayName == "source.mp3", "display name is " + work.m_displayName);
    const StreamLayout& layout = work.GetOpenedLayout();
    const uint32_t offset = layout.dataOffset;
    const uint32_t n = static_cast<uint32_t>(size);
    // A declared size past the source ends the data at the source's end.
    const uint64_t declaredEnd = uint64_t{offset} + layout.dataLength;
    const uint32_t end = declaredEnd > n ? n : static_cast<uint32_t>(declaredEnd);

    const Bytes head = ReadFile(work.m_headPath);
    const Bytes body = kt_test::DataBytesOf(work);
    const Bytes tail = ReadFile(work.m_tailPath);
    Check(head == Piece(source, 0, offset), "head file is not source[0, offset)");
    Check(body == Piece(source, offset, end), "data file is not the layout's data range");
    Check(tail == Piece(source, end, n), "tail file is not source[min(offset + length, N), N)");
    Check(work.m_dataPath == kt_fuzz::ProgramFolder() + "~source.mp3.tdt", "data file moved by Open");
    if (work.m_bitrate != 0) {
      Check(work.m_dataLength == body.size(), "stream information counts another length than the data file's");
    }

    const std::string target = kt_fuzz::InputFolder() + "saved.mp3";
    Check(work.Save(target, nullptr, &failure) == 1, "Save failed: " + failure.Reason());
    const Bytes saved = ReadFile(target);
    Check(saved == kt_test::Concat({head, body, tail}), "target is not head + data + tail");
    // The pieces tile the source whatever its wrapping declares.
    Check(saved == source, "Open then Save changed the source's bytes");
    Check(ReadFile(path) == source, "the source was written");
  }
  kt_fuzz::CleanAfterInput();
  return 0;
}
