// The main window's tool bar, docks, panes, style, QA log, layout files and status texts.
#include "CorvMainWindow.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "MainWindowText.h"
#include "PropertiesApplication.h"
#include "PropertiesSurvey.h"
#include "StatusInformationWidget.h"

#include "MapView/ColorMappingPane.h"
#include "MapView/QaSurveyManager.h"
#include "QtAppFramework/AppDockWidget.h"
#include "QtAppFramework/ControlPane.h"
#include "QtAppFramework/LayoutFile.h"
#include "QtAppFramework/LoggingManager.h"
#include "QtAppFramework/OutputWindow.h"
#include "QtAppFramework/UiStyle.h"
#include "platform/paths.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

// Layout file extension, added by completeName when a name lacks it.
const char* const s_szLayoutExtension = ".cvn";
// QA log path, turned into the native form before each use.
const char* const s_szQaLogFile = "C:/Temp/QELQA_Log.txt";

// Keeps an action's check mark and a dock's visibility in step in both directions; a null action
// or dock leaves the pair uncoupled.
void coupleActionToDock(QAction* poAction, QDockWidget* poDock)
{
    if (!poAction || !poDock)
        return;
    // The starting state is copied here because the signals only report later changes.
    poAction->setChecked(poDock->isVisible());
    QObject::connect(poAction, &QAction::triggered, poDock, &QWidget::setVisible);
    QObject::connect(poDock, &QDockWidget::visibilityChanged, poAction, &QAction::setChecked);
}

// Gives the bottom panes their height back when a window that was made lower grows again: the
// main window's layout takes every pixel from them when it shrinks and gives every pixel to the
// map when it grows. Watches the window's resize before its layout does (application filter).
class CBottomDockKeeper : public QObject {
public:
    // Parented to the window so it is deleted with it; installed on the application, it sees the
    // window's resize before the window handles it.
    explicit CBottomDockKeeper(QMainWindow* poWindow) : QObject(poWindow), m_poWindow(poWindow)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CBottomDockKeeper() override
    {
        // The application object may already be gone when this is destroyed at shutdown.
        if (QCoreApplication* poApp = QCoreApplication::instance())
            poApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* poWatched, QEvent* poEvent) override
    {
        // No event is ever consumed: every path returns false, so the window still handles its
        // resize.
        if (poWatched != m_poWindow || poEvent->type() != QEvent::Resize)
            return false;
        const auto* poResize = static_cast<const QResizeEvent*>(poEvent);
        const int nOld = poResize->oldSize().height();
        const int nNew = poResize->size().height();
        // The first resize of a window has no valid old height; those events and resizes that
        // change only the width are skipped.
        if (nOld <= 0 || nNew == nOld)
            return false;
        if (nNew < nOld) {
            // The heights as the operator left them, before the layout squeezes them.
            if (m_lstDocks.isEmpty()) {
                // The snapshot is taken only on the first shrinking step; further steps down keep
                // the original heights and full height.
                m_nFullHeight = nOld;
                // Only direct child docks count, and only those visible and docked in the bottom
                // area.
                for (QDockWidget* poDock : m_poWindow->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (poDock->isVisible() && !poDock->isFloating()
                        && m_poWindow->dockWidgetArea(poDock) == Qt::BottomDockWidgetArea) {
                        m_lstDocks << poDock;
                        m_lstHeights << poDock->height();
                    }
                }
            }
            return false;
        }
        if (m_lstDocks.isEmpty())
            return false;
        // Grown: the panes get their share of the height back, all of it at the former height.
        QList<QDockWidget*> lstDocks;
        QList<int> lstHeights;
        // E.g. full height 1000 and new height 800 give 0.8, so a dock left at 200 asks for 160;
        // at or above the full height the share stays 1.
        const double dShare = std::min(1.0, double(nNew) / m_nFullHeight);
        for (int i = 0; i < m_lstDocks.size(); ++i) {
            // Entries turn null when a dock is deleted; those and hidden docks are skipped.
            if (m_lstDocks.at(i) && m_lstDocks.at(i)->isVisible()) {
                lstDocks << m_lstDocks.at(i);
                // Each dock asks for at least one pixel.
                lstHeights << std::max(1, int(m_lstHeights.at(i) * dShare));
            }
        }
        // Once the window is back at its former height the snapshot is dropped, and the next
        // shrink takes a new one.
        if (nNew >= m_nFullHeight) {
            m_lstDocks.clear();
            m_lstHeights.clear();
        }
        // The resize is deferred until after the window's layout has handled this resize; the
        // QPointer covers a window deleted in between.
        QPointer<QMainWindow> poWindow(m_poWindow);
        QTimer::singleShot(0, m_poWindow, [poWindow, lstDocks, lstHeights] {
            if (poWindow)
                poWindow->resizeDocks(lstDocks, lstHeights, Qt::Vertical);
        });
        return false;
    }

private:
    // Plain pointer; the window is this object's parent and outlives it.
    QMainWindow* m_poWindow;
    QList<QPointer<QDockWidget>> m_lstDocks;
    QList<int> m_lstHeights;
    // Window height when the snapshot was taken, the reference for dShare.
    int m_nFullHeight = 0;
};

} // namespace

void CMainWindow::createToolBars()
{
    // The tool bar holds, in order: clock, scale edit, zoom actions, an expanding spacer and the
    // preferences toggle.
    QToolBar* poBar = createLogoToolBar(QStringLiteral("CORV"));
    addToolBar(poBar);

    m_poClockLabel = new QLabel(this);
    m_poClockLabel->setWordWrap(true);
    m_poClockLabel->setStyleSheet(QStringLiteral("font-size: 8pt;"));
    m_poClockLabel->setFixedWidth(70);
    m_poClockLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    poBar->addWidget(m_poClockLabel);
    // UpdateUI runs every second; the direct call fills the label before the first tick.
    auto* poClock = new QTimer(this);
    connect(poClock, &QTimer::timeout, this, &CMainWindow::UpdateUI, Qt::DirectConnection);
    poClock->start(1000);
    UpdateUI();

    m_poScaleEdit = new QLineEdit(this);
    m_poScaleEdit->setFixedWidth(60);
    m_poScaleEdit->setAlignment(Qt::AlignRight);
    m_poScaleEdit->setToolTip(tr("Background map scale"));
    m_poScaleEdit->setEnabled(true);
    // The starting text is a bare number; updateScaleSlot later writes the "1:" form.
    m_poScaleEdit->setText(QStringLiteral("10000"));
    poBar->addWidget(m_poScaleEdit);
    // The map's scaleUpdated fills the edit, and finishing an edit sends setScale back.
    connect(this, SIGNAL(scaleUpdated(int)), this, SLOT(updateScaleSlot(int)));
    connect(m_poScaleEdit, SIGNAL(editingFinished()), this, SLOT(setScaleSlot()));

    m_poActionZoomIn = new QAction(QIcon(QStringLiteral(":/uistyle/md/action/ic_zoom_in_24px.svg")), tr("Zoom In"), this);
    m_poActionZoomIn->setToolTip(tr("Zoom In"));
    connect(m_poActionZoomIn, &QAction::triggered, this, &CMainWindow::onZoomIn);
    m_poActionZoomOut = new QAction(QIcon(QStringLiteral(":/uistyle/md/action/ic_zoom_out_24px.svg")), tr("Zoom Out"), this);
    m_poActionZoomOut->setToolTip(tr("Zoom Out"));
    connect(m_poActionZoomOut, &QAction::triggered, this, &CMainWindow::onZoomOut);
    poBar->addAction(m_poActionZoomIn);
    poBar->addAction(m_poActionZoomOut);
    poBar->addSeparator();

    // The expanding spacer pushes the preferences toggle to the far end of the bar.
    auto* poSpacer = new QWidget(this);
    poSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    poSpacer->setVisible(true);
    poSpacer->setObjectName(QStringLiteral("toolBarSpacer"));
    poBar->addWidget(poSpacer);

    // Added only when that action was created before the tool bar.
    if (m_poActionPrefToggle)
        poBar->addAction(m_poActionPrefToggle);
}

void CMainWindow::UpdateUI()
{
    // UTC time in ISO form, with the 'T' between date and time turned into a line break so the
    // narrow label shows them stacked.
    if (m_poClockLabel)
        m_poClockLabel->setText(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).replace(QLatin1Char('T'), QLatin1Char('\n')));
}

CAppDockWidget* CMainWindow::createPaneDock(const QString& strTitle, const QString& strObjectName, QWidget* poPage)
{
    // Built without a parent; the caller adds the dock to the window, and the allowed areas are
    // narrowed to left and right below.
    auto* poDock = new CAppDockWidget(strTitle, nullptr, Qt::WindowFlags(), Qt::DockWidgetAreas(15));
    poDock->setObjectName(strObjectName);
    poDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    poDock->setContentsMargins(1, 0, 0, 0);
    poDock->setWidget(poPage);
    return poDock;
}

namespace {

// A widget with a control pane that shows one options page.
QWidget* createControlPage(QWidget* poWindow, CSettingsNodeComponent* poNode)
{
    // Built without a parent; setWidget in createPaneDock reparents the page into the dock.
    auto* poPage = new QWidget();
    auto* poLayout = new QHBoxLayout(poPage);
    poLayout->setSpacing(4);
    poLayout->setContentsMargins(0, 4, 0, 4);
    // The pane is given the window first and reparented into the page when the layout takes it.
    auto* poPane = new CControlPane(poWindow);
    poLayout->addWidget(poPane);
    poPane->addNode(poNode);
    poPane->activate();
    return poPage;
}

} // namespace

void CMainWindow::createDockWindows()
{
    // The output dock is registered with the logging manager only when a manager exists.
    m_poOutputDock = new COutputWindow(tr("Output"), nullptr, Qt::WindowFlags(), Qt::DockWidgetAreas(15));
    m_poOutputDock->setObjectName(QStringLiteral("OutputGeneral"));
    addDockWidget(Qt::BottomDockWidgetArea, m_poOutputDock);
    if (CLoggingManager* poRouter = CLoggingManager::instance())
        poRouter->addOutput(1, m_poOutputDock);

    m_poDebugDock = new COutputWindow(tr("Debug"), nullptr, Qt::WindowFlags(), Qt::DockWidgetAreas(15));
    m_poDebugDock->setObjectName(QStringLiteral("OutputDebug"));
    addDockWidget(Qt::BottomDockWidgetArea, m_poDebugDock);
    // The debug dock's text edit is kept for writing to it directly.
    m_poDebugText = m_poDebugDock->textEdit();
    // The check mark follows the pane, also when a layout or the pane's own button hides it.
    if (m_poActionShowDebug) {
        m_poActionShowDebug->setChecked(!m_poDebugDock->isHidden());
        connect(m_poDebugDock, &QDockWidget::visibilityChanged, m_poActionShowDebug, &QAction::setChecked);
    }

    m_poColorMappingPane = new CColorMappingPane(nullptr);
    // String-based connect; the pane's model is rebuilt on every opened survey.
    connect(this, SIGNAL(surveyOpened()), m_poColorMappingPane, SLOT(updateModel()));
    // The colour commands find the surveys in the pane's model: it follows closes too.
    if (m_poSurveyManager)
        connect(m_poSurveyManager, &CQaSurveyManager::signalSurveyCloseCompleted, m_poColorMappingPane,
                &CColorMappingPane::updateModel);

    // Owned by the window through its QObject parent, so no pointer is kept.
    new CBottomDockKeeper(this);

    // Unlike the control dock, the settings dock is not added to any dock area here.
    m_poSettingsDock = createPaneDock(tr("Settings"), QStringLiteral("settingsDockWidget"),
                                      createControlPage(this, new CPropertiesApplication(tr("Application"), nullptr)));
    coupleActionToDock(m_poActionSettings, m_poSettingsDock);
}

void CMainWindow::createControlDock()
{
    m_poControlDock = createPaneDock(tr("Preferences"), QStringLiteral("controlDockWidget"),
                                     createControlPage(this, new CPropertiesSurvey(tr("Survey"), nullptr)));
    addDockWidget(Qt::RightDockWidgetArea, m_poControlDock);
    // Room for the page's labels until a layout says otherwise.
    resizeDocks({m_poControlDock}, {340}, Qt::Horizontal);
    coupleActionToDock(m_poActionPreferences, m_poControlDock);
}

void CMainWindow::loadCustomStyle()
{
    initUiStyle();
    // A userStyle.css in the program data folder takes the place of the built-in style resource.
    const QString strUserStyle = platform::toNativePath(programDataPath() + QStringLiteral("userStyle.css"));
    m_oStyleFile.setFileName(QFile::exists(strUserStyle) ? strUserStyle : QStringLiteral(":/style.css"));
    // In the palette the menu ticks, which the station's page has already.
    applyStyleSheet(&m_oStyleFile, m_nStyleMode, m_nStyleScale);
    applyStyleClasses(this);
}

void CMainWindow::showHideDebugWindows()
{
    CLoggingManager* poRouter = CLoggingManager::instance();
    if (!poRouter || !m_poActionShowDebug)
        return;
    // An unchecked action hides both the logging manager's output and the debug dock.
    const bool bHidden = !m_poActionShowDebug->isChecked();
    poRouter->setHidden(bHidden);
    if (m_poDebugDock)
        m_poDebugDock->setHidden(bHidden);
}

void CMainWindow::logMsgToFile(const QString& strMsg)
{
    // Echoed to the debug output only with m_bQaEcho set, and only for lines containing " - OK : "
    // or " - Init".
    if (m_bQaEcho && (strMsg.contains(QLatin1String(" - OK : ")) || strMsg.contains(QLatin1String(" - Init"))))
        qDebug().noquote() << strMsg;
    const QDateTime dtNow = QDateTime::currentDateTime();
    // The entry is built from the previous log time and the new-session flag; the flag is cleared
    // after its first use.
    const QString strEntry = qaLogEntry(strMsg, dtNow, m_dtLastQaLog, m_bQaNewSession);
    m_bQaNewSession = false;
    m_dtLastQaLog = dtNow;

    const QString strPath = platform::toNativePath(QLatin1String(s_szQaLogFile));
    QFile oFile(strPath);
    // A fresh installation has no folder for the QA log yet.
    if (!oFile.exists())
        QDir().mkpath(QFileInfo(strPath).absolutePath());
    // An existing log is appended to; otherwise a new file is created.
    const QIODevice::OpenMode eMode = oFile.exists() ? QIODevice::Append | QIODevice::Text
                                                     : QIODevice::WriteOnly | QIODevice::Text;
    if (!oFile.open(eMode)) {
        // Said once per run, not for every line.
        if (!m_bQaLogFailureShown) {
            m_bQaLogFailureShown = true;
            qDebug().noquote() << QStringLiteral("CMainWindow::logMsgToFile - Unable to log info to %1 (%2): %3")
                                      .arg(QLatin1String(s_szQaLogFile), oFile.errorString(), strEntry);
        }
        return;
    }
    QTextStream oStream(&oFile);
    // The file closes when oFile leaves scope, so every call opens, writes one line and closes
    // again.
    oStream << strEntry << "\n";
}

QString CMainWindow::restoreLayout(const QString& strFileName)
{
    // Names without the extension get it before loading; callers treat a null return as success.
    return CLayoutFile::load(this, CLayoutFile::completeName(strFileName, QLatin1String(s_szLayoutExtension)));
}

QString CMainWindow::storeLayout(const QString& strFileName)
{
    return CLayoutFile::save(this, CLayoutFile::completeName(strFileName, QLatin1String(s_szLayoutExtension)));
}

void CMainWindow::updateScaleSlot(int nScale)
{
    // E.g. 25000 is shown as "1:25000".
    if (m_poScaleEdit)
        m_poScaleEdit->setText(QStringLiteral("1:") + QString::number(nScale));
}

void CMainWindow::setScaleSlot()
{
    if (!m_poScaleEdit)
        return;
    int nScale = 0;
    // Text that scaleFromText cannot parse leaves the scale unchanged and shows a status message
    // for 5000 ms.
    if (scaleFromText(m_poScaleEdit->text(), nScale))
        emit setScale(nScale);
    else
        setStatusText(tr("Scale \"%1\" not taken: give a whole number above 1, as 1:25000.").arg(m_poScaleEdit->text()), 5000);
}

void CMainWindow::zoomStep(int nStep)
{
    int nScale = 0;
    // Nothing is emitted when the edit's text does not parse.
    if (m_poScaleEdit && scaleFromText(m_poScaleEdit->text(), nScale))
        emit setScale(nStep);
}

void CMainWindow::onZoomIn()
{
    // Zooming in passes -1, zooming out passes 1.
    zoomStep(-1);
}

void CMainWindow::onZoomOut()
{
    zoomStep(1);
}

void CMainWindow::onStatusItemShow(bool bChecked)
{
    auto* poAction = qobject_cast<QAction*>(sender());
    if (!poAction)
        return;
    // The action's data holds the status field's number; e.g. 3 is saved as "StatusField_3" in the
    // runtime group.
    const int nItem = poAction->data().toInt();
    if (m_poStatusInfo)
        m_poStatusInfo->setItemVisible(nItem, bChecked);
    GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("StatusField_%1").arg(nItem), bChecked);
}

void CMainWindow::setStatusText(QString strText, int nDelay)
{
    // A timed message is held with its delay and start time; a permanent one, delay 0, clears the
    // held text.
    m_strHeldStatus = nDelay > 0 ? strText : QString();
    m_nHeldStatusMs = nDelay;
    m_oHeldStatus.start();
    statusBar()->showMessage(strText, nDelay);
}

void CMainWindow::setStatusText(QString strText)
{
    // Delay 0 keeps the message until another one replaces it.
    setStatusText(strText, 0);
}
