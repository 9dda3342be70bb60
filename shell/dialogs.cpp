#include "shell/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <cstdlib>
#include <fstream>

#include "res/strings.h"

namespace {
ErrorBoxHook& Hook() {
  static ErrorBoxHook hook;
  return hook;
}

// The file the whole-program seam adds each box's text to; null while it is not set.
const char* ErrorBoxLog() {
  const char* log = std::getenv(kErrorBoxLogVariable);
  return log && *log ? log : nullptr;
}
}  // namespace

void SetErrorBoxHookForTesting(ErrorBoxHook hook) { Hook() = std::move(hook); }

void ShowErrorBox(const std::string& message) {
  if (Hook()) {
    Hook()(message);
    return;
  }
  if (const char* log = ErrorBoxLog()) {
    std::ofstream(log, std::ios::app | std::ios::binary) << message << '\n';
    return;
  }
  // A box during busy work is answered with the ordinary pointer.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(kt_res::kAppTitle),
                        QString::fromUtf8(message));
  if (busy) QApplication::restoreOverrideCursor();
}

void MessageBoxReporter::ReportError(const std::string& message) { ShowErrorBox(message); }

void ShowStartUpErrorBox(const std::string& message) {
  // Started without a screen (offscreen, minimal: a script), nobody could answer the box and the
  // start would wait for ever; the standard error line is all there is.
  const QString platform = QGuiApplication::platformName();
  const bool screen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  if (screen || Hook() || ErrorBoxLog()) ShowErrorBox(message);
}

void StartUpReporter::ReportError(const std::string& message) {
  ReportToStandardError(message);
  ShowStartUpErrorBox(message);
}

JapaneseQt::JapaneseQt()
    : m_hasTexts(m_texts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                 QCoreApplication::installTranslator(&m_texts)) {
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

JapaneseQt::~JapaneseQt() { QLocale::setDefault(m_previousLocale); }

QtFileDialog::QtFileDialog(bool openDialog, unsigned flags) : m_open(openDialog), m_flags(flags) {}

int QtFileDialog::DoModal() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!GetTitle().empty()) dialog.setWindowTitle(QString::fromUtf8(GetTitle()));
  QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
  if (!(m_flags & OFN_OVERWRITEPROMPT)) options |= QFileDialog::DontConfirmOverwrite;
  dialog.setOptions(options);
  // Names only, as the common dialog opens: the details' dates follow the system's locale.
  dialog.setViewMode(QFileDialog::List);
  if (!GetFileName().empty()) dialog.selectFile(QFile::decodeName(GetFileName().c_str()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return IDOK;
}

void InstallQtFileDialogs() {
  SetFileDialogFactory([](bool openDialog, unsigned flags) -> std::unique_ptr<CFileDialog> {
    return std::make_unique<QtFileDialog>(openDialog, flags);
  });
}
