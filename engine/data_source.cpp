#include "engine/data_source.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "framework/error_report.h"
#include "framework/long_work.h"
#include "framework/signal_route.h"

namespace {

// The source, and the copy a break made of its range: read by views, never opened exclusively.
constexpr unsigned kSharedReadMode = CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary;
constexpr unsigned kCreateMode = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;

bool g_leasesEnabled = true;
bool g_leaseLostForTesting = false;

// Never destroyed: a work file that outlives static destruction (the window's) still forgets itself.
std::vector<CDataSource*>& Leased() {
  static auto* sources = new std::vector<CDataSource*>;
  return *sources;
}

void Forget(CDataSource* source) {
  auto& all = Leased();
  all.erase(std::remove(all.begin(), all.end(), source), all.end());
}

struct ChangeTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

bool ReadChangeTime(const CFile& file, ChangeTime& time) {
  struct stat st {};
  if (::fstat(file.GetDescriptor(), &st) != 0) return false;
  time = {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int64_t>(st.st_ctim.tv_nsec)};
  return true;
}

std::string DamagedDataMessage(const std::string& sourcePath) {
  return sourcePath + " は複製の前に変更されました。作業データは壊れているかもしれません";
}

}  // namespace

int LeaseBreakSignal() { return SIGRTMIN + 1; }

CDataSource::~CDataSource() {
  Forget(this);
  if (m_leased) m_source.ReleaseLease();
}

bool CDataSource::OpenSource(const std::string& path, CFileException* error) {
  Reset();
  if (!m_source.Open(path, kSharedReadMode, error)) return false;
  if (!g_leasesEnabled) return true;
  // The handler before the lease, so that no break can find the signal's default action.
  static const bool routed = RouteSignal(LeaseBreakSignal(), [](int, int descriptor) { ServeBreakOf(descriptor); });
  ChangeTime changed;
  if (!routed || !m_source.TakeReadLease(LeaseBreakSignal()) || !ReadChangeTime(m_source, changed)) {
    m_source.ReleaseLease();
    return true;
  }
  m_leased = true;
  m_changeSeconds = changed.seconds;
  m_changeNanoseconds = changed.nanoseconds;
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

void CDataSource::UseSourceRange(uint64_t start, uint64_t length, const std::string& workingPath) {
  m_origin = std::make_shared<CFileOrigin>(m_source);
  m_inUse = true;
  m_start = start;
  m_length = length;
  m_workingPath = workingPath;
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
  ChangeTime now;
  return m_leased && ReadChangeTime(m_source, now) && now.seconds == m_changeSeconds &&
         now.nanoseconds == m_changeNanoseconds;
}

void CDataSource::Release() {
  if (m_inUse && !IsIntact()) NoteDamage();
  Forget(this);
  if (m_leased) m_source.ReleaseLease();
  m_leased = false;
  m_inUse = false;
  m_breakPending = false;
  m_origin.reset();  // views still open keep it
  try {
    m_source.Close();
  } catch (const CFileException&) {
  }
}

void CDataSource::Reset() {
  Release();
  m_damaged = false;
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
    CFile working, view;
    CFileException error;
    if (!working.Open(m_workingPath, kCreateMode, &error)) throw error;
    if (!view.OpenPieces(RangePieces(), sourcePath, &error)) throw error;
    if (working.CopyFrom(view, m_length) != m_length) throw CFileException(sourcePath, EIO);
    working.Close();
    // Every view of the source reads the copy from here on, at the same positions.
    CFile copy;
    if (!copy.Open(m_workingPath, kSharedReadMode, &error)) throw error;
    m_origin->RepointTo(copy, m_start);
    Release();  // the data is the working file's now
  } catch (const CFileException&) {
    // No copy: the data stays the source's range, without the lease the other process waits for.
    NoteDamage();
    Forget(this);
    m_source.ReleaseLease();
    m_leased = false;
  }
  if (m_damaged && !damagedBefore) AfxReportError(DamagedDataMessage(sourcePath));
}

bool CDataSource::IsSourceFile(const std::string& path) const {
  struct stat named {}, held {};
  return m_source.IsOpen() && ::stat(path.c_str(), &named) == 0 && ::fstat(m_source.GetDescriptor(), &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void CDataSource::SetLeasesEnabledForTesting(bool enabled) { g_leasesEnabled = enabled; }

void CDataSource::SetLeaseLostForTesting(bool lost) { g_leaseLostForTesting = lost; }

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
