#include "engine/source_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "framework/error_report.h"
#include "framework/message_catalogue.h"
#include "framework/signal_route.h"

namespace {

// The leased file, and the copy a break made of its range: read by views, never opened exclusively.
constexpr unsigned kSharedReadMode = CFile::modeRead | CFile::shareDenyNone;

bool g_leasesEnabled = true;
std::atomic<bool> g_leaseLostForTesting{false};
long g_fileSystemTypeForTesting = 0;

// The leases this process holds: a list linked through the leases themselves, so that a lease
// that outlives static destruction (the window's work file) still unlinks itself from plain
// pointers. A break's signal names the descriptor, which finds its lease here.
constinit SourceLease* g_firstLease = nullptr;
constinit std::mutex g_leasesMutex;

long FileSystemTypeOf(int descriptor) {
  if (g_fileSystemTypeForTesting != 0) return g_fileSystemTypeForTesting;
  struct statfs fs {};
  return ::fstatfs(descriptor, &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
}

}  // namespace

int LeaseBreakSignal() { return SIGRTMIN + 1; }

bool FileSystemTrustsLeases(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x65735546:  // FUSE, virtiofs too
    case 0x6969:      // NFS
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x01021997:  // 9p
    case 0x00C36400:  // Ceph
      return false;
    default:
      return true;
  }
}

LeaseWatch::LeaseWatch() : m_scope([](uint64_t) { SourceLease::ServePendingBreaks(); }) {}

void SourceLease::ServePendingBreaks() { PollRoutedSignals(); }

bool SourceLease::ReadState(int descriptor, State& state) {
  struct stat st {};
  if (descriptor < 0 || ::fstat(descriptor, &st) != 0) return false;
  state = {st.st_dev,
           st.st_ino,
           st.st_size,
           static_cast<int64_t>(st.st_mtim.tv_sec),
           static_cast<int64_t>(st.st_mtim.tv_nsec),
           static_cast<int64_t>(st.st_ctim.tv_sec),
           static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

SourceLease::~SourceLease() { Release(); }

Outcome SourceLease::Open(const std::string& path) {
  Reset();
  CFileException error;
  if (!m_file.Open(path, kSharedReadMode, &error)) return Failure(error);
  // A lease taken keeps the state it was taken with.
  if (!Lease(m_file.GetDescriptor())) (void)ReadState(m_file.GetDescriptor(), m_opened);
  return Outcome();
}

bool SourceLease::TakeOn(const CFile& file) {
  Reset();
  if (!g_leasesEnabled || file.GetDescriptor() < 0) return false;
  try {
    // An open of its own, not a duplicate: the lease and the signal belong to the open, and the
    // import's open holds a lock that would keep other runs from saving over the file.
    // Opened through the import's descriptor, never its name again: whatever took the name since,
    // this is the file the import read.
    CFile own;
    if (!own.Open("/proc/self/fd/" + std::to_string(file.GetDescriptor()), kSharedReadMode)) return false;
    const CFileIdentity id = own.GetIdentity();
    if (id.inode == 0 || !(id == file.GetIdentity())) return false;
    m_origin = std::make_shared<CFileOrigin>(own.GetDescriptor(), file.GetFilePath());
    own.Close();
  } catch (const CFileException&) {
    m_origin.reset();
    return false;
  }
  if (!Lease(m_origin->Descriptor())) {
    m_origin.reset();
    return false;
  }
  return true;
}

bool SourceLease::Lease(int descriptor) {
  if (!g_leasesEnabled || !FileSystemTrustsLeases(FileSystemTypeOf(descriptor))) return false;
  // The handler before the lease, so that no break can find the signal's default action.
  static const bool routed = RouteSignal(LeaseBreakSignal(), [](int, int about) { OnBreakSignal(about); });
  State leased;
  // The signal first: a break that comes at once must not go to the default (SIGIO) action.
  if (!routed || ::fcntl(descriptor, F_SETSIG, LeaseBreakSignal()) != 0 ||
      ::fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0 || !ReadState(descriptor, leased)) {
    (void)::fcntl(descriptor, F_SETLEASE, F_UNLCK);
    return false;
  }
  m_leased = true;
  m_leaseDescriptor = descriptor;
  m_opened = leased;
  const std::lock_guard<std::mutex> lock(g_leasesMutex);
  m_next = g_firstLease;
  m_previous = nullptr;
  if (g_firstLease) g_firstLease->m_previous = this;
  g_firstLease = this;
  return true;
}

void SourceLease::Unlease() {
  if (!m_leased) return;
  {
    const std::lock_guard<std::mutex> lock(g_leasesMutex);
    if (m_previous) m_previous->m_next = m_next;
    if (m_next) m_next->m_previous = m_previous;
    if (g_firstLease == this) g_firstLease = m_next;
    m_next = m_previous = nullptr;
  }
  if (m_leaseDescriptor >= 0) (void)::fcntl(m_leaseDescriptor, F_SETLEASE, F_UNLCK);
  m_leased = false;
  m_leaseDescriptor = -1;
}

void SourceLease::OnBreakSignal(int descriptor) {
  std::vector<SourceLease*> found;
  {
    const std::lock_guard<std::mutex> lock(g_leasesMutex);
    for (SourceLease* lease = g_firstLease; lease; lease = lease->m_next) {
      if (lease->m_leaseDescriptor == descriptor) found.push_back(lease);
    }
  }
  for (SourceLease* lease : found) {
    if (IsLongWorkRunning()) {
      // Work on another thread may be reading the file: it learns of the break from the mark and
      // stops; the copy is made once it has ended, here on the thread that serves signals.
      lease->m_brokenDuringWork = true;
      RunWhenLongWorkEnds([descriptor] { OnBreakSignal(descriptor); });
      continue;
    }
    lease->ServeBreak();
  }
}

void SourceLease::Use(uint64_t start, uint64_t length, CopyFileMaker makeCopy) {
  if (!m_origin) m_origin = std::make_shared<CFileOrigin>(m_file.GetDescriptor(), m_file.GetFilePath());
  m_makeCopy = std::move(makeCopy);
  m_inUse = true;
  m_start = start;
  m_length = length;
  if (m_breakPending) ServeBreak();
}

CFilePieces SourceLease::Pieces() const {
  if (!m_inUse) return {};
  return {{m_origin, m_start, m_length}};
}

bool SourceLease::IsIntact() const {
  if (!m_inUse) return true;
  if (g_leaseLostForTesting) return false;
  if (m_leased && ::fcntl(m_leaseDescriptor, F_GETLEASE) == F_RDLCK) return true;
  // Broken (the writer still waits for the release) or lost: only a file that has not changed
  // since the lease was taken still holds what was read from it.
  State now;
  return m_leased && ReadState(m_leaseDescriptor, now) && now == m_opened;
}

bool SourceLease::IsUnchangedSinceOpen() const {
  State now;
  struct stat named {};
  return m_file.IsOpen() && ReadState(m_file.GetDescriptor(), now) && now == m_opened &&
         ::stat(m_file.GetFilePath().c_str(), &named) == 0 && named.st_dev == m_opened.device &&
         named.st_ino == m_opened.inode;
}

std::string SourceLease::DamageReason() const {
  if (!m_damaged) return std::string();
  return m_copyFailure.empty() ? std::string(reason::kDataMayBeDamaged) : reason::CannotCopyBeforeWriter(m_copyFailure);
}

bool SourceLease::IsFile(const std::string& path) const {
  const int descriptor = m_file.IsOpen() ? m_file.GetDescriptor() : m_leaseDescriptor;
  struct stat named {}, held {};
  return descriptor >= 0 && ::stat(path.c_str(), &named) == 0 && ::fstat(descriptor, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void SourceLease::Release() {
  if (m_inUse && !IsIntact()) NoteDamage();
  Unlease();
  m_inUse = false;
  m_breakPending = false;
  m_origin.reset();  // views still open keep it
  m_makeCopy = nullptr;
  try {
    m_file.Close();
  } catch (const CFileException&) {
  }
}

void SourceLease::Reset() {
  Release();
  m_damaged = false;
  m_brokenDuringWork = false;
  m_copyFailure.clear();
}

bool SourceLease::CopyAway() {
  const std::string path = m_origin->GetFilePath();
  CFile copy;
  // A copy that cannot be made fails the break's copy as its read or write would.
  if (!m_makeCopy) throw CFileException(path, ENOENT);
  if (Outcome made = m_makeCopy(copy); !made) throw CFileException(made.Why().Path(), EIO, made.Why().Reason());
  CFileException error;
  CFile view;
  if (!view.OpenPieces(Pieces(), path, &error)) throw error;
  copy.SeekToBegin();
  if (copy.CopyFrom(view, m_length) != m_length) throw CFileException(path, EIO);
  // Asked while the lease is still there: the copy holds what the file held at the lease.
  const bool intact = IsIntact();
  // Every view of the range reads the copy from here on, at the same positions. Where the origin
  // held the lease's only descriptor, the lease went with it.
  const bool leaseWithOrigin = !m_file.IsOpen();
  m_origin->RepointTo(copy.GetDescriptor(), copy.GetFilePath(), m_start);
  if (leaseWithOrigin) m_leaseDescriptor = -1;
  return intact;
}

void SourceLease::ServeBreak() {
  m_brokenDuringWork = false;
  // The range is not known yet (the writer waits meanwhile): the copy comes with it.
  if (!m_inUse) {
    m_breakPending = m_leased;
    return;
  }
  m_breakPending = false;
  const bool damagedBefore = m_damaged;
  const std::string path = m_origin->GetFilePath();
  try {
    if (!CopyAway()) NoteDamage();
    m_inUse = false;  // the data is the copy's now
    Release();
  } catch (const CFileException& failure) {
    // No copy: the data stays the file's range, without the lease the other process waits for.
    // The reason is the copy's own (no space, a read error), not a change of the file.
    m_copyFailure = failure.GetReason();
    NoteDamage();
    Unlease();
  }
  if (m_damaged && !damagedBefore) AfxReportError(FileErrorMessage(path, DamageReason()));
}

void SourceLease::SetLeasesEnabledForTesting(bool enabled) { g_leasesEnabled = enabled; }

void SourceLease::SetLeaseLostForTesting(bool lost) { g_leaseLostForTesting = lost; }

void SourceLease::SetFileSystemTypeForTesting(long type) { g_fileSystemTypeForTesting = type; }

int SourceLease::PostLeaseBreaksForTesting() {
  std::vector<int> descriptors;
  {
    const std::lock_guard<std::mutex> lock(g_leasesMutex);
    for (SourceLease* lease = g_firstLease; lease; lease = lease->m_next) descriptors.push_back(lease->m_leaseDescriptor);
  }
  for (int descriptor : descriptors) PostRoutedSignalForTesting(LeaseBreakSignal(), descriptor);
  return static_cast<int>(descriptors.size());
}

int SourceLease::BreakLeasesForTesting() {
  std::vector<SourceLease*> leases;
  {
    const std::lock_guard<std::mutex> lock(g_leasesMutex);
    for (SourceLease* lease = g_firstLease; lease; lease = lease->m_next) leases.push_back(lease);
  }
  for (SourceLease* lease : leases) lease->ServeBreak();
  return static_cast<int>(leases.size());
}
