// The message catalogue: this program's reasons and the messages that carry a reason, in the
// driver's words or, while the window's texts are on, in Japanese like the rest of the window.
// Nothing here raises.
#pragma once

#include <string>

// The reasons this program words itself (the system's own come from errno). They are kept in
// these words, as the driver prints them; the window shows them in Japanese.
namespace reason {
inline constexpr char kNotARegularFile[] = "not a regular file";
inline constexpr char kFourGiBOrMore[] = "4 GiB or more";
inline constexpr char kResultFourGiBOrMore[] = "the result would be 4 GiB or more";
inline constexpr char kNoFileLoaded[] = "no file is loaded";
inline constexpr char kNoAssociatedProgram[] = "no program is associated with this type of file";
inline constexpr char kReadOnlyFile[] = "the file is read-only";
inline constexpr char kInUseByAnotherRun[] = "the file is in use by another run (being saved or read)";
inline constexpr char kBeingSavedByAnotherRun[] = "in use by another run (being saved)";
inline constexpr char kChangedWhileSaved[] = "the file changed while it was being saved";
inline constexpr char kNewFileReplaced[] = "the new file was replaced while it was being written";
inline constexpr char kWritableByOthers[] = "writable by other users";
inline constexpr char kSourceWantedDuringSave[] =
    "another program opened the source for writing during the save: nothing was saved";
inline constexpr char kCancelled[] = "cancelled";
inline constexpr char kDataMayBeDamaged[] = "the source changed before its data was copied: the data may be damaged";
inline constexpr char kSourceChangedWhileCopied[] = "the file changed while it was being copied";
inline constexpr char kPastedDataMayBeDamaged[] =
    "it was copied from a source that changed meanwhile: the data may be damaged";
inline constexpr char kNoAudioFrame[] = "no MPEG audio frame starts in it";
inline constexpr char kFramesDiffer[] = "its frames differ from the data's in MPEG version, layer or sampling rate";
inline constexpr char kNoWholeFrame[] = "the selection holds no whole frame";
inline constexpr char kClipboardEmpty[] = "nothing is on the clipboard";
inline constexpr char kNoMpegAudio[] = "no MPEG audio frame was found: the file opens with no audio data";
inline constexpr char kOtherWaveFormat[] =
    "a WAVE file of another format than MPEG audio: the file opens with no audio data";

// Reasons that name a folder or a file; worded like the fixed ones above.
std::string CannotMakeNewFileIn(const std::string& folder, const std::string& why);
std::string CannotMakeWorkingFileIn(const std::string& folder, const std::string& why);
std::string BadWorkingFolder(const std::string& folder, const std::string& why);
std::string AllRangeNamesTaken(const std::string& name, const std::string& folder);
// The copy a lease break needed (before another program writes the source) failed: why.
std::string CannotCopyBeforeWriter(const std::string& why);
}  // namespace reason

// Whether the messages below are the window's: all in Japanese, like the rest of the window. The
// window switches it on for its lifetime; the driver leaves it off. Returns the previous value.
bool SetWindowTexts(bool on);
// reason as the messages give it: the system's texts as they are, this program's own in Japanese
// while the window's texts are on.
std::string ReasonText(const std::string& reason);

// The framework's text for a file error that ended a command: the file and its reason.
std::string FileErrorMessage(const std::string& path, const std::string& reason);
// A file that could not be opened at all.
std::string CannotOpenMessage(const std::string& path, const std::string& reason);
// A save that did not replace the file.
std::string CannotSaveMessage(const std::string& path, const std::string& reason);
// A file a command needed and could not create.
std::string CannotCreateMessage(const std::string& path, const std::string& reason);
// A file that Paste or Import could not insert.
std::string CannotInsertMessage(const std::string& path, const std::string& reason);
// A file that opened but could not be read (settings).
std::string CannotReadMessage(const std::string& path, const std::string& reason);
// A program that could not be started.
std::string CannotStartMessage(const std::string& program, const std::string& reason);
// A file that no program could be found to play.
std::string CannotPlayMessage(const std::string& path, const std::string& reason);
