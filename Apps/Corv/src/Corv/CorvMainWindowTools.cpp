// Companion programs and pages: the tools of the Tools menu, the help file, the map objects
// handler, the map configurator, background charts, the processing station's pages and the
// About window.
#include "CorvMainWindow.h"
#include "CorvMainWindowPrivate.h"

#include "Common/GetToken.h"
#include "Common/GuiIni.h"
#include "MainWindowCommands.h"
#include "SettingsApplication.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "Projection/Projection.h"
#include "QtAppFramework/AppDockWidget.h"
#include "QtAppFramework/SettingsManager.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window_raise.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

using corvwindow::dialogFolder;
using corvwindow::runtimeGroup;
using corvwindow::viewer;

namespace {

const char* const s_szTvgplHandler = "tvgplhandler.bat";
const char* const s_szProductName = "Corvane";
const char* const s_szRelease = "Release 5.11";
const char* const s_szReleaseDate = "2023-11-20";
const char* const s_szVersion = "Version 5.11.1 (build 447)";

// A program path with a folder, relative to the working folder: made absolute here, since the
// program starts in another folder.
QString programPath(const QString& strProgram)
{
    const QString strNative = platform::toNativePath(strProgram);
    if (strNative.contains(QLatin1Char('/')) && QDir::isRelativePath(strNative))
        return QDir::current().absoluteFilePath(strNative);
    return strNative;
}

} // namespace

QString corvwindow::dialogFolder(const QString& strKey)
{
    const QString strDefault = QString::fromStdString(g_getToken.getTokValueStr("STORAGE_DIR"));
    return platform::toNativePath(GuiIni::value(runtimeGroup(), strKey, strDefault).toString());
}

void CMainWindow::onToolMenuItemClicked(int nId)
{
    qDebug().noquote() << QStringLiteral("Tool item %1 selected").arg(nId);
    const QString strCommand = m_mapToolCommands.value(nId).value(0);
    if (strCommand.isEmpty())
        return;
    const ToolLaunch oLaunch = toolLaunch(strCommand);
    platform::StartOptions oOptions;
    oOptions.program = programPath(oLaunch.strProgram);
    oOptions.arguments = oLaunch.lstArguments;
    oOptions.workingDirectory = oLaunch.strFolder;
    if (!platform::startDetached(oOptions)) {
        QMessageBox oBox(QMessageBox::Information, QStringLiteral("Info"),
                         QStringLiteral("Failed to start tool ") + oLaunch.strName, QMessageBox::Ok);
        oBox.setTextFormat(Qt::PlainText);
        CPrompter::fitToTitle(oBox);
        oBox.exec();
    }
}

void CMainWindow::showHelp()
{
    CSettingsManager* poManager = CSettingsManager::instance();
    if (!poManager)
        return;
    QVariant vHelpPath;
    poManager->getValue(Application, CSettingsApplication::HelpPath, vHelpPath, false);
    const QString strHelpPath = platform::toNativePath(vHelpPath.toString());
    auto open = [this](const QString& strPage) { openHelpPage(strPage); };
    const QString strFile = helpFile(vHelpPath.toString(), QCoreApplication::applicationDirPath());
    if (!strFile.isEmpty()) {
        open(strFile);
        return;
    }
    const QString strChosen =
        QFileDialog::getOpenFileName(this, tr("Open Help"), strHelpPath, tr("HTML Files (*.htm);;All files (*.*)"));
    if (!strChosen.isEmpty() && QFileInfo(strChosen).isFile()) {
        open(strChosen);
        // Looked up again after the dialogs' loops.
        if (CSettingsManager* poNow = CSettingsManager::instance())
            poNow->setValue(Application, CSettingsApplication::HelpPath, strChosen, false);
    } else {
        qDebug() << "CMainWindow::showHelp - WARNING - failed to find help file";
    }
}

// The page goes to the desktop's opener (xdg-open), detached in a session of its own: it may run
// the browser until its window closes, or start it in the background and return at once; nothing
// it started is ever ended here, the browser is the operator's. The pointer is busy until the help
// window takes the keyboard, the opener fails or hands the page to a program not its own, or 20 s
// have passed; meanwhile F1 for the same page opens nothing more, later it raises the window.
void CMainWindow::openHelpPage(const QString& strPage)
{
    const auto cannotOpen = [this, strPage](const QString& strWhy) {
        CPrompter::current().warning(this, tr("Help"),
                                     tr("The help page could not be opened:\n%1\n\n%2").arg(QDir::toNativeSeparators(strPage), strWhy),
                                     QMessageBox::Ok);
    };
    for (auto it = m_vecHelpViewers.begin(); it != m_vecHelpViewers.end();) {
        const bool bOpenerRuns = it->poGroup->running();
        const std::vector<qint64> vecMembers = it->poGroup->members();
        if (!bOpenerRuns && vecMembers.empty()) {
            it = m_vecHelpViewers.erase(it);
            continue;
        }
        // Still coming up (the pointer is busy), or up: no second window.
        if (it->strPage == strPage && (m_oHelpBusy.isValid() || platform::raiseWindowOf(vecMembers)))
            return;
        ++it;
    }
    const QString strOpener = platform::findOnPath(QStringLiteral("xdg-open"));
    auto poViewer = std::make_unique<platform::ProcessGroup>();
    if (strOpener.isEmpty()
        || !poViewer->start({strOpener, {platform::toNativePath(strPage)}, QString(), std::nullopt, true})) {
        cannotOpen(tr("No program to show web pages was found (xdg-open and a web browser)."));
        return;
    }
    m_vecHelpViewers.push_back({strPage, std::move(poViewer), false, true});
    if (!m_poHelpTimer) {
        m_poHelpTimer = new QTimer(this);
        m_poHelpTimer->setInterval(200);
        connect(m_poHelpTimer, &QTimer::timeout, this, [this, cannotOpen] {
            bool bOpenersRun = false;
            QList<int> lstFailed;
            for (HelpViewer& oViewer : m_vecHelpViewers) {
                if (oViewer.bOpenerEnded)
                    continue;
                if (oViewer.poGroup->running()) {
                    bOpenersRun = true;
                    continue;
                }
                oViewer.bOpenerEnded = true;
                if (m_oHelpBusy.isValid() && oViewer.poGroup->exitCode() != 0)
                    lstFailed << oViewer.poGroup->exitCode();
            }
            // The page is on its way while an opener runs or what one started does (a browser
            // coming up); an opener that handed it to a browser running already leaves nothing.
            const auto onItsWay = [this, bOpenersRun] {
                return bOpenersRun || std::any_of(m_vecHelpViewers.begin(), m_vecHelpViewers.end(), [](const HelpViewer& oViewer) {
                           return oViewer.bComing && !oViewer.poGroup->members().empty();
                       });
            };
            if (m_oHelpBusy.isValid()
                && (!lstFailed.isEmpty() || QGuiApplication::applicationState() != Qt::ApplicationActive
                    || m_oHelpBusy.hasExpired(20000) || !onItsWay()))
                endHelpBusy();
            if (!bOpenersRun && !m_oHelpBusy.isValid())
                m_poHelpTimer->stop();
            // Last: a box runs an event loop of its own.
            for (const int nExitCode : qAsConst(lstFailed))
                cannotOpen(tr("The program that shows web pages gave up (xdg-open: exit code %1).").arg(nExitCode));
        });
    }
    if (!m_oHelpBusy.isValid()) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_oHelpBusy.start();
    }
    m_poHelpTimer->start();
}

void CMainWindow::endHelpBusy()
{
    if (!m_oHelpBusy.isValid())
        return;
    m_oHelpBusy.invalidate();
    QApplication::restoreOverrideCursor();
    for (HelpViewer& oViewer : m_vecHelpViewers)
        oViewer.bComing = false;
}

void CMainWindow::onActionAbout()
{
    auto* poWindow = new QWidget(nullptr);
    poWindow->setWindowTitle(tr("About"));
    poWindow->setWindowIcon(QIcon(QStringLiteral(":/images/tavrin.ico")));
    poWindow->setWindowModality(Qt::WindowModal);
    poWindow->setAttribute(Qt::WA_DeleteOnClose);
    poWindow->setMinimumSize(200, 100);
    poWindow->setObjectName(QStringLiteral("aboutWindow"));

    auto* poButton = new QPushButton(tr("Ok"), poWindow);
    poButton->setMaximumSize(300, 25);
    connect(poButton, SIGNAL(clicked()), poWindow, SLOT(close()));

    auto* poLabel = new QLabel(poWindow);
    poLabel->setTextFormat(Qt::PlainText);
    poLabel->setAlignment(Qt::AlignCenter);
    poLabel->setText(QStringList{QLatin1String(s_szProductName), QLatin1String(s_szRelease),
                                 QLatin1String(s_szReleaseDate), QLatin1String(s_szVersion),
                                 QStringLiteral("Qt %1").arg(QLatin1String(qVersion()))}
                         .join(QLatin1Char('\n')));

    auto* poLayout = new QVBoxLayout;
    poLayout->addWidget(poLabel, 0, Qt::AlignHCenter);
    poLayout->addWidget(poButton, 0, Qt::AlignHCenter);
    poWindow->setLayout(poLayout);
    // Large enough for its text, centred over the main window.
    poWindow->resize(poWindow->sizeHint().expandedTo(QSize(360, 200)));
    poWindow->move(frameGeometry().center() - poWindow->rect().center());
    poWindow->show();
}

void CMainWindow::onActionTvgplOpen()
{
    const QFileInfo oHandler{QLatin1String(s_szTvgplHandler)};
    if (oHandler.exists()) {
        platform::StartOptions oOptions;
        oOptions.program = oHandler.absoluteFilePath();
        platform::startDetached(oOptions);
        return;
    }
    QMessageBox::warning(this, tr("File not found"), tr("Could not find the file:\n%1").arg(oHandler.absoluteFilePath()),
                         QMessageBox::Ok);
}

void CMainWindow::onActionNavigateWeb()
{
    QObject* poSender = sender();
    if (!poSender || !m_poWebView || !m_poWebDock)
        return;
    const QString strPage = poSender->objectName();
    if (strPage.isEmpty())
        return;
    m_poWebView->load(QUrl(QStringLiteral("http://%1:8188/%2").arg(m_strStationAddress, strPage)));
    m_poWebDock->setWindowTitle(strPage);
    m_poWebDock->show();
}

void CMainWindow::launchMapConfigurator()
{
    bool bOk = false;
    const QString strSource = QInputDialog::getItem(this, QStringLiteral("Server selection"), QStringLiteral("Map source"),
                                                    {QStringLiteral("WMS"), QStringLiteral("WMTS")}, 0, false, &bOk);
    if (!bOk)
        return;
    // Read once the choice is made: the view and the projection may change while it is asked for.
    // The view centre in projected centimetres; the controller keeps metres.
    double dX = 0;
    double dY = 0;
    if (COrlexViewer* poViewer = viewer()) {
        poViewer->getCenter(dX, dY);
        dX *= 100.0;
        dY *= 100.0;
    }
    QString strEpsg;
    if (CProjection* poProjection = CProjection::instance())
        strEpsg = QString::fromStdString(poProjection->epsgCode());
    platform::StartOptions oOptions;
    oOptions.program = programPath(mapConfiguratorProgram());
    oOptions.arguments = mapConfiguratorArguments(strSource, strEpsg, dX, dY);
    const bool bStarted = platform::startDetached(oOptions).has_value();
    qDebug() << "TerrainEditor started " << bStarted;
}

void CMainWindow::loadBackgroundChart()
{
    const QString strFile =
        QFileDialog::getOpenFileName(this, tr("Open terrain file"), dialogFolder(QStringLiteral("MapPath")), tr("terrain (*.terrain)"));
    if (strFile.isEmpty())
        return;
    if (COrlexViewer* poViewer = viewer())
        poViewer->addTerrainFromJson(strFile);
    GuiIni::setValue(runtimeGroup(), QStringLiteral("MapPath"), QFileInfo(strFile).absolutePath());
}
