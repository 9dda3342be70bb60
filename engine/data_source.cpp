#include "engine/data_source.h"

#include <algorithm>

void DataSource::UseSourceRange(uint64_t start, uint64_t length, const CFile& working) {
  CFileException error;
  if (!m_working.OpenDescriptor(working.GetDescriptor(), working.GetFilePath(), CFile::modeRead | CFile::shareDenyNone,
                                &error)) {
    throw error;
  }
  // The break's copy goes into the working file through a descriptor of its own; the one kept
  // for it goes then.
  m_source.Use(start, length, [this](CFile& copy) {
    CFileException why;
    const bool taken = copy.OpenDescriptor(m_working.GetDescriptor(), m_working.GetFilePath(),
                                           CFile::modeRead | CFile::shareDenyNone, &why);
    try {
      m_working.Close();
    } catch (const CFileException&) {
    }
    return taken ? Outcome() : Outcome(Failure(why));
  });
}

bool DataSource::ReadInPlace(const CFile& file, uint64_t start, uint64_t end, SourceLease::CopyFileMaker makeCopy,
                              CFilePieces& pieces) {
  if (end <= start) return false;
  // A file read in place already, over that range: its origin serves, one descriptor a file.
  // The opened source too: a file imported into itself takes no second lease.
  const CFileIdentity id = file.GetIdentity();
  std::vector<const SourceLease*> inPlace{&m_source};
  for (const auto& import : m_imports) inPlace.push_back(import.get());
  for (const SourceLease* import : inPlace) {
    const CFilePieces range = import->Pieces();
    if (range.empty() || !(range.front().origin->Identity() == id) || !import->IsLeased()) continue;
    if (range.front().start <= start && end <= range.front().start + range.front().length) {
      pieces = {{range.front().origin, start, end - start}};
      return true;
    }
  }
  auto lease = std::make_unique<SourceLease>();
  if (!lease->TakeOn(file)) return false;
  lease->Use(start, end - start, std::move(makeCopy));
  pieces = lease->Pieces();
  m_imports.push_back(std::move(lease));
  return true;
}

void DataSource::LetGoOfImports(const std::function<bool(const std::shared_ptr<CFileOrigin>&)>& unreachable) {
  std::erase_if(m_imports, [&](const std::unique_ptr<SourceLease>& import) {
    const CFilePieces range = import->Pieces();
    // Copied away by a break and intact: nothing of the file is read any more.
    if (range.empty()) return !import->MayBeDamaged();
    if (!unreachable(range.front().origin)) return false;
    if (!import->MayBeDamaged()) return true;
    import->Release();  // nothing reads it: its descriptor goes, the damage it noted stays
    return false;
  });
}

size_t DataSource::LeasedImportCount() const {
  return static_cast<size_t>(
      std::count_if(m_imports.begin(), m_imports.end(), [](const auto& import) { return import->IsInUse(); }));
}

bool DataSource::IsIntact() const {
  return m_source.IsIntact() &&
         std::all_of(m_imports.begin(), m_imports.end(), [](const auto& import) { return import->IsIntact(); });
}

bool DataSource::MayBeDamaged() const {
  return m_source.MayBeDamaged() ||
         std::any_of(m_imports.begin(), m_imports.end(), [](const auto& import) { return import->MayBeDamaged(); });
}

std::string DataSource::DamageReason() const {
  if (m_source.MayBeDamaged()) return m_source.DamageReason();
  for (const auto& import : m_imports) {
    if (import->MayBeDamaged()) return import->DamageReason();
  }
  return std::string();
}

void DataSource::Release() {
  m_source.Release();
  try {
    m_working.Close();
  } catch (const CFileException&) {
  }
}

void DataSource::Reset() {
  Release();
  m_source.Reset();
  m_imports.clear();
}

bool DataSource::CopyAwayFilesNamed(const std::string& path) {
  bool stillInPlace = false;
  auto copyAway = [&](SourceLease& lease) {
    if (!lease.IsInUse() || !lease.IsFile(path)) return;
    lease.ServeBreak();
    stillInPlace = stillInPlace || lease.IsInUse();
  };
  copyAway(m_source);
  for (const auto& import : m_imports) copyAway(*import);
  return stillInPlace;
}

bool DataSource::BrokenDuringWork() const {
  return m_source.BrokenDuringWork() ||
         std::any_of(m_imports.begin(), m_imports.end(), [](const auto& import) { return import->BrokenDuringWork(); });
}
