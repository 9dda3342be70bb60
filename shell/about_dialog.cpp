#include "shell/about_dialog.h"

#include "res/app_info.h"
#include "shell/app_images.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

namespace {

// value × numerator / denominator rounded half away from zero: dialog units to pixels.
int MulDivRounded(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The dialog manager's average width: the extent of the 52 letters, halved twice with rounding.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_baseWidth = (letters + 26) / 52;
  m_baseHeight = metrics.height();
}

int DialogUnits::X(int du) const { return MulDivRounded(du, m_baseWidth, 4); }
int DialogUnits::Y(int du) const { return MulDivRounded(du, m_baseHeight, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

QFont CAboutDlg::TemplateFont() {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
  font.setPointSize(9);
  return font;
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_webAddress(QStringLiteral("https://ostrel.example/kelvane/")) {
  setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(kelvane_tezusdi)"));
  setFont(TemplateFont());
  const DialogUnits du(font());

  // The icon control takes the size of its image, placed at the control's position.
  m_icon = new QLabel(this);
  m_icon->setObjectName(QStringLiteral("icon"));
  const QPixmap icon = ProgramIconImage(32);
  m_icon->setPixmap(icon);
  m_icon->setGeometry(QRect(QPoint(du.X(14), du.Y(16)), icon.isNull() ? du.Rect(0, 0, 18, 21).size() : icon.size()));

  m_versionText = new QLabel(QStringLiteral("kelvane tezu sdi Version ") + QString::fromLatin1(kt_res::kVersion), this);
  m_versionText->setObjectName(QStringLiteral("versionText"));
  m_versionText->setGeometry(du.Rect(40, 10, 119, 8));

  m_creditText = new QLabel(QStringLiteral("Copyright (C) 2026 ostrel"), this);
  m_creditText->setObjectName(QStringLiteral("creditText"));
  m_creditText->setGeometry(du.Rect(41, 21, 119, 8));

  for (QLabel* text : {m_versionText, m_creditText}) {
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
  }

  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setObjectName(QStringLiteral("okButton"));
  m_ok->setProperty("controlId", kIdOk);
  m_ok->setGeometry(du.Rect(178, 7, 32, 14));
  m_ok->setDefault(true);
  m_ok->setFocusPolicy(Qt::StrongFocus);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

  // A read-only field without a frame, on the dialog's own background, so the address
  // reads like a label yet can be selected and copied.
  m_webAddressEdit = new QLineEdit(this);
  m_webAddressEdit->setObjectName(QStringLiteral("webAddress"));
  m_webAddressEdit->setProperty("controlId", kIdWebAddress);
  m_webAddressEdit->setGeometry(du.Rect(42, 35, 168, 13));
  m_webAddressEdit->setReadOnly(true);
  m_webAddressEdit->setFrame(false);
  m_webAddressEdit->setFocusPolicy(Qt::StrongFocus);
  QPalette palette = m_webAddressEdit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  m_webAddressEdit->setPalette(palette);

  setTabOrder(m_ok, m_webAddressEdit);
  setFixedSize(du.X(217), du.Y(55));
}

void CAboutDlg::DoDataExchange() { m_webAddressEdit->setText(m_webAddress); }

void CAboutDlg::showEvent(QShowEvent* event) {
  // Filled in as the box appears, so a caller may change m_webAddress after construction.
  DoDataExchange();
  m_ok->setFocus(Qt::OtherFocusReason);
  QDialog::showEvent(event);
}

void CAboutDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
  // A modal box out of sight would leave the program unusable with nothing on the screen.
  QTimer::singleShot(0, this, [this] {
    if (QWidget* owner = parentWidget(); owner && owner->isMinimized()) owner->showNormal();
    if (isVisible() || isMinimized()) {
      setWindowState(windowState() & ~Qt::WindowMinimized);
      show();
      raise();
      activateWindow();
    }
  });
}

int CAboutDlg::DoModal() {
  if (parentWidget() == nullptr) {
    // Owned by the window that is active while the box runs, and centred over it.
    if (QWidget* owner = QApplication::activeWindow(); owner != nullptr && owner != this) {
      setParent(owner, windowFlags());
    }
  }
  return exec();
}
