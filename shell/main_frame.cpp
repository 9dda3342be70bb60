#include "shell/main_frame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QRubberBand>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <iterator>
#include <sstream>

#include "editor/kelvane_tezusdi_view.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/keyfile_profile.h"
#include "framework/recent_file_list.h"
#include "res/command_ids.h"
#include "res/strings.h"
#include "shell/app_images.h"
#include "shell/floating_tool_frame.h"
#include "shell/lock_keys.h"
#include "shell/view_widget.h"

namespace {
constexpr int kStartWidth = 480;
constexpr int kStartHeight = 200;
constexpr int kMinTrackWidth = 300;
constexpr int kMinTrackHeight = 150;
constexpr int kMaxTrackHeight = 200;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// A path as a menu shows it: "&" stands for itself.
QString MenuText(const std::string& path) { return QFile::decodeName(path.c_str()).replace('&', QStringLiteral("&&")); }

struct IndicatorLock {
  unsigned id;
  LockKey key;
};
constexpr IndicatorLock kIndicatorLocks[] = {
    {ID_INDICATOR_KANA, LockKey::Kana},
    {ID_INDICATOR_CAPS, LockKey::Caps},
    {ID_INDICATOR_NUM, LockKey::Num},
    {ID_INDICATOR_SCRL, LockKey::Scroll},
};
}  // namespace

CMainFrame::CMainFrame() : QMainWindow(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The toolbar's own menu of bars is not part of this window.
  setContextMenuPolicy(Qt::PreventContextMenu);

  OnCommand(ID_VIEW_TOOLBAR, [this] { ShowToolBar(!IsToolBarShown()); });
  OnUpdateCommandUI(ID_VIEW_TOOLBAR, [this](CCmdUI* ui) { ui->SetCheck(IsToolBarShown() ? 1 : 0); });
  OnCommand(ID_VIEW_STATUS_BAR, [this] { m_statusBar->setVisible(m_statusBar->isHidden()); });
  OnUpdateCommandUI(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) { ui->SetCheck(m_statusBar->isHidden() ? 0 : 1); });
}

CMainFrame::~CMainFrame() {
  if (qApp) qApp->removeEventFilter(this);
  delete m_dropPreview;  // a window of its own, not a child
}

bool CMainFrame::LoadFrame(unsigned, CCreateContext& context) {
  if (!PreCreateWindow()) return false;
  if (CWinApp* app = AfxGetApp()) m_recentFiles = app->GetRecentFileList();
  setWindowTitle(QString::fromStdString(kt_res::GetDocString(kt_res::windowTitle)));
  setWindowIcon(ProgramIcon());
  LoadMenu();
  if (OnCreate(context) == -1) return false;
  OnGetMinMaxInfo();
  return true;
}

bool CMainFrame::PreCreateWindow() {
  resize(kStartWidth, kStartHeight);
  return true;
}

int CMainFrame::OnCreate(CCreateContext& context) {
  // The framework's part: the view, as the client of the window, shown for the document.
  // The view of the template is the editor's: the view widget feeds it the pointer.
  auto* view = dynamic_cast<CKelvane_tezusdiView*>(context.m_pNewView.get());
  if (!view || !view->PreCreateWindow()) return -1;
  m_viewWidget = new ViewWidget(
      std::unique_ptr<CKelvane_tezusdiView>(static_cast<CKelvane_tezusdiView*>(context.m_pNewView.release())), this);
  setCentralWidget(m_viewWidget);
  if (context.m_pCurrentDoc) context.m_pCurrentDoc->AddView(view);

  if (!CreateToolBar() || !LoadToolBar()) return -1;
  if (!CreateStatusBar()) return -1;

  // Tooltips, prompts while the pointer rests on a button, a floating toolbar; docking on any side.
  m_toolBar->setFloatable(true);
  m_toolBar->setMovable(true);
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  RestoreToolBarPlace();

  // Enabling: before a menu shows (each menu), at idle for the buttons, before a key runs a command.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(); });
  qApp->installEventFilter(this);
  // The lock keys change outside the program: look at them a few times a second, the first time
  // once the window shows (the panes are blank until then, as for a lock that is off).
  auto* lockTimer = new QTimer(this);
  connect(lockTimer, &QTimer::timeout, this, [this] { UpdateIndicators(); });
  lockTimer->start(250);
  QTimer::singleShot(0, this, [this] { UpdateIndicators(); });
  UpdateCommands();
  return 0;
}

void CMainFrame::OnGetMinMaxInfo() {
  // The limits are the window's outer size where the window manager tells its frame, else the client's.
  QSize frame = frameGeometry().size() - geometry().size();
  if (frame.width() < 0 || frame.height() < 0) frame = QSize(0, 0);
  setMinimumSize(std::max(0, kMinTrackWidth - frame.width()), std::max(0, kMinTrackHeight - frame.height()));
  setMaximumSize(QWIDGETSIZE_MAX, std::max(0, kMaxTrackHeight - frame.height()));
  // The starting size is the outer one too, as soon as the frame is known and the user has not resized.
  if (m_startSizePending && isVisible() && !frame.isEmpty()) {
    m_startSizePending = false;
    resize(kStartWidth - frame.width(), kStartHeight - frame.height());
  }
}

QAction* CMainFrame::MakeCommandAction(unsigned id) {
  auto found = m_actions.find(id);
  if (found != m_actions.end()) return found->second;
  auto* action = new QAction(this);
  action->setData(id);
  action->setIconVisibleInMenu(false);  // the menu has no images; the toolbar's buttons do
  QList<QKeySequence> keys;
  if (const kt_res::CommandString* text = kt_res::FindCommandString(id)) {
    action->setStatusTip(Text(text->prompt));
    action->setToolTip(text->tooltip ? Text(text->tooltip) : QString());
    for (const char* key : text->keys) keys.append(QKeySequence::fromString(Text(key), QKeySequence::PortableText));
  }
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  addAction(action);  // the keys work also while the menu bar or the toolbar is hidden
  m_actions[id] = action;
  return action;
}

namespace {
// The menus as a desktop's menus work: a grayed item can be highlighted too, so that its prompt
// shows in the message pane as for any other item (Undo's, which is always grayed, included);
// a lone Alt press gives the menu bar the keyboard, its first menu highlighted, and Esc leaves it.
class MenuStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled || hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // The menu the keyboard is on shows highlighted as an open one does (Fusion marks only that).
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem highlighted(*item);
        highlighted.state |= State_Sunken;
        return QProxyStyle::drawControl(element, &highlighted, painter, widget);
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};
}  // namespace

void CMainFrame::LoadMenu() {
  auto* menuStyle = new MenuStyle;
  menuStyle->setParent(this);
  menuBar()->setStyle(menuStyle);
  // F10 does what a lone Alt does.
  auto* menuBarKey = new QAction(this);
  menuBarKey->setShortcut(QKeySequence(Qt::Key_F10));
  menuBarKey->setShortcutContext(Qt::WindowShortcut);
  connect(menuBarKey, &QAction::triggered, this, [this] { ToggleMenuBarKeyboard(); });
  addAction(menuBarKey);
  for (const kt_res::MenuPopup& popup : kt_res::MainMenu()) {
    QMenu* menu = menuBar()->addMenu(Text(popup.title));
    menu->setStyle(menuStyle);
    std::vector<QAction*> items;
    for (const kt_res::MenuItem& item : popup.items) {
      if (item.id == ID_SEPARATOR) {
        menu->addSeparator();
        continue;
      }
      if (item.id == ID_FILE_MRU_FILE1) {
        // The place of the recent files: a grayed text while the list is empty.
        m_recentPlaceholder = menu->addAction(Text(item.label));
        m_recentPlaceholder->setEnabled(false);
        m_recentPlaceholder->setStatusTip(Text(kt_res::FindCommandString(ID_FILE_MRU_FILE1)->prompt));
        for (unsigned i = 0; i < kRecentFileCount; ++i) {
          auto* entry = new QAction(this);
          entry->setData(ID_FILE_MRU_FILE1 + i);
          entry->setStatusTip(Text(kt_res::FindCommandString(ID_FILE_MRU_FILE1)->prompt));
          entry->setVisible(false);
          unsigned id = ID_FILE_MRU_FILE1 + i;
          connect(entry, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
          menu->addAction(entry);
          m_recentActions.push_back(entry);
        }
        continue;
      }
      QAction* action = MakeCommandAction(item.id);
      // The shortcut text after a tab is the menu's own: Qt would otherwise write the key's name
      // in the user's language ("Strg+N").
      QString text = Text(item.label);
      if (*item.shortcut) text += QLatin1Char('\t') + Text(item.shortcut);
      action->setText(text);
      if (item.id == ID_VIEW_TOOLBAR || item.id == ID_VIEW_STATUS_BAR) action->setCheckable(true);
      menu->addAction(action);
      items.push_back(action);
    }
    bool isFileMenu = m_recentPlaceholder && menu->actions().contains(m_recentPlaceholder);
    connect(menu, &QMenu::aboutToShow, this, [this, isFileMenu] {
      if (isFileMenu) UpdateRecentFileMenu();
      UpdateCommands();
    });
  }
  // Keys without a menu item (the two pane keys, which nothing in the program handles).
  for (const kt_res::CommandString& command : kt_res::CommandStrings()) {
    if (!command.keys.empty()) MakeCommandAction(command.id);
  }
}

void CMainFrame::ToggleMenuBarKeyboard() {
  // The menu bar takes the keyboard on a lone Alt, which it watches for in the window's events:
  // F10 hands it one. Qt offers no other way in. (An Alt key event's modifiers are those from
  // before the key, as the keyboard reports them.)
  QKeyEvent altDown(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(this, &altDown);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(this, &altUp);
}

bool CMainFrame::CreateToolBar() {
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(QStringLiteral("toolbar"));
  m_toolBar->setWindowTitle(Text(kt_res::kToolBarCaption));
  m_toolBar->setIconSize(QSize(kToolbarButtonWidth, kToolbarButtonHeight));
  m_toolBar->installEventFilter(this);  // its prompts reach the message pane also while it floats
  return true;
}

FloatingToolFrame* CMainFrame::MakeFloatingToolFrame() {
  if (m_floatingFrame) return m_floatingFrame;
  m_floatingFrame = new FloatingToolFrame(this);
  m_floatingFrame->setWindowTitle(m_toolBar->windowTitle());
  m_floatingFrame->installEventFilter(this);
  for (QAction* action : m_toolBar->actions()) {
    if (action->isSeparator()) {
      m_floatingFrame->AddSeparator();
      continue;
    }
    SetUpButton(m_floatingFrame->AddButton(action, m_toolBar->iconSize()), action->data().toUInt());
  }
  connect(m_floatingFrame, &FloatingToolFrame::DockRequested, this, [this] { DockToolBar(); });
  connect(m_floatingFrame, &FloatingToolFrame::Closed, this, [this] { UpdateCommands(); });
  // Its caption dragged over a side of the window docks it there; elsewhere it floats where let go.
  connect(m_floatingFrame, &FloatingToolFrame::Dragging, this, [this](QPoint at) {
    const Qt::ToolBarArea side = DropSideAt(at);
    if (side == Qt::NoToolBarArea) {
      HideDropPreview();
    } else {
      ShowDropPreview(DockRect(side));
    }
  });
  connect(m_floatingFrame, &FloatingToolFrame::Dropped, this, [this](QPoint at) {
    HideDropPreview();
    const Qt::ToolBarArea side = DropSideAt(at);
    if (side != Qt::NoToolBarArea) {
      DockToolBar(side);
    } else {
      FloatToolBar(m_floatingFrame->pos());
    }
  });
  return m_floatingFrame;
}

bool CMainFrame::LoadToolBar() {
  const QPixmap strip = ToolbarButtonStrip();
  const int width = kToolbarButtonWidth, height = kToolbarButtonHeight;
  int images = 0;
  for (unsigned id : kt_res::ToolbarSlots()) images += id != ID_SEPARATOR;
  if (strip.isNull() || strip.width() < images * width || strip.height() < height) return false;

  int image = 0;
  for (unsigned id : kt_res::ToolbarSlots()) {
    if (id == ID_SEPARATOR) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* action = MakeCommandAction(id);
    if (action->text().isEmpty()) action->setText(action->toolTip());
    action->setIcon(QIcon(strip.copy(image * width, 0, width, height)));
    ++image;
    m_toolBar->addAction(action);
    if (QWidget* button = m_toolBar->widgetForAction(action)) SetUpButton(button, id);
  }
  return true;
}

void CMainFrame::SetUpButton(QWidget* button, unsigned id) {
  // Read out as the tooltip names it, or as its prompt where it has no tooltip (the menu's text
  // would carry the "&" and the keys).
  const kt_res::CommandString* text = kt_res::FindCommandString(id);
  if (text) button->setAccessibleName(Text(text->tooltip ? text->tooltip : text->prompt));
  if (!text || !text->tooltip) {
    button->installEventFilter(this);
    m_noTooltipButtons.push_back(button);
  }
}

bool CMainFrame::IsToolBarShown() const {
  return m_toolBarFloats ? !m_floatingFrame->isHidden() : !m_toolBar->isHidden();
}

void CMainFrame::ShowToolBar(bool show) {
  if (m_toolBarFloats) {
    m_floatingFrame->setVisible(show);
  } else {
    m_toolBar->setVisible(show);
  }
}

void CMainFrame::FloatFrameAt(QPoint topLeft) {
  // The bar itself stays on its side, hidden, while its buttons float in the tool frame.
  m_toolBar->hide();
  m_toolBarFloats = true;
  FloatingToolFrame* frame = MakeFloatingToolFrame();
  const QRect place = OnScreen(QRect(topLeft, frame->SingleRowSize()));
  frame->setGeometry(place);
  frame->show();
  frame->raise();
  m_floatPosition = place.topLeft();
  UpdateCommands();
}

void CMainFrame::FloatToolBar(QPoint topLeft) {
  FloatFrameAt(topLeft);
  SaveToolBarPlace();
}

void CMainFrame::FloatToolBar() {
  const FloatingToolFrame* frame = MakeFloatingToolFrame();
  FloatToolBar(m_floatPosition ? *m_floatPosition : BesideWindow(frame->SingleRowSize()));
}

void CMainFrame::DockToolBar() { DockToolBar(m_dockArea); }

void CMainFrame::DockToolBar(Qt::ToolBarArea side) {
  if (m_floatingFrame) m_floatingFrame->hide();
  m_toolBarFloats = false;
  m_dockArea = side;
  if (toolBarArea(m_toolBar) != side) addToolBar(side, m_toolBar);
  m_toolBar->show();
  SaveToolBarPlace();
  UpdateCommands();
}

QRect CMainFrame::DockBand() const {
  // The client area between the menu bar and the status bar, where the bar docks on any side.
  const int top = menuBar()->isVisible() ? menuBar()->geometry().bottom() + 1 : 0;
  const int bottom = m_statusBar->isVisible() ? m_statusBar->geometry().top() : height();
  return QRect(mapToGlobal(QPoint(0, top)), QSize(width(), std::max(0, bottom - top)));
}

int CMainFrame::BarThickness() const {
  const QSize hint = m_toolBar->sizeHint();
  return m_toolBar->orientation() == Qt::Horizontal ? hint.height() : hint.width();
}

Qt::ToolBarArea CMainFrame::DropSideAt(QPoint globalPoint) const {
  const QRect band = DockBand();
  if (!band.contains(globalPoint)) return Qt::NoToolBarArea;
  // Within the bar's thickness of a side: docked there, the nearest side first.
  const int zone = BarThickness();
  const std::pair<int, Qt::ToolBarArea> sides[] = {
      {globalPoint.y() - band.top(), Qt::TopToolBarArea},
      {band.bottom() - globalPoint.y(), Qt::BottomToolBarArea},
      {globalPoint.x() - band.left(), Qt::LeftToolBarArea},
      {band.right() - globalPoint.x(), Qt::RightToolBarArea},
  };
  const auto nearest = std::min_element(std::begin(sides), std::end(sides));
  return nearest->first < zone ? nearest->second : Qt::NoToolBarArea;
}

QRect CMainFrame::DockRect(Qt::ToolBarArea side) const {
  const QRect band = DockBand();
  const int thickness = std::min(BarThickness(), std::min(band.width(), band.height()));
  switch (side) {
    case Qt::LeftToolBarArea:
      return QRect(band.left(), band.top(), thickness, band.height());
    case Qt::RightToolBarArea:
      return QRect(band.right() + 1 - thickness, band.top(), thickness, band.height());
    case Qt::BottomToolBarArea:
      return QRect(band.left(), band.bottom() + 1 - thickness, band.width(), thickness);
    default:
      return QRect(band.left(), band.top(), band.width(), thickness);
  }
}

QRect CMainFrame::FloatRectAt(QPoint globalPoint, QSize size) const {
  // The pointer holds the frame by its caption, near its left end.
  return OnScreen(QRect(globalPoint - QPoint(8, 8), size));
}

QRect CMainFrame::OnScreen(QRect place) const {
  // Never lost off the screen (a place kept from a larger or another screen).
  QScreen* screen = QGuiApplication::screenAt(place.topLeft());
  if (!screen) screen = this->screen();
  if (!screen) return place;
  const QRect room = screen->availableGeometry();
  place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
  place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
  return place;
}

QPoint CMainFrame::BesideWindow(QSize size) const {
  // Right of the window, its tops level; else left of it; else below it.
  constexpr int kGap = 8;
  const QRect window = frameGeometry();
  const QRect room = screen() ? screen()->availableGeometry() : QRect(window.topLeft(), QSize(1 << 16, 1 << 16));
  if (window.right() + kGap + size.width() <= room.right()) return QPoint(window.right() + 1 + kGap, window.top());
  if (window.left() - kGap - size.width() >= room.left()) return QPoint(window.left() - kGap - size.width(), window.top());
  return QPoint(window.left(), window.bottom() + 1 + kGap);
}

void CMainFrame::ShowDropPreview(const QRect& globalRect) {
  if (!m_dropPreview) {
    // A window of its own, so the outline may reach beyond the main window.
    m_dropPreview = new QRubberBand(QRubberBand::Rectangle);
    m_dropPreview->setObjectName(QStringLiteral("toolbarDropPreview"));
  }
  m_dropPreview->setGeometry(globalRect);
  m_dropPreview->show();
  m_dropPreview->raise();
}

void CMainFrame::HideDropPreview() {
  if (m_dropPreview) m_dropPreview->hide();
}

void CMainFrame::DragBar(QEvent::Type type, QPoint globalPoint) {
  if (type == QEvent::MouseButtonPress) {
    m_barPressed = true;
    m_barDragging = false;
    m_barPressGlobal = globalPoint;
    return;
  }
  if (!m_barPressed) return;
  if (!m_barDragging && (globalPoint - m_barPressGlobal).manhattanLength() < QApplication::startDragDistance() &&
      type == QEvent::MouseMove) {
    return;
  }
  // Where the bar lands, and the floating frame's outline there.
  auto landing = [&](Qt::ToolBarArea& side) {
    side = DropSideAt(globalPoint);
    return side == Qt::NoToolBarArea ? FloatRectAt(globalPoint, MakeFloatingToolFrame()->SingleRowSize()) : QRect();
  };
  Qt::ToolBarArea side = Qt::NoToolBarArea;
  if (type == QEvent::MouseMove) {
    m_barDragging = true;
    const QRect floatRect = landing(side);
    ShowDropPreview(side == Qt::NoToolBarArea ? floatRect : DockRect(side));
    return;
  }
  // Let go: where the outline showed. A click that never dragged leaves the bar where it is.
  const bool dragged = m_barDragging;
  m_barPressed = false;
  m_barDragging = false;
  HideDropPreview();
  if (!dragged) return;
  const QRect floatRect = landing(side);
  if (side == Qt::NoToolBarArea) {
    FloatToolBar(floatRect.topLeft());
  } else if (side != toolBarArea(m_toolBar)) {
    DockToolBar(side);
  }
}

std::string CMainFrame::ToolBarPlacePath() { return SettingsFolder() + "toolbar_place"; }

namespace {
struct SideName {
  Qt::ToolBarArea side;
  const char* name;
};
constexpr SideName kSideNames[] = {{Qt::TopToolBarArea, "top"},
                                   {Qt::BottomToolBarArea, "bottom"},
                                   {Qt::LeftToolBarArea, "left"},
                                   {Qt::RightToolBarArea, "right"}};
}  // namespace

void CMainFrame::SaveToolBarPlace() const {
  // One line: the side it docks on, and where it floats while it floats ("left 900 120").
  std::string text = "top";
  for (const SideName& entry : kSideNames) {
    if (entry.side == m_dockArea) text = entry.name;
  }
  if (m_toolBarFloats && m_floatPosition) {
    text += " " + std::to_string(m_floatPosition->x()) + " " + std::to_string(m_floatPosition->y());
  }
  // A place that cannot be written is the old one at the next start: nothing is told.
  (void)WriteSettingsFile(ToolBarPlacePath(), text + "\n");
}

void CMainFrame::RestoreToolBarPlace() {
  std::string content;
  if (!CFile::ReadSmallFile(ToolBarPlacePath(), content)) return;
  std::istringstream in(content);
  std::string name;
  in >> name;
  const auto known = std::find_if(std::begin(kSideNames), std::end(kSideNames),
                                  [&](const SideName& entry) { return name == entry.name; });
  if (known == std::end(kSideNames)) return;  // not written by this program: the start's place
  m_dockArea = known->side;
  if (m_dockArea != Qt::TopToolBarArea) addToolBar(m_dockArea, m_toolBar);
  int x = 0, y = 0;
  // Read, so not written again: the place it is at stays the kept one.
  if (in >> x >> y) FloatFrameAt(QPoint(x, y));
}

bool CMainFrame::CreateStatusBar() {
  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName(QStringLiteral("statusbar"));
  m_statusBar->setSizeGripEnabled(true);
  setStatusBar(m_statusBar);
  for (unsigned id : kt_res::StatusIndicators()) {
    auto* pane = new QLabel(m_statusBar);
    if (id == ID_SEPARATOR) {
      m_messagePane = pane;
      pane->setText(Text(kt_res::kIdleMessage));
      pane->setTextFormat(Qt::PlainText);
      // The stretching pane: its text never widens it (a long summary is clipped), so the lock
      // panes keep their place at the right at any window width.
      pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      pane->setMinimumWidth(1);
      m_statusBar->addWidget(pane, 1);
      continue;
    }
    QString label = QString::fromStdString(kt_res::LoadString(id));
    if (label.isEmpty()) return false;
    // Wide enough for its text, which it shows only while the lock is on.
    pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(label) + 8);
    pane->setAlignment(Qt::AlignCenter);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    m_statusBar->addPermanentWidget(pane);
    m_indicators[id] = pane;
  }
  return m_messagePane != nullptr && m_indicators.size() == 4;
}

void CMainFrame::SetMessageText(const std::string& text) { m_messagePane->setText(QString::fromUtf8(text)); }

CView* CMainFrame::GetActiveView() const { return GetEditorView(); }

CKelvane_tezusdiView* CMainFrame::GetEditorView() const { return m_viewWidget ? m_viewWidget->GetView() : nullptr; }

void CMainFrame::UpdateFrame() {
  OnUpdateFrameTitle();
  UpdateRecentFileMenu();
  UpdateCommands();
}

void CMainFrame::ShowPrompt(const QString& prompt) {
  m_messagePane->setText(prompt.isEmpty() ? Text(kt_res::kIdleMessage) : prompt);
}

void CMainFrame::ExecuteCommand(unsigned id) {
  m_closeAgreed = false;
  try {
    GetRouter().Execute(id);
  } catch (const std::exception& error) {
    // Anything else that ends a command is reported as a file error would be; the program goes on.
    AfxReportError(error.what());
  }
  OnUpdateFrameTitle();
  UpdateCommands();
}

void CMainFrame::UpdateCommands() {
  for (auto& [id, action] : m_actions) {
    CCmdUI ui;
    GetRouter().Update(id, ui);
    action->setEnabled(ui.IsEnabled());
    if (action->isCheckable()) action->setChecked(ui.GetCheck() != 0);
  }
  for (QAction* entry : m_recentActions) {
    if (!entry->isVisible()) continue;
    entry->setEnabled(GetRouter().IsEnabled(entry->data().toUInt()));
  }
}

void CMainFrame::UpdateRecentFileMenu() {
  const std::vector<std::string> none;
  const std::vector<std::string>& entries = m_recentFiles ? m_recentFiles->Entries() : none;
  m_recentPlaceholder->setVisible(entries.empty());
  for (size_t i = 0; i < m_recentActions.size(); ++i) {
    QAction* entry = m_recentActions[i];
    entry->setVisible(i < entries.size());
    if (i < entries.size()) entry->setText(QStringLiteral("&%1 ").arg(i + 1) + MenuText(m_recentFiles->GetDisplayName(i)));
  }
}

void CMainFrame::OnUpdateFrameTitle() {
  QString title = QString::fromStdString(kt_res::GetDocString(kt_res::windowTitle));
  if (CView* view = GetActiveView(); view && view->GetDocument()) {
    title = QString::fromUtf8(view->GetDocument()->GetTitle()) + QStringLiteral(" - ") + title;
  }
  // "[*]" would be taken for the modified marker.
  setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  CView* view = GetActiveView();
  CDocument* document = view ? view->GetDocument() : nullptr;
  // The session's answer holds for the close of Qt's quit that ends the session only. The close
  // box (a spontaneous close) asks again: the session manager asks at a checkpoint too, and a
  // logout may be cancelled elsewhere, and the session goes on either way.
  const bool agreed = m_closeAgreed && !event->spontaneous();
  if (!agreed && document && !document->CanCloseFrame(this)) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

QLabel* CMainFrame::GetIndicatorPane(unsigned id) const {
  auto found = m_indicators.find(id);
  return found == m_indicators.end() ? nullptr : found->second;
}

QWidget* CMainFrame::GetDropPreview() const { return m_dropPreview; }

QAction* CMainFrame::GetCommandAction(unsigned id) const {
  auto found = m_actions.find(id);
  return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::OnIdle() {
  // The buttons follow the rules at idle; the menus are asked when they open.
  for (QAction* action : m_toolBar ? m_toolBar->actions() : QList<QAction*>()) {
    if (action->isSeparator()) continue;
    action->setEnabled(GetRouter().IsEnabled(action->data().toUInt()));
  }
}

void CMainFrame::UpdateIndicators() {
  const LockKeyStates locks = ReadLockKeyStates();
  for (const IndicatorLock& lock : kIndicatorLocks) {
    if (QLabel* pane = GetIndicatorPane(lock.id)) {
      QString text = LockKeyPaneText(lock.key, locks);
      if (pane->text() != text) pane->setText(text);
    }
  }
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    ShowPrompt(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  bool handled = QMainWindow::event(event);
  // The frame's margins are known once the window manager has framed the window.
  if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize) {
    OnGetMinMaxInfo();
  }
  return handled;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // A double click on the docked bar (not on a button) floats it where it floated last, or
      // beside the window.
      if (watched == m_toolBar) {
        m_barPressed = false;
        FloatToolBar();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // The bar's own drag: the outline shows where it lands, and it lands there.
      if (watched == m_toolBar && (event->type() != QEvent::MouseMove || m_barPressed)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() != QEvent::MouseMove && mouse->button() != Qt::LeftButton) break;
        DragBar(event->type(), mouse->globalPosition().toPoint());
        return true;
      }
      break;
    case QEvent::ShortcutOverride:
      // Esc during a drag of the bar ends it where it began.
      if (m_barPressed && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_barPressed = false;
        m_barDragging = false;
        HideDropPreview();
        event->accept();
        return true;
      }
      UpdateCommands();
      break;
    case QEvent::ToolTip:
      for (QWidget* button : m_noTooltipButtons) {
        if (watched == button) return true;
      }
      break;
    case QEvent::StatusTip:
      if (watched == m_toolBar || watched == m_floatingFrame) {
        ShowPrompt(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}
