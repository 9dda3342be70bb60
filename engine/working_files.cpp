// The working files' names and the sweep: the head, data and tail names a run takes, the range
// files' names, and the removal of what this run and runs no longer alive left.
#include "engine/mpeg_work_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "framework/file.h"
#include "framework/file_find.h"
#include "framework/message_catalogue.h"
#include "framework/path.h"
#include "framework/program_dir.h"
namespace {

constexpr char kRangeLetterCount = 25;  // "A" to "Y"


std::function<int()>& LetterSource() {
  static std::function<int()> draw;
  return draw;
}

char DrawRangeLetter() {
  const int value = LetterSource() ? LetterSource()() : std::rand();
  return static_cast<char>('A' + value % kRangeLetterCount);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A run that finds a head, data and tail name held by another live run takes the next number.
constexpr int kWorkingSetNumbers = 100;

enum class Taking { Taken, InUse };

// Takes path as a new working file of this run: created new and held, open on file for its
// writes and reads (never opened again by name). A name this run holds
// already is its own to take again (its file is replaced); what a run no longer alive left
// there is cleared first. Fails when the file cannot be made. Does not raise.
Result<Taking> TakeWorkingName(const std::string& path, CFile& file) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    CFileException error;
    if (CreateHeldFile(path, file, &error)) return Taking::Taken;
    if (error.GetError() != EEXIST) return Failure(error);
    if (IsHeldByThisRun(path)) {
      RemoveHeldFile(path);
    } else if (!RemoveUnlessHeld(path)) {
      return Taking::InUse;
    }
  }
  return Taking::InUse;
}

// The head, data and tail names of set number (1 needs no number), within the folder's longest
// name: a name too long keeps what fits beside a digest of the whole.
std::string WorkingSetBase(const std::string& folder, int number, const std::string& displayName) {
  const std::string mark = "~" + (number == 1 ? std::string() : std::to_string(number) + "~");
  const size_t marks = mark.size() + 4;  // ".thd"
  const size_t limit = CFile::GetNameLimit(folder);
  return folder + mark + NameWithin(displayName, limit > marks ? limit - marks : 1) + ".t";
}

// A range file's name: "~$", the tag, the letter and the display name, within the folder's
// longest name as the working set's names are.
std::string RangeFileName(const std::string& folder, char tag, char letter, const std::string& displayName) {
  constexpr size_t kMarks = 4;  // "~$", tag, letter
  const size_t limit = CFile::GetNameLimit(folder);
  return folder + "~$" + tag + letter + NameWithin(displayName, limit > kMarks ? limit - kMarks : 1);
}

// Deletes this run's working files in folder and those that runs no longer alive left there;
// the files that other live runs hold stay.
void SweepWorkingFolder(const std::string& folder, std::string_view rangeTags) {
  // "~*", not "~*.*": a name without a dot must match too. This run's own files go while still
  // held; another run's only when no live run holds them.
  CFileFind find;
  bool more = find.FindFile(folder + "~*");
  while (more) {
    more = find.FindNextFile();
    if (find.IsDots() || find.IsDirectory()) continue;
    if (!CMpegWorkFile::IsWorkingFileName(find.GetFileName(), rangeTags)) continue;
    const std::string path = find.GetRoot() + "/" + find.GetFileName();
    if (IsHeldByThisRun(path)) {
      RemoveHeldFile(path);
    } else {
      RemoveUnlessHeld(path);
    }
  }
}

}  // namespace

void SetRangeLetterSourceForTesting(std::function<int()> draw) { LetterSource() = std::move(draw); }

Outcome CMpegWorkFile::TakeWorkingSet(const std::string& folder, CFile& head, CFile& tail, CFile& data) {
  for (int number = 1; number <= kWorkingSetNumbers; ++number) {
    const std::string base = WorkingSetBase(folder, number, m_displayName);
    std::vector<std::string> taken;
    Result<Taking> result = Taking::Taken;
    for (auto [part, file] : {std::pair{"hd", &head}, {"tl", &tail}, {"dt", &data}}) {
      result = TakeWorkingName(base + part, *file);
      if (!result || result.Value() != Taking::Taken) break;
      taken.push_back(base + part);
    }
    if (result && result.Value() == Taking::Taken) {
      m_headPath = base + "hd";
      m_dataPath = base + "dt";
      m_tailPath = base + "tl";
      return Outcome();
    }
    for (CFile* file : {&head, &tail, &data}) file->Close();
    for (const std::string& name : taken) RemoveHeldFile(name);
    // The message names the user's file: the reason names the working folder.
    if (!result) return Failure(reason::CannotMakeWorkingFileIn(folder, result.Why().Reason()), result.Why().Path());
  }
  return Failure("every working file name for " + m_displayName + " in " + folder + " is in use by other runs",
                 folder);
}

Result<std::string> CMpegWorkFile::TakeRangeFileName(char tag, const std::function<bool(const std::string&)>& isCopied,
                                                     CFile& range) {
  const Result<std::string> workingFolder = GetWorkingFolder();
  if (!workingFolder) return Failure(workingFolder.Why().Reason(), "~$" + std::string(1, tag) + m_displayName);
  const std::string& folder = workingFolder.Value();
  const std::string prefix = folder + "~$" + tag;
  // A random letter first; a name held by another live run makes the next letter the choice.
  const int first = DrawRangeLetter() - 'A';
  for (int i = 0; i < kRangeLetterCount; ++i) {
    const std::string path = RangeFileName(folder, tag, static_cast<char>('A' + (first + i) % kRangeLetterCount), m_displayName);
    // Never a file being copied, nor the data file: this run still needs them. A file the data's
    // pieces read may lose its name: they hold it open.
    if (isCopied(path) || path == m_dataPath) continue;
    const Result<Taking> taken = TakeWorkingName(path, range);
    if (!taken) return taken.Why();
    if (taken.Value() == Taking::Taken) return path;
  }
  return Failure(reason::AllRangeNamesTaken(m_displayName, folder), prefix + m_displayName);
}

bool CMpegWorkFile::IsWorkingFileName(const std::string& name, std::string_view rangeTags) {
  if (name.size() >= 4 && name.compare(0, 2, "~$") == 0) {
    const char tag = name[2];
    const char letter = name[3];
    if (tag != '\0' && rangeTags.find(tag) != std::string_view::npos && letter >= 'A' &&
        letter < 'A' + kRangeLetterCount) {
      return true;
    }
  }
  // "~", a display name of at least one byte, ".t" and the part.
  return name.size() > 5 && name[0] == '~' &&
         (EndsWith(name, ".thd") || EndsWith(name, ".tdt") || EndsWith(name, ".ttl"));
}

Outcome CMpegWorkFile::BeginRun(std::string_view rangeTags) {
  RaiseOpenFileLimit();
  const Result<std::string> folder = GetWorkingFolder();
  if (!folder) return folder.ToOutcome();
  // What killed runs left goes now, not only when this run ends.
  SweepWorkingFolder(folder.Value(), rangeTags);
  return Outcome();
}

void CMpegWorkFile::SweepTempFiles(std::string_view rangeTags) {
  // Without a working folder there is nothing of this run's to sweep.
  if (const Result<std::string> folder = GetWorkingFolder()) SweepWorkingFolder(folder.Value(), rangeTags);
  ReleaseAllHolds();
}

