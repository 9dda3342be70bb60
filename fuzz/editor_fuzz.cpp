// The editor on the headless host the driver uses: an arbitrary file and a fuzz-chosen sequence
// of selections, adjustments, commands, saves and opens, some of them with one I/O call made to
// fail. After every command the data file must hold what the pieces say (no byte doubled or
// dropped; after a fault, either that or the old data), every file must be closed again, and no
// exception may escape.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "editor/headless.h"
#include "engine/mpeg_work_file.h"
#include "framework/message_catalogue.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "fuzz_support.h"
#include "res/command_ids.h"
#include "support/io_faults.h"
#include "support/no_settings.h"
#include "support/work_data.h"

using kt_fuzz::Bytes;
using kt_fuzz::Check;
using kt_test::ReadFile;

namespace {

// The path the next file dialog answers with. The dialog factory reads it when a dialog is made,
// so RunInput sets it just before the command that asks.
std::string& DialogAnswer() {
  static std::string answer;
  return answer;
}

// The source and the file to import: raw bytes, or a frame stream that may be wrapped in tags.
Bytes MakeFile(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      const std::string raw = in.ConsumeRandomLengthString(4096);
      return Bytes(raw.begin(), raw.end());
    }
    case 1: {
      const int frames = in.ConsumeIntegralInRange(0, 12);
      const size_t frameBytes = in.ConsumeIntegralInRange<size_t>(1, 1400);
      // Only the first byte of the frame header is fixed. The other three come from the input, so
      // the header may be invalid or disagree with frameBytes.
      Bytes header = {0xFF, in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
      return kt_test::FrameStream(frames, frameBytes, header);
    }
    default: {
      const int frames = in.ConsumeIntegralInRange(1, 8);
      const size_t frameBytes = in.ConsumeIntegralInRange<size_t>(4, 600);
      Bytes stream = kt_test::FrameStream(frames, frameBytes);
      const Bytes prefix = kt_test::Id3v2Tag(in.ConsumeIntegralInRange<uint32_t>(0, 300));
      return kt_test::Concat({prefix, stream, kt_test::Id3v1Tag("t", "a", "b", "2001", "c", 7)});
    }
  }
}

// A selection end, not limited to 0 to 1: NaN, infinities, huge values and values just outside the
// range are drawn on purpose. RunInput puts them straight into the view, in either order, so the
// commands have to cope with them.
double Fraction(FuzzedDataProvider& in) {
  static const double kSpecial[] = {0.0,  1.0,     0.5,     -0.0001, 1.0001, -1e300, 1e300,
                                    -0.0, 1e-300, 0.999999, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeProbability<double>();
    case 1: return in.PickValueInArray(kSpecial);
    case 2: return in.ConsumeFloatingPointInRange(-0.2, 1.2);
    default: return in.ConsumeFloatingPoint<double>();
  }
}

// Half of the special care goes to the middle: exactly 0.5 or within 0.01 of it, besides any
// position from 0 to 1.
double AdjustPosition(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return 0.5;
    case 1: return in.ConsumeProbability<double>();
    default: return in.ConsumeFloatingPointInRange(0.49, 0.51);
  }
}

// Whether fits(s) for some s where whole (no shorter than outer) begins with outer[0, s) and
// ends with outer[s, end): the places an insertion into outer can lie.
template <class Fits>
bool SomeSpliceFits(const Bytes& whole, const Bytes& outer, Fits fits) {
  size_t prefix = 0;
  while (prefix < outer.size() && whole[prefix] == outer[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < outer.size() && whole[whole.size() - 1 - suffix] == outer[outer.size() - 1 - suffix]) ++suffix;
  for (size_t s = outer.size() - suffix; s <= prefix; ++s) {
    if (fits(whole.begin() + static_cast<std::ptrdiff_t>(s))) return true;
  }
  return false;
}

// Whether whole == outer[0, s) + inner + outer[s, end) for some s.
bool IsSplice(const Bytes& whole, const Bytes& outer, const Bytes& inner) {
  if (whole.size() != outer.size() + inner.size()) return false;
  return SomeSpliceFits(whole, outer, [&](Bytes::const_iterator at) { return std::equal(inner.begin(), inner.end(), at); });
}

bool IsPiece(const Bytes& piece, const Bytes& whole) {
  // The empty piece needs its own test: searching an empty whole returns its end, which would read
  // as not found.
  return piece.empty() || std::search(whole.begin(), whole.end(), piece.begin(), piece.end()) != whole.end();
}

// Whether whole == outer[0, s) + a piece of source + outer[s, end) for some s: Import and Paste
// insert audio frames, leaving out the tags and a header frame of what they insert.
bool IsSpliceOfPiece(const Bytes& whole, const Bytes& outer, const Bytes& source) {
  if (whole.size() < outer.size()) return false;
  const auto length = static_cast<std::ptrdiff_t>(whole.size() - outer.size());
  return SomeSpliceFits(whole, outer, [&](Bytes::const_iterator at) {
    return length == 0 || std::search(source.begin(), source.end(), at, at + length) != source.end();
  });
}

// A command that cannot do what it names says why and changes nothing.
bool IsRefusal(const std::string& message) {
  for (const char* reason : {reason::kNoWholeFrame, reason::kNoAudioFrame, reason::kFramesDiffer,
                             reason::kClipboardEmpty, reason::kPastedDataMayBeDamaged}) {
    if (message.find(ReasonText(reason)) != std::string::npos) return true;
  }
  return false;
}

bool StartsWith(const Bytes& whole, const Bytes& part) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

bool EndsWith(const Bytes& whole, const Bytes& part) {
  return part.size() <= whole.size() && std::equal(part.rbegin(), part.rend(), whole.rbegin());
}

// Whether saved is head + data + tail as a save of edited RIFF data writes them: the RIFF size
// the file's length − 8, the "data" chunk's size the saved audio's, a "fact" chunk's count
// rewritten, the source's pad byte after an odd chunk left out (and a header frame as
// IsSavedWithHeaderFrame allows).
bool IsSavedWithRiffSizes(const Bytes& saved, const Bytes& head, const Bytes& data, const Bytes& tail,
                          const StreamLayout& layout) {
  if (!layout.riffData || layout.otherRiffFormat || head.size() < 12 || head.size() != layout.dataOffset) return false;
  const Bytes keptTail = (layout.dataLength & 1) && !tail.empty() ? Bytes(tail.begin() + 1, tail.end()) : tail;
  if (saved.size() < head.size() + keptTail.size()) return false;
  if (kt_test::LittleEndian32At(saved, 4) != saved.size() - 8) return false;
  if (kt_test::LittleEndian32At(saved, head.size() - 4) != saved.size() - head.size() - keptTail.size()) return false;
  Bytes fitted = head;
  auto takeField = [&](size_t at) {
    if (at + 4 <= fitted.size()) std::copy(saved.begin() + static_cast<std::ptrdiff_t>(at), saved.begin() + static_cast<std::ptrdiff_t>(at + 4), fitted.begin() + static_cast<std::ptrdiff_t>(at));
  };
  takeField(4);
  takeField(head.size() - 4);
  if (layout.factSamplesAt != 0) takeField(layout.factSamplesAt);
  return kt_test::IsSavedWithHeaderFrame(saved, fitted, data, keptTail);
}

// RunInput draws from 0 to kOpCount - 1, so a new operation goes before kOpCount, with its name at
// the same place in kOpNames.
enum Op { kSelect, kAdjust, kRemoveBefore, kRemoveAfter, kExtract, kCopy, kCut, kPaste, kImport, kImportData,
          kSave, kOpen, kFaultNext, kOpCount };

const char* const kOpNames[] = {"select", "adjust", "remove-before", "remove-after", "extract", "copy",
                                "cut", "paste", "import", "import-data", "save", "open", "fault"};

void RunInput(FuzzedDataProvider& in) {
  const Bytes source = MakeFile(in);
  const Bytes insert = MakeFile(in);
  const std::string sourcePath = kt_fuzz::WriteInput("source.mp3", source);
  const std::string insertPath = kt_fuzz::WriteInput("insert.mp3", insert);
  const std::string targetPath = kt_fuzz::InputFolder() + "saved.mp3";

  // Range-file letters from the input too, so names collide as they may by chance.
  uint8_t counter = 0;
  SetRangeLetterSourceForTesting([&] { return in.remaining_bytes() ? in.ConsumeIntegral<uint8_t>() : counter++; });

  ErrorRecorder errors;
  headless::Editor editor(CRect(0, 0, 640, 240), std::make_shared<kt_test::NoSettings>());
  const Outcome started = editor.Start(sourcePath);
  Check(static_cast<bool>(started), "the source did not load: " + (started ? std::string() : started.Why().Reason()));
  CKelvane_tezusdiView& view = editor.view();
  const Bytes head = ReadFile(view.Session().Work().m_headPath);
  const Bytes tail = ReadFile(view.Session().Work().m_tailPath);
  // The files the loaded file reads are held open: the head and tail, a paste's clipboard, an import's copy.
  auto descriptorsBesidesTheData = [&] {
    return kt_test::OpenDescriptorCount() - static_cast<int>(view.Session().Work().KeptDescriptorCount());
  };
  const int descriptors = descriptorsBesidesTheData();
  std::string trace;
  int pendingFault = 0;  // the I/O call of the next command that fails, 0 for none

  for (int step = 0; step < 32 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange(0, kOpCount - 1);
    trace += std::string(kOpNames[op]) + " ";
    if (op == kSelect) {
      view.Session().SetSelectionStart(Fraction(in));
      view.Session().SetSelectionEnd(Fraction(in));
      continue;
    }
    if (op == kFaultNext) {
      pendingFault = in.ConsumeIntegralInRange(1, 48);
      trace += std::to_string(pendingFault) + " ";
      continue;
    }
    if (op == kAdjust) {
      view.Session().SetAdjustLeft(AdjustPosition(in));
      view.Session().SetAdjustRight(AdjustPosition(in));
      continue;
    }

    const Bytes before = kt_test::DataBytesOf(view.Session().Work());
    // While the data is the source's range, the data file's name holds no data to refuse.
    const bool dataInSource = view.Session().Work().IsDataSourceRange();
    const std::string clipBefore = view.Session().ClipboardPath();
    const Bytes clipBytes = clipBefore.empty() ? Bytes() : ReadFile(clipBefore);
    const Bytes targetBefore = ReadFile(targetPath);
    errors.Clear();
    const bool faulted = pendingFault != 0;
    std::optional<kt_test::IoFaultScope> fault;
    if (faulted) fault.emplace(pendingFault);
    pendingFault = 0;
    switch (op) {
      case kRemoveBefore: editor.Execute(ID_REMOVE_BEFORE); break;
      case kRemoveAfter: editor.Execute(ID_REMOVE_AFTER); break;
      case kExtract: editor.Execute(ID_EXTRACT_SELECTION); break;
      case kCopy: editor.Execute(ID_EDIT_COPY); break;
      case kCut: editor.Execute(ID_EDIT_CUT); break;
      case kPaste: editor.Execute(ID_EDIT_PASTE); break;
      case kImport: DialogAnswer() = insertPath; editor.Execute(ID_IMPORT); break;
      case kImportData: DialogAnswer() = view.Session().Work().m_dataPath; editor.Execute(ID_IMPORT); break;
      case kSave: DialogAnswer() = targetPath; editor.Execute(ID_FILE_SAVE_AS); break;
      case kOpen: DialogAnswer() = insertPath; editor.Execute(ID_FILE_OPEN); break;
    }
    DialogAnswer().clear();
    fault.reset();

    const std::string where = "after " + trace;
    // Importing the data file itself is refused, and said; nothing else fails without a fault.
    const bool refused = !errors.Messages().empty() && IsRefusal(errors.Messages()[0]);
    // A file opened with no audio data says why.
    const bool notice = op == kOpen && !view.Session().Work().GetOpenNotice().empty() && errors.Messages().size() == 1;
    Check(faulted || op == kImportData || refused || notice || errors.Messages().empty(),
          where + "an error was reported: " + (errors.Messages().empty() ? "" : errors.Messages()[0]));
    // No more than at the start: every other file a command opened is closed again.
    Check(descriptorsBesidesTheData() <= descriptors, where + "a file stayed open");
    if (op == kOpen) {
      Check(view.Session().ClipboardPath() == clipBefore && (clipBefore.empty() || ReadFile(clipBefore) == clipBytes),
            where + "the clipboard did not survive File Open");
      return;  // the pieces of another source: a new input's business
    }
    {
      CFile data;
      Check(view.Session().Work().OpenDataFile(data) == 1, where + "the data cannot be opened");
    }
    const Bytes after = kt_test::DataBytesOf(view.Session().Work());
    const Bytes clipAfter = view.Session().ClipboardPath().empty() ? Bytes() : ReadFile(view.Session().ClipboardPath());
    // After a fault a command may have stopped anywhere, as long as it changed nothing.
    const bool unchanged = after == before && view.Session().ClipboardPath() == clipBefore && clipAfter == clipBytes;
    Check(!refused || after == before, where + "a refused command changed the data");
    switch (op) {
      case kRemoveBefore:
        Check(EndsWith(before, after), where + "the data is not a tail of the old data");
        Check(faulted || (view.Session().SelectionStart() == 0.0 && view.Session().SelectionEnd() == 1.0), where + "the selection was not reset");
        break;
      case kRemoveAfter:
        Check(StartsWith(before, after), where + "the data is not a start of the old data");
        Check(faulted || (view.Session().SelectionStart() == 0.0 && view.Session().SelectionEnd() == 1.0), where + "the selection was not reset");
        break;
      case kExtract:
        Check(IsPiece(after, before), where + "the data is not a piece of the old data");
        break;
      case kCopy:
        Check(after == before, where + "Copy changed the data");
        Check((faulted && unchanged) || (!view.Session().ClipboardPath().empty() && IsPiece(clipAfter, before)),
              where + "the clipboard is not a piece of the data");
        break;
      case kCut:
        if (refused) {
          Check(unchanged, where + "a refused Cut changed the clipboard");
          break;
        }
        if (faulted && after == before) break;  // stopped before deleting; the copy may stand
        Check(!view.Session().ClipboardPath().empty(), where + "Cut left no clipboard");
        Check(IsSplice(before, after, clipAfter), where + "old data != new data with the clipboard put back at the cut");
        break;
      case kPaste:
        if (clipBefore.empty()) {
          Check(after == before, where + "Paste with an empty clipboard changed the data");
        } else {
          Check((faulted && after == before) || IsSpliceOfPiece(after, before, clipBytes),
                where + "new data != old data with a piece of the clipboard inserted");
          Check(ReadFile(clipBefore) == clipBytes, where + "Paste changed the clipboard");
        }
        break;
      case kImport:
        Check((faulted && after == before) || IsSpliceOfPiece(after, before, insert),
              where + "new data != old data with a piece of the file inserted");
        break;
      case kImportData:
        Check(after == before, where + "importing the data file itself changed it");
        Check(faulted || dataInSource || errors.Messages().size() == 1,
              where + "importing the data file itself was not refused aloud");
        break;
      case kSave:
      {
        const Bytes saved = ReadFile(targetPath);
        Check((faulted && saved == targetBefore) || kt_test::IsSavedWithHeaderFrame(saved, head, after, tail) ||
                  IsSavedWithRiffSizes(saved, head, after, tail, view.Session().Work().GetOpenedLayout()),
              where + "the target is neither its old content nor head + data + tail (with its header frame)");
      }
        Check(after == before, where + "Save changed the data");
        Check(!kt_test::FileExists(kt_fuzz::InputFolder() + ".saved.mp3." + std::to_string(::getpid()) + ".kt-save"),
              where + "Save left its new file");
        break;
    }
    if (op != kCopy && op != kCut) {
      Check(view.Session().ClipboardPath() == clipBefore && (clipBefore.empty() || ReadFile(clipBefore) == clipBytes),
            where + "the clipboard changed");
    }
    Check(ReadFile(view.Session().Work().m_headPath) == head && ReadFile(view.Session().Work().m_tailPath) == tail,
          where + "the head or tail file changed");
    Check(ReadFile(sourcePath) == source, where + "the source was written");
  }
}

}  // namespace

// The fuzzer calls this many times in one process, so what one input leaves in globals or on disk
// would reach the next. The inner block ends the editor and the input's reader before the
// clean-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetFileDialogFactory([](bool, unsigned) { return std::make_unique<CAnsweredFileDialog>(DialogAnswer()); });
  {
    FuzzedDataProvider in(data, size);
    RunInput(in);
  }
  // Drops the callback that refers to RunInput's finished locals.
  SetRangeLetterSourceForTesting(nullptr);
  kt_fuzz::CleanAfterInput();
  return 0;
}
