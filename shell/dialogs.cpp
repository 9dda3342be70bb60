#include "shell/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <fstream>

#include "framework/message_box.h"
#include "res/strings.h"

namespace {
ErrorBoxHook& Hook() {
  static ErrorBoxHook hook;
  return hook;
}

QuestionBoxHook& QuestionHook() {
  static QuestionBoxHook hook;
  return hook;
}

// The file the whole-program seam adds each box's text to; null while it is not set.
const char* ErrorBoxLog() {
  const char* log = std::getenv(kErrorBoxLogVariable);
  return log && *log ? log : nullptr;
}

// Under the whole-program seam the box's text goes to its file instead of the screen.
bool LoggedInstead(const std::string& text) {
  const char* log = ErrorBoxLog();
  if (!log) return false;
  std::ofstream(log, std::ios::app | std::ios::binary) << text << '\n';
  return true;
}

// A box during busy work is answered with the ordinary pointer.
class ArrowCursorWhileBusy {
 public:
  ArrowCursorWhileBusy() : m_busy(QApplication::overrideCursor() != nullptr) {
    if (m_busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowCursorWhileBusy() {
    if (m_busy) QApplication::restoreOverrideCursor();
  }
  ArrowCursorWhileBusy(const ArrowCursorWhileBusy&) = delete;
  ArrowCursorWhileBusy& operator=(const ArrowCursorWhileBusy&) = delete;

 private:
  bool m_busy;
};
}  // namespace

void SetErrorBoxHookForTesting(ErrorBoxHook hook) { Hook() = std::move(hook); }

void ShowErrorBox(const std::string& message) {
  if (Hook()) {
    Hook()(message);
    return;
  }
  if (LoggedInstead(message)) return;
  const ArrowCursorWhileBusy arrow;
  QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(kt_res::kAppTitle),
                        QString::fromUtf8(message));
}

void SetQuestionBoxHookForTesting(QuestionBoxHook hook) { QuestionHook() = std::move(hook); }

int ShowQuestionBox(const std::string& question) {
  if (QuestionHook()) return QuestionHook()(question);
  if (LoggedInstead(question)) return IDNO;
  const ArrowCursorWhileBusy arrow;
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kt_res::kAppTitle), QString::fromUtf8(question),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QApplication::activeWindow());
  box.button(QMessageBox::Yes)->setText(QString::fromUtf8("はい"));
  box.button(QMessageBox::No)->setText(QString::fromUtf8("いいえ"));
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked == box.button(QMessageBox::Yes)) return IDYES;
  if (clicked == box.button(QMessageBox::No)) return IDNO;
  return IDCANCEL;
}

void InstallQtMessageBoxes() {
  SetMessageBoxHandler([](const std::string& text, unsigned) { return ShowQuestionBox(text); });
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

JapaneseQt::JapaneseQt() {
  // Without Qt's Japanese translation installed, Qt's texts stay English.
  if (m_texts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&m_texts);
  }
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
