// The editing session: the opened file's working copy, the selection and its fine adjustment,
// the clipboard and the commands on them. No window: the view draws it and turns pointer events
// into calls on it; the document owns it; the driver and the tests call it. What reads the data
// (the commands, PrepareSelection, State) raises CFileException on read errors, as said below;
// the selection's, the adjustment's and the status's setters and getters do not raise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/failure.h"

class CFile;

// What the session shows, as plain values (the driver's state step prints them).
struct SessionState {
  double selStart = 0.0;
  double selEnd = 0.0;
  double adjustLeft = 0.5;
  double adjustRight = 0.5;
  std::string status;
  bool clipboard = false;
  uint64_t dataBytes = 0;
  uint32_t bitrate = 0;
  uint32_t sampleRate = 0;
  uint32_t duration = 0;
};

class EditSession {
 public:
  // changed is called when a command changed what is shown (the data, the selection reset): the
  // views repaint. Setting the selection or the status is left to its caller to show.
  void SetChangeListener(std::function<void()> changed) { m_changed = std::move(changed); }

  // Loading and saving: 1 on success, 0 with failure (when given) saying why, untold; a save the
  // user stopped is cancelled. Do not raise.
  int Load(const std::string& path, Failure* failure = nullptr);
  int Save(const std::string& path, Failure* failure = nullptr);
  bool IsFileLoaded() const { return !m_work.m_displayName.empty(); }

  CMpegWorkFile& Work() { return m_work; }
  const CMpegWorkFile& Work() const { return m_work; }
  SessionState State();

  // The selection, as fractions of the data's length (in any order, also outside 0 … 1 between
  // commands), and the fine adjustment of its ends (0 … 1, 0.5 neutral).
  double SelectionStart() const { return m_selStart; }
  double SelectionEnd() const { return m_selEnd; }
  void Select(double start, double end);
  void SetSelectionStart(double start);
  void SetSelectionEnd(double end);
  double AdjustLeft() const { return m_adjustLeft; }
  double AdjustRight() const { return m_adjustRight; }
  void SetAdjust(double left, double right);
  void SetAdjustLeft(double left) { SetAdjust(left, m_adjustRight); }
  void SetAdjustRight(double right) { SetAdjust(m_adjustLeft, right); }
  // The selection 0 … 1.
  void ResetSelection();
  const std::string& StatusText() const { return m_statusText; }
  void SetStatusText(std::string text);
  // The clipboard's range file; empty while the clipboard is.
  const std::string& ClipboardPath() const { return m_clipPath; }
  bool HasClipboard() const { return !m_clipPath.empty(); }

  // Selection preparation and the commands. Raise CFileException on read and write errors midway
  // (the command dispatch tells them); a command's outcome says why it stopped otherwise, worded
  // as the user is told it and untold (the command dispatch tells it). A command that stops
  // changes nothing.
  void PrepareSelection();
  Outcome RemoveBefore();
  Outcome RemoveAfter();
  Outcome ExtractSelection();
  Outcome Copy();
  Outcome Cut();
  Outcome Paste();
  // Writes the selection into a new range file (rangePath as for WriteRangeToTemp); fails when the
  // data or the file cannot be opened or made. wholeWhenEmpty: a selection that holds no frame
  // writes the whole data instead.
  Outcome WriteSelectionToTemp(char tag, std::string& rangePath, bool wholeWhenEmpty = false);
  // Done once the data is the data without the selection; fails when it stopped first.
  Outcome DeleteSelection();
  // Inserts the file at path at the fraction at of the data, after the data's header frame when
  // it has one: an outside file (copyIn) as its audio frames only, through a working copy of them;
  // a range file of this run (the clipboard) as it is, but for a header frame at its start where
  // the stream has one already or the point is not the stream's start. A copy the user stopped is
  // cancelled.
  Outcome InsertFileAt(double at, const std::string& path, bool copyIn);

 private:
  void Changed() {
    if (m_changed) m_changed();
  }
  enum class RangeEdge { DataStart, SelectionStart, DataEnd };
  Outcome KeepRange(RangeEdge from, RangeEdge to);
  // A command's steps that can fail, worded as the user is told: the command stops at a failed one.
  // Do not raise.
  Outcome OpenData(CFile& data);
  Outcome OpenToRead(CFile& file, const std::string& path);

  CMpegWorkFile m_work;
  double m_selStart = 0.0;
  double m_selEnd = 0.0;
  double m_adjustLeft = 0.5;
  double m_adjustRight = 0.5;
  std::string m_clipPath;
  std::string m_statusText;
  std::function<void()> m_changed;
};
