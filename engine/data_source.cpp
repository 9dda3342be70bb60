#include "engine/data_source.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "framework/error_report.h"
#include "framework/signal_route.h"

namespace {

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
  static const bool routed = RouteSignal(LeaseBreakSignal(), [](int, int descriptor) {
    const std::vector<CDataSource*> sources = Leased();
    for (CDataSource* source : sources) {
      if (source->m_source.GetDescriptor() == descriptor) source->OnLeaseBroken();
    }
  });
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

void CDataSource::UseSourceRange(uint64_t start, uint64_t length, const std::string& workingPath) {
  m_inUse = true;
  m_start = start;
  m_length = length;
  m_workingPath = workingPath;
}

bool CDataSource::OpenRange(CFile& file, CFileException* error) const {
  return m_inUse && file.OpenRange(m_source, m_start, m_length, error);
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
  if (!m_inUse) {
    Release();
    return;
  }
  const bool damagedBefore = m_damaged;
  const std::string sourcePath = m_source.GetFilePath();
  try {
    CFile working, view;
    CFileException error;
    if (!working.Open(m_workingPath, kCreateMode, &error)) throw error;
    if (!OpenRange(view, &error)) throw error;
    if (working.CopyFrom(view, m_length) != m_length) throw CFileException(sourcePath, EIO);
    if (m_copyListener) m_copyListener(working);
    working.Close();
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

int CDataSource::BreakLeasesForTesting() {
  const std::vector<CDataSource*> sources = Leased();
  for (CDataSource* source : sources) source->OnLeaseBroken();
  return static_cast<int>(sources.size());
}
