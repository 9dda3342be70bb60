// The About box: program name and version, the author's credit line and web address.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Converts the box's layout from dialog units into pixels of a given font, as the
// dialog manager does: one horizontal unit is a quarter of the font's average character
// width, one vertical unit an eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  DialogUnits(int baseWidth, int baseHeight) : m_baseWidth(baseWidth), m_baseHeight(baseHeight) {}
  int BaseWidth() const { return m_baseWidth; }
  int BaseHeight() const { return m_baseHeight; }
  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int m_baseWidth;
  int m_baseHeight;
};

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  // Identifiers of the controls that have one, kept as the "controlId" property.
  static constexpr int kIdOk = 1;
  static constexpr int kIdWebAddress = 1001;

  explicit CAboutDlg(QWidget* parent = nullptr);

  // Shows the box modally over its parent (or, lacking one, over the active window)
  // and returns the result of exec(): QDialog::Accepted after OK, Rejected otherwise.
  int DoModal();

  // The box's font: the template's face, or the closest installed Japanese face.
  static QFont TemplateFont();

  QString m_webAddress;

 protected:
  // Puts m_webAddress into the web-address field.
  virtual void DoDataExchange();
  void showEvent(QShowEvent* event) override;
  // A window manager that minimises the box anyway (and with it its owner) gets both back.
  void changeEvent(QEvent* event) override;

 private:
  QLabel* m_icon;
  QLabel* m_versionText;
  QLabel* m_creditText;
  QPushButton* m_ok;
  QLineEdit* m_webAddressEdit;
};
