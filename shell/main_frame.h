// The main window: menu, accelerators, toolbar and status bar around the one view.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/cmd_target.h"
#include "framework/docview.h"

class QAction;
class QLabel;
class QMenu;
class QRubberBand;
class QStatusBar;
class QToolBar;
class CKelvane_tezusdiView;
class CRecentFileList;
class FloatingToolFrame;
class ViewWidget;

class CMainFrame : public QMainWindow, public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the window from resource 128 and the view of the context; false when OnCreate fails.
  bool LoadFrame(unsigned resourceId, CCreateContext& context) override;
  virtual bool PreCreateWindow();
  int OnCreate(CCreateContext& context);
  // The size limits: 300 × 150 at least, 200 high at most, any width.
  void OnGetMinMaxInfo();

  // CFrameWnd
  void SetMessageText(const std::string& text) override;
  CView* GetActiveView() const override;
  CKelvane_tezusdiView* GetEditorView() const;
  // The caption, the recent files and the commands' states after a new or opened document.
  void UpdateFrame() override;
  // Runs a command from a menu, button or key when its rule allows it.
  void ExecuteCommand(unsigned id);
  // Asks every command's rule and shows the answer on the menu items and buttons.
  void UpdateCommands();
  // The caption: the document's title, " - ", the window title of the template.
  void OnUpdateFrameTitle();
  // Shows the application's recent files in the File menu, the grayed placeholder while there
  // are none.
  void UpdateRecentFileMenu() override;

  // Shows each lock indicator's text while its lock is on, a blank pane otherwise.
  void UpdateIndicators();
  // A prompt in the message pane; an empty prompt brings back the idle text.
  void ShowPrompt(const QString& prompt);

  // The toolbar: docked on a side of the window, or floating in its tool frame; shown or hidden
  // wherever it is (View > Toolbar). Its place is kept in the settings (ToolBarPlacePath) and
  // taken up again at the next start.
  bool IsToolBarShown() const;
  void ShowToolBar(bool show);
  void FloatToolBar(QPoint topLeft);  // at that place on the screen (kept on the screen)
  void FloatToolBar();                // where it floated last, else beside the window
  void DockToolBar();                 // on the side it was docked on before
  void DockToolBar(Qt::ToolBarArea side);
  // Where a drag of the toolbar let go at globalPoint lands: the side whose band of the window
  // the point is in, or Qt::NoToolBarArea (floating there).
  Qt::ToolBarArea DropSideAt(QPoint globalPoint) const;
  // Where the bar docked on side lies, on the screen: along the whole side of the client area
  // between the menu bar and the status bar.
  QRect DockRect(Qt::ToolBarArea side) const;
  // The outline shown while the bar is dragged: where a drop there lands. Hidden between drags.
  QWidget* GetDropPreview() const;
  static std::string ToolBarPlacePath();  // SettingsFolder() + "toolbar_place"

  // The end of the session was agreed to: the close of Qt's quit that ends it asks about the
  // document no second time, unless a command runs first (the end was cancelled elsewhere). The
  // close box always asks.
  void AgreeToClose() { m_closeAgreed = true; }

  ViewWidget* GetViewWidget() const { return m_viewWidget; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  FloatingToolFrame* GetFloatingToolFrame() const { return m_floatingFrame; }  // none until the bar floats
  QStatusBar* GetStatusBar() const { return m_statusBar; }
  QLabel* GetMessagePane() const { return m_messagePane; }
  QLabel* GetIndicatorPane(unsigned id) const;
  QAction* GetCommandAction(unsigned id) const;  // the menu item or button of a command
  const std::vector<QAction*>& GetRecentFileActions() const { return m_recentActions; }
  QAction* GetRecentFilePlaceholder() const { return m_recentPlaceholder; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Exit and the close box: a modified document asks first, and Cancel keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* MakeCommandAction(unsigned id);
  void LoadMenu();
  bool CreateToolBar();
  bool LoadToolBar();
  // The tool frame the bar floats in, made the first time it floats.
  FloatingToolFrame* MakeFloatingToolFrame();
  // A toolbar button's accessible name and tooltip rule.
  void SetUpButton(QWidget* button, unsigned id);
  bool CreateStatusBar();
  void OnIdle();
  // A drag of the docked bar (pressed on its grip or anywhere off its buttons).
  void DragBar(QEvent::Type type, QPoint globalPoint);
  void ShowDropPreview(const QRect& globalRect);
  void HideDropPreview();
  // Where the floating frame of size lands when dropped with the pointer at globalPoint.
  QRect FloatRectAt(QPoint globalPoint, QSize size) const;
  QRect OnScreen(QRect place) const;  // moved onto the screen it is on, or the window's
  QRect DockBand() const;
  int BarThickness() const;
  QPoint BesideWindow(QSize size) const;
  void SaveToolBarPlace() const;
  void RestoreToolBarPlace();
  // Floats the frame at that place without keeping it in the settings (the restored place).
  void FloatFrameAt(QPoint topLeft);
  // The menu bar takes the keyboard (its first menu highlighted), or gives it back (F10).
  void ToggleMenuBarKeyboard();

  QStatusBar* m_statusBar = nullptr;
  QToolBar* m_toolBar = nullptr;
  FloatingToolFrame* m_floatingFrame = nullptr;
  bool m_toolBarFloats = false;
  Qt::ToolBarArea m_dockArea = Qt::TopToolBarArea;
  std::optional<QPoint> m_floatPosition;  // where it floated last
  QRubberBand* m_dropPreview = nullptr;
  bool m_barPressed = false;
  bool m_barDragging = false;
  QPoint m_barPressGlobal;
  ViewWidget* m_viewWidget = nullptr;
  QLabel* m_messagePane = nullptr;
  std::map<unsigned, QLabel*> m_indicators;
  std::map<unsigned, QAction*> m_actions;
  QAction* m_recentPlaceholder = nullptr;
  std::vector<QAction*> m_recentActions;
  std::vector<QWidget*> m_noTooltipButtons;
  const CRecentFileList* m_recentFiles = nullptr;
  bool m_startSizePending = true;
  bool m_closeAgreed = false;
};
