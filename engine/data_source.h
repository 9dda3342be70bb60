// The opened source as the data's origin: from Open, for as long as a piece of the data reads
// its range, the source is kept open for reading (not exclusively) under a read lease; before
// another process may write or truncate it, the range is copied into the working data file and
// the source let go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/file.h"

class CDataSource {
 public:
  CDataSource() = default;
  ~CDataSource();
  CDataSource(const CDataSource&) = delete;
  CDataSource& operator=(const CDataSource&) = delete;

  // Opens the source at path for reading and takes the read lease on it, the break's handler in
  // place first. false when it cannot be opened (error says why); true without a lease when none
  // can be taken or none is to be trusted (FUSE and network file systems, where the file can
  // change without a break), and the source is then to be copied as a whole (see IsLeased) and
  // checked unchanged after the copy (IsUnchangedSinceOpen).
  bool OpenSource(const std::string& path, CFileException* error);
  bool IsLeased() const { return m_leased; }
  // The source as opened, for reading its layout and its head and tail.
  CFile& Source() { return m_source; }
  // From now on the data is the source's bytes start … start + length − 1; a lease break copies
  // them into working (a new, empty working file of this run, open), through a descriptor of its
  // own on it. Raises CFileException when it cannot take that descriptor.
  void UseSourceRange(uint64_t start, uint64_t length, const CFile& working);
  bool IsSourceRange() const { return m_inUse; }
  // The range as a piece of the source's origin: every view of it reads the working file's copy
  // once a break made one. Empty while not IsSourceRange.
  CFilePieces RangePieces() const;
  // How many descriptors it keeps open besides the range's origin: the source and the working
  // file a break copies into, while the data is the source's range.
  size_t KeptDescriptorCount() const { return (m_source.IsOpen() ? 1 : 0) + (m_working.IsOpen() ? 1 : 0); }

  // Whether the source can have changed since the lease was taken: the lease lost (broken and
  // not released in time) and the file changed since. A source not in use is intact.
  bool IsIntact() const;
  // Whether the source's size, change and modification times are those it had at the open, and
  // its path still names it. A heuristic for copies made without a lease: timestamps are coarse
  // and FUSE may cache them.
  bool IsUnchangedSinceOpen() const;
  // The data was read from a source that may have changed before the copy or the read ended.
  bool MayBeDamaged() const { return m_damaged; }
  void NoteDamage() { m_damaged = true; }
  // Why the data may be damaged: the lease lost and the source changed, or the copy a break
  // needed failed (its reason). Empty while not MayBeDamaged.
  std::string DamageReason() const;

  // The data is elsewhere now: checks the source is intact (else notes damage), releases the
  // lease and closes the source. Nothing when no source is in use.
  void Release();
  // Starts over: releases and forgets any damage noted.
  void Reset();

  // The lease was broken: copies the range into the working file, re-points every view of the
  // source (also one a running command reads) to the copy, checks the source was intact
  // throughout, and releases, so the other process may go on.
  void OnLeaseBroken();
  // Whether the lease was broken while long work ran on another thread (its copy waits for the
  // work's end). Safe to ask from any thread: work that reads the source stops when it is.
  bool BrokenDuringWork() const { return m_brokenDuringWork.load(); }
  // Whether path names the source file itself (the same file, by whatever name).
  bool IsSourceFile(const std::string& path) const;

  // Test seams. Without leases Open copies as where none can be taken. A lost lease makes the
  // next check find the source changed.
  static void SetLeasesEnabledForTesting(bool enabled);
  static void SetLeaseLostForTesting(bool lost);
  // Makes every source seem to lie on a file system of that statfs type (0: as it is).
  static void SetFileSystemTypeForTesting(long type);
  // Runs the break of every leased source in this process, as the kernel's signal would.
  static int BreakLeasesForTesting();
  // Sends the break of every leased source as the kernel's signal does: served at the next
  // poll point or dispatch. How many.
  static int PostLeaseBreaksForTesting();

 private:
  // Serves the break of the source read through descriptor.
  static void ServeBreakOf(int descriptor);
  CFile m_source;
  std::atomic<bool> m_brokenDuringWork{false};
  // What views of the source read: the source, or after a break the working file's copy.
  std::shared_ptr<CFileOrigin> m_origin;
  bool m_leased = false;
  bool m_inUse = false;
  // A break that came while Open still read the layout: served once the range is known.
  bool m_breakPending = false;
  bool m_damaged = false;
  uint64_t m_start = 0;
  uint64_t m_length = 0;
  // The working data file a break copies the range into.
  CFile m_working;
  // The source as it was when opened (for a lease: when the lease was taken).
  struct State {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const State&) const = default;
  };
  static bool ReadState(int descriptor, State& state);
  State m_opened;
  // Why a break's copy failed, when it did.
  std::string m_copyFailure;
};

// The real-time signal the system sends on a lease break.
int LeaseBreakSignal();

// Whether leases on a file of that statfs type tell of every change: not on FUSE (virtiofs
// included) and network file systems, whose files change elsewhere without a break.
bool FileSystemTrustsLeases(long type);
