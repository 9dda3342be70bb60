// A file the data reads where it lies (the opened source, a large import), kept open for reading
// (never exclusively) under a read lease. Before another process may write or truncate it, the
// system tells this run; the bytes the data reads of it are then copied into a file of this run,
// every view re-pointed to the copy at the same positions, and only then is the lease let go.
//
// This is the one place that knows how a break is served. The signal route feeds it; the break is
// served on the thread that routes signals: from the program's loop, or between the chunks of a
// long read or copy, where the readers ask for it (ServePendingBreaks, LeaseWatch). While long
// work runs on another thread, the copy waits for the work's end and the work learns of the break
// (BrokenDuringWork), so that whatever may read the file stops.
// Nothing here raises: a break's copy that fails is noted as damage with its reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/failure.h"
#include "framework/file.h"
#include "framework/long_work.h"

class SourceLease {
 public:
  // Makes the file a break copies the leased bytes into: new, empty, open for reading and
  // writing; the failure names the file that could not be made. Does not raise.
  using CopyFileMaker = std::function<Outcome(CFile& copy)>;

  SourceLease() = default;
  ~SourceLease();  // lets go, as Release
  SourceLease(const SourceLease&) = delete;
  SourceLease& operator=(const SourceLease&) = delete;

  // Opens path for reading and takes the read lease on it, the break's handler in place first.
  // Fails when it cannot be opened; done without a lease when none can be taken or none is to be
  // trusted (FUSE and network file systems, where the file can change without a break): then the
  // file is to be copied (see IsLeased) and checked unchanged after the copy
  // (IsUnchangedSinceOpen). Does not raise.
  Outcome Open(const std::string& path);
  // Takes a read lease on the file open on file (an outside file being imported), through an open
  // of its own that is checked to be that very file. false, with nothing kept, when no lease can
  // be taken or trusted.
  bool TakeOn(const CFile& file);
  bool IsLeased() const { return m_leased; }
  // The file as Open opened it, for reading its layout and its head and tail.
  CFile& File() { return m_file; }

  // From now on the data reads the file's bytes start … start + length − 1 through Pieces(); a
  // break copies them into the file makeCopy makes. A break that came before is served now.
  void Use(uint64_t start, uint64_t length, CopyFileMaker makeCopy);
  bool IsInUse() const { return m_inUse; }
  // The range as a piece of the file's origin: every view of it reads the copy once a break made
  // one. Empty while not in use.
  CFilePieces Pieces() const;
  // Descriptors kept besides the range's origin: the file as opened.
  size_t KeptDescriptorCount() const { return m_file.IsOpen() ? 1 : 0; }

  // Whether the file can have changed since the lease was taken: the lease lost (broken and not
  // released in time) and the file changed since. A lease not in use is intact.
  bool IsIntact() const;
  // Whether the file's size, change and modification times are those it had at the open, and its
  // path still names it. A heuristic for copies made without a lease: timestamps are coarse and
  // FUSE may cache them.
  bool IsUnchangedSinceOpen() const;
  // The data was read from a file that may have changed before the copy or the read ended.
  bool MayBeDamaged() const { return m_damaged; }
  void NoteDamage() { m_damaged = true; }
  // Why the data may be damaged: the lease lost and the file changed, or the copy a break needed
  // failed (its reason). Empty while not MayBeDamaged.
  std::string DamageReason() const;
  // Whether path names the leased file itself (the same file, by whatever name).
  bool IsFile(const std::string& path) const;

  // The data is elsewhere now: checks the file is intact (else notes damage), releases the lease
  // and closes the file. Nothing when no lease is in use.
  void Release();
  // Starts over: releases and forgets any damage noted.
  void Reset();
  // The lease is broken: copies the range, re-points every view of it (also one a running command
  // reads) to the copy, checks the file was intact throughout and releases, so that the other
  // process may go on.
  void ServeBreak();
  // Whether the lease was broken while long work ran on another thread (its copy waits for the
  // work's end). Safe to ask from any thread.
  bool BrokenDuringWork() const { return m_brokenDuringWork.load(); }

  // The readers' question between the chunks of a long read or copy, safe from any thread: on the
  // thread that routes signals, the breaks that came are served now; elsewhere nothing happens.
  static void ServePendingBreaks();

  // Test seams. Without leases every file is copied as where none can be taken. A lost lease makes
  // the next check find the file changed.
  static void SetLeasesEnabledForTesting(bool enabled);
  static void SetLeaseLostForTesting(bool lost);
  // Makes every file seem to lie on a file system of that statfs type (0: as it is).
  static void SetFileSystemTypeForTesting(long type);
  // Serves the break of every lease in this process at once. How many.
  static int BreakLeasesForTesting();
  // Sends the break of every lease as the kernel's signal does: served when next asked or
  // dispatched. How many.
  static int PostLeaseBreaksForTesting();

 private:
  // The file as it was when opened (for a lease: when the lease was taken).
  struct State {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const State&) const = default;
  };
  static bool ReadState(int descriptor, State& state);
  // Takes the lease on descriptor (this lease's), its handler routed first. false when none.
  bool Lease(int descriptor);
  // Lets go of the lease itself (not of the range).
  void Unlease();
  // The break of the lease taken on descriptor, as the signal route delivers it.
  static void OnBreakSignal(int descriptor);
  // Copies the range away and re-points its views: whether the file was intact until the copy
  // was whole. Raises CFileException.
  bool CopyAway();

  CFile m_file;
  // What views of the range read: the file, or after a break the copy.
  std::shared_ptr<CFileOrigin> m_origin;
  CopyFileMaker m_makeCopy;
  // The descriptor the lease was taken on: the system names it in the break's signal.
  int m_leaseDescriptor = -1;
  bool m_leased = false;
  bool m_inUse = false;
  // A break that came before the range was known: served once it is.
  bool m_breakPending = false;
  bool m_damaged = false;
  std::atomic<bool> m_brokenDuringWork{false};
  uint64_t m_start = 0;
  uint64_t m_length = 0;
  State m_opened;
  std::string m_copyFailure;
  // The leases this process holds, linked through themselves (see source_lease.cpp).
  SourceLease* m_next = nullptr;
  SourceLease* m_previous = nullptr;
};

// While it lives, each step of this thread's reads and copies asks for the breaks that came to be
// served (see SourceLease::ServePendingBreaks): a long command lets a writer go on without waiting
// for the command's end.
class LeaseWatch {
 public:
  LeaseWatch();

 private:
  CopyProgressScope m_scope;
};

// The real-time signal the system sends on a lease break.
int LeaseBreakSignal();

// Whether leases on a file of that statfs type tell of every change: not on FUSE (virtiofs
// included) and network file systems, whose files change elsewhere without a break.
bool FileSystemTrustsLeases(long type);
