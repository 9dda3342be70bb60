#include "engine/data_source.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <vector>

#include "framework/error_report.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/signal_route.h"

namespace {

// The source, and the copy a break made of its range: read by views, never opened exclusively.
constexpr unsigned kSharedReadMode = CFile::modeRead | CFile::shareDenyNone;

bool g_leasesEnabled = true;
bool g_leaseLostForTesting = false;
long g_fileSystemTypeForTesting = 0;

// Never destroyed: a work file that outlives static destruction (the window's) still forgets itself.
std::vector<CDataSource*>& Leased() {
  static auto* sources = new std::vector<CDataSource*>;
  return *sources;
}

void Forget(CDataSource* source) {
  auto& all = Leased();
  all.erase(std::remove(all.begin(), all.end(), source), all.end());
}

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

bool CDataSource::ReadState(int descriptor, State& state) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) return false;
  state = {st.st_dev,
           st.st_ino,
           st.st_size,
           static_cast<int64_t>(st.st_mtim.tv_sec),
           static_cast<int64_t>(st.st_mtim.tv_nsec),
           static_cast<int64_t>(st.st_ctim.tv_sec),
           static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

CDataSource::~CDataSource() {
  Forget(this);
  if (m_leased) m_source.ReleaseLease();
}

bool CDataSource::OpenSource(const std::string& path, CFileException* error) {
  Reset();
  if (!m_source.Open(path, kSharedReadMode, error)) return false;
  (void)ReadState(m_source.GetDescriptor(), m_opened);
  if (!g_leasesEnabled || !FileSystemTrustsLeases(FileSystemTypeOf(m_source.GetDescriptor()))) return true;
  // The handler before the lease, so that no break can find the signal's default action.
  static const bool routed = RouteSignal(LeaseBreakSignal(), [](int, int descriptor) { ServeBreakOf(descriptor); });
  State leased;
  if (!routed || !m_source.TakeReadLease(LeaseBreakSignal()) || !ReadState(m_source.GetDescriptor(), leased)) {
    m_source.ReleaseLease();
    return true;
  }
  m_leased = true;
  m_opened = leased;
  Leased().push_back(this);
  return true;
}

void CDataSource::ServeBreakOf(int descriptor) {
  const std::vector<CDataSource*> sources = Leased();
  for (CDataSource* source : sources) {
    if (source->m_source.GetDescriptor() != descriptor) continue;
    if (IsLongWorkRunning()) {
      // Work on another thread may be reading the source: it learns of the break from the mark
      // and stops; the copy is made once it has ended, here on the window's thread.
      source->m_brokenDuringWork = true;
      RunWhenLongWorkEnds([descriptor] { ServeBreakOf(descriptor); });
      continue;
    }
    source->m_brokenDuringWork = false;
    source->OnLeaseBroken();
  }
}

void CDataSource::UseSourceRange(uint64_t start, uint64_t length, const CFile& working) {
  CFileException error;
  if (!m_working.OpenDescriptor(working.GetDescriptor(), working.GetFilePath(), kSharedReadMode, &error)) throw error;
  m_origin = std::make_shared<CFileOrigin>(m_source.GetDescriptor(), m_source.GetFilePath());
  m_inUse = true;
  m_start = start;
  m_length = length;
  if (m_breakPending) OnLeaseBroken();
}

CFilePieces CDataSource::RangePieces() const {
  if (!m_inUse) return {};
  return {{m_origin, m_start, m_length}};
}

bool CDataSource::IsIntact() const {
  if (!m_inUse) return true;
  if (g_leaseLostForTesting) return false;
  if (m_leased && m_source.HoldsReadLease()) return true;
  // Broken (the writer still waits for the release) or lost: only a file that has not changed
  // since the lease was taken still holds what was read from it.
  State now;
  return m_leased && ReadState(m_source.GetDescriptor(), now) && now == m_opened;
}

bool CDataSource::IsUnchangedSinceOpen() const {
  State now;
  struct stat named {};
  return m_source.IsOpen() && ReadState(m_source.GetDescriptor(), now) && now == m_opened &&
         ::stat(m_source.GetFilePath().c_str(), &named) == 0 && named.st_dev == m_opened.device &&
         named.st_ino == m_opened.inode;
}

std::string CDataSource::DamageReason() const {
  if (!m_damaged) return std::string();
  return m_copyFailure.empty() ? std::string(reason::kDataMayBeDamaged) : reason::CannotCopyBeforeWriter(m_copyFailure);
}

void CDataSource::Release() {
  if (m_inUse && !IsIntact()) NoteDamage();
  Forget(this);
  if (m_leased) m_source.ReleaseLease();
  m_leased = false;
  m_inUse = false;
  m_breakPending = false;
  m_origin.reset();  // views still open keep it
  for (CFile* file : {&m_source, &m_working}) {
    try {
      file->Close();
    } catch (const CFileException&) {
    }
  }
}

void CDataSource::Reset() {
  Release();
  m_damaged = false;
  m_copyFailure.clear();
}

void CDataSource::OnLeaseBroken() {
  // Open is still reading the source (the writer waits meanwhile): the copy comes with the range.
  if (!m_inUse) {
    m_breakPending = m_leased;
    return;
  }
  m_breakPending = false;
  const bool damagedBefore = m_damaged;
  const std::string sourcePath = m_source.GetFilePath();
  try {
    CFile view;
    CFileException error;
    if (!view.OpenPieces(RangePieces(), sourcePath, &error)) throw error;
    m_working.SeekToBegin();
    if (m_working.CopyFrom(view, m_length) != m_length) throw CFileException(sourcePath, EIO);
    // Every view of the source reads the copy from here on, at the same positions.
    m_origin->RepointTo(m_working.GetDescriptor(), m_working.GetFilePath(), m_start);
    Release();  // the data is the working file's now
  } catch (const CFileException& failure) {
    // No copy: the data stays the source's range, without the lease the other process waits for.
    // The reason is the copy's own (no space, a read error), not a change of the source.
    m_copyFailure = failure.GetReason();
    NoteDamage();
    Forget(this);
    m_source.ReleaseLease();
    m_leased = false;
  }
  if (m_damaged && !damagedBefore) AfxReportError(FileErrorMessage(sourcePath, DamageReason()));
}

bool CDataSource::IsSourceFile(const std::string& path) const {
  struct stat named {}, held {};
  return m_source.IsOpen() && ::stat(path.c_str(), &named) == 0 && ::fstat(m_source.GetDescriptor(), &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void CDataSource::SetLeasesEnabledForTesting(bool enabled) { g_leasesEnabled = enabled; }

void CDataSource::SetLeaseLostForTesting(bool lost) { g_leaseLostForTesting = lost; }

void CDataSource::SetFileSystemTypeForTesting(long type) { g_fileSystemTypeForTesting = type; }

int CDataSource::PostLeaseBreaksForTesting() {
  const std::vector<CDataSource*> sources = Leased();
  for (CDataSource* source : sources) PostRoutedSignalForTesting(LeaseBreakSignal(), source->m_source.GetDescriptor());
  return static_cast<int>(sources.size());
}

int CDataSource::BreakLeasesForTesting() {
  const std::vector<CDataSource*> sources = Leased();
  for (CDataSource* source : sources) source->OnLeaseBroken();
  return static_cast<int>(sources.size());
}
