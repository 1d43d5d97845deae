// Events of the runtime link: the processing station's address, the safety contour, new ship
// tracks, the sounder runtime's messages, the ping-mode fields and remote survey grids.
#include "CorvMainWindow.h"
#include "CorvMainWindowPrivate.h"

#include "Common/GetToken.h"
#include "MainWindowCommands.h"
#include "MainWindowText.h"
#include "SettingsMapViewer.h"
#include "StatusInformationWidget.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "QtAppFramework/BoundedEventQueue.h"
#include "QtAppFramework/PeerLineGate.h"
#include "QtAppFramework/SettingsManager.h"
#include "TqelRuntime/HandleTracks.h"
#include "TqelRuntime/UlmaRuntime.h"

#include <QColor>
#include <QAction>
#include <QDebug>
#include <QHostAddress>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <utility>

using corvwindow::viewer;

namespace {

const char* const s_szStationPage = "/Pages/CorvaneDisplay.html";
constexpr int StationPagePort = 8188;
constexpr int StationReloadDelayMs = 5000;
// A station page that failed to load is tried again after this.
constexpr int StationRetryMs = 5000;
constexpr int RemoteGridPollMs = 10000;
// One GUI frame.
constexpr int PingModeFrameMs = 16;
// Boxes raised by the network that may be open at once; later ones are only logged.
constexpr int MaxEventBoxes = 4;
// Characters of a message a box shows.
constexpr int MaxEventBoxText = 1000;
// Ship tracks are reloaded at most this often.
constexpr int TrackReloadMs = 1000;
// Vessels whose survey grid is polled at once; a new one beyond them replaces the oldest.
constexpr int MaxPolledVessels = 64;

enum UlmaEvent {
    StationAddress = 22,
    SafetyContour = 31,
    ShipTracks = 33,
    RuntimeMessage = 478,
    PingMode = 479,
    RemoteSurvey = 494,
};

QColor colourOf(const QVariant& vValue)
{
    if (vValue.userType() == QMetaType::QColor)
        return vValue.value<QColor>();
    QVariant vCopy = vValue;
    return vCopy.convert(QMetaType::QColor) ? vCopy.value<QColor>() : QColor();
}

} // namespace

void CMainWindow::onHandleUlmaMsg(int nID, QString stParams)
{
    // The pane first: only a line the operator reads in the Output pane takes a place in the
    // bound of its sender's event lines; routine events for the Debug pane have a bound of
    // their own. A text held back is not taken as shown; its road's count names it when it was
    // the last of its kind (of its host). The window's lines about the event are of its kind.
    const PeerSender eSender = m_eEventSender;
    const QString strText = QStringLiteral("UlmaxMsg: ") + cutForLog(stParams);
    const QString strKindBefore = std::exchange(m_strEventKind, strText);
    const auto restoreKind = qScopeGuard([this, &strKindBefore] { m_strEventKind = strKindBefore; });
    QString strLine = lineOfEvent(strText);
    const CRuntimeEventLines::Pane ePane =
        m_runtimeEventLines.paneFor(nID, stParams, m_strEventAddress, eSender,
                                    [eSender, &strLine, &strText] { return peerLineAllowed(PeerRoad::Events, eSender, strLine, strText); });
    if (ePane == CRuntimeEventLines::Pane::Output
        || (ePane == CRuntimeEventLines::Pane::Debug && peerLineAllowed(PeerRoad::Routine, eSender, strLine, strText))) {
        if (ePane == CRuntimeEventLines::Pane::Output)
            logMsg(strLine, 1);
        else
            qDebug().noquote() << strLine;
    }
    const QStringList lstFields = stParams.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);

    switch (nID) {
    case StationAddress:
        onStationAddress(stParams);
        break;
    case SafetyContour:
        onSafetyContour(lstFields.value(0));
        break;
    case ShipTracks:
        reloadShipTracks();
        break;
    case RuntimeMessage: {
        // Only the first field after the severity is the message; a message holding ";" is cut.
        if (lstFields.size() < 2)
            break;
        // A repeat reached the Debug pane alone: the box says what came, or a line does.
        const QString strUnlogged = ePane == CRuntimeEventLines::Pane::Debug ? strLine : QString();
        const int nSeverity = lstFields.at(0).toInt(nullptr, 10);
        if (nSeverity == 1)
            showEventBox(tr("Warning"), lstFields.at(1), strUnlogged);
        else if (nSeverity == 2)
            showEventBox(tr("Error"), lstFields.at(1), strUnlogged);
        break;
    }
    case PingMode:
        onPingMode(lstFields);
        break;
    case RemoteSurvey:
        startRemoteGridPoll(lstFields.value(0));
        break;
    default:
        break;
    }
}

int CMainWindow::runtimeEventsWaiting() const
{
    return m_poRuntimeEvents ? m_poRuntimeEvents->waiting() : 0;
}

QString CMainWindow::lineOfEvent(const QString& strLine) const
{
    return lineOfSender(strLine, m_strEventAddress, peerLineGate().followedStation());
}

void CMainWindow::logPeerLine(const QString& strText)
{
    logEventLine(lineOfEvent(strText));
}

void CMainWindow::logEventLine(const QString& strText)
{
    if (!peerLineAllowed(PeerRoad::Events, m_eEventSender, strText, m_strEventKind))
        return;
    QString strLine = strText;
    logMsg(strLine, 2);
}

void CMainWindow::reloadShipTracks()
{
    if (m_poTrackReloadTimer && m_poTrackReloadTimer->isActive()) {
        m_bTrackReloadDue = true;
        return;
    }
    if (!m_poTrackReloadTimer) {
        m_poTrackReloadTimer = new QTimer(this);
        m_poTrackReloadTimer->setSingleShot(true);
        m_poTrackReloadTimer->setInterval(TrackReloadMs);
        connect(m_poTrackReloadTimer, &QTimer::timeout, this, [this] {
            if (std::exchange(m_bTrackReloadDue, false))
                reloadShipTracks();
        });
    }
    m_poTrackReloadTimer->start();
    if (COrlexViewer* poViewer = viewer()) {
        QString strNames;
        CHandleTracks::instance()->updateTracks(poViewer->getDataManager()->getActiveSurvey(), strNames);
    }
}

void CMainWindow::onStateChanged(int nState)
{
    m_bStateChanged = nState != 0;
}

void CMainWindow::onStationAddress(const QString& strAddress)
{
    if (QHostAddress(strAddress).isNull()) {
        logPeerLine(QStringLiteral("Ignored station address that is not a host address: %1").arg(cutForLog(strAddress)));
        return;
    }
    m_strStationAddress = strAddress;
    if (m_poFollowStationAction)
        m_poFollowStationAction->setText(tr("Followed Station: %1...").arg(strAddress));
    // One reload pending at a time; it loads the page of the address stored when it fires.
    if (!m_poStationReloadTimer) {
        m_poStationReloadTimer = new QTimer(this);
        m_poStationReloadTimer->setSingleShot(true);
        m_poStationReloadTimer->setInterval(StationReloadDelayMs);
        connect(m_poStationReloadTimer, &QTimer::timeout, this, [this] {
            if (m_poWebView)
                m_poWebView->load(stationPageUrl());
        });
    }
    if (!m_poStationReloadTimer->isActive())
        m_poStationReloadTimer->start();
}

QUrl CMainWindow::stationPageUrl() const
{
    QUrl oUrl;
    oUrl.setScheme(QStringLiteral("http"));
    oUrl.setHost(m_strStationAddress);
    oUrl.setPort(StationPagePort);
    oUrl.setPath(QLatin1String(s_szStationPage));
    return oUrl;
}

void CMainWindow::watchStationPage()
{
    m_poStationRetryTimer = new QTimer(this);
    m_poStationRetryTimer->setSingleShot(true);
    m_poStationRetryTimer->setInterval(StationRetryMs);
    connect(m_poStationRetryTimer, &QTimer::timeout, this, &CMainWindow::reloadStationPage);
    // A page the station's reboot left on an error stays there: nothing else loads it again.
    // Any load is a try of its own: the retry counts from the failure of the last one, so that a
    // retry armed for an earlier address does not load the new one again at once.
    connect(m_poWebView, &QWebEngineView::loadStarted, m_poStationRetryTimer, &QTimer::stop);
    connect(m_poWebView, &QWebEngineView::loadFinished, this, [this](bool bOk) {
        if (bOk)
            m_poStationRetryTimer->stop();
        else if (!m_poStationRetryTimer->isActive())
            m_poStationRetryTimer->start();
    });
    if (m_poRuntime)
        connect(m_poRuntime, &CUlmaRuntime::remoteLinkConnected, this, &CMainWindow::reloadStationPage);
}

void CMainWindow::reloadStationPage()
{
    if (!m_poWebView)
        return;
    // The page the dock was asked for (another of the station's pages, or one that failed),
    // else the station's own.
    const QUrl oRequested = m_poWebView->page()->requestedUrl();
    m_poWebView->load(oRequested.isEmpty() ? stationPageUrl() : oRequested);
}

void CMainWindow::onFollowStation()
{
    bool bOk = false;
    const QString strAddress =
        QInputDialog::getText(this, tr("Followed Station"),
                              tr("Address of the main station to follow (empty: the first station that sends positions):"),
                              QLineEdit::Normal, m_poRuntime ? m_poRuntime->followedStation() : m_strStationAddress, &bOk)
            .trimmed();
    if (!bOk)
        return;
    if (!strAddress.isEmpty() && QHostAddress(strAddress).isNull()) {
        QString strLine = QStringLiteral("Not a station address: %1").arg(strAddress);
        logMsg(strLine, 2);
        return;
    }
    if (m_poRuntime)
        QMetaObject::invokeMethod(m_poRuntime, "followStation", Qt::QueuedConnection, Q_ARG(QString, strAddress));
}

void CMainWindow::onPingMode(const QStringList& lstFields)
{
    if (!m_poStatusInfo)
        return;
    // The fields show the latest event; a flood updates them once per frame.
    m_lstPendingPingMode = lstFields;
    if (!m_poPingModeTimer) {
        m_poPingModeTimer = new QTimer(this);
        m_poPingModeTimer->setSingleShot(true);
        m_poPingModeTimer->setInterval(PingModeFrameMs);
        connect(m_poPingModeTimer, &QTimer::timeout, this, &CMainWindow::applyPingMode);
    }
    if (!m_poPingModeTimer->isActive())
        m_poPingModeTimer->start();
}

void CMainWindow::applyPingMode()
{
    if (!m_poStatusInfo)
        return;
    const QStringList& lstFields = m_lstPendingPingMode;
    const int nType = lstFields.value(0).toInt();
    const int nNumber = lstFields.value(4).toInt();
    m_poStatusInfo->setItemText(1, pingModeLabel(nType));
    m_poStatusInfo->setItemText(2, lstFields.value(1));
    m_poStatusInfo->setItemText(3, lstFields.value(2));
    m_poStatusInfo->setItemText(4, lstFields.value(3));
    m_poStatusInfo->setItemText(5, QStringLiteral("Mode ") + QString::number(nNumber));
}

void CMainWindow::onSafetyContour(const QString& strDepth)
{
    CSettingsManager* poManager = CSettingsManager::instance();
    if (!poManager)
        return;
    QVariant vVisible;
    poManager->getValue(MapViewer, CSettingsMapViewer::SafetyCountorVisibility, vVisible, false);
    if (!vVisible.isValid() || !vVisible.toBool())
        return;
    COrlexViewer* poViewer = viewer();
    if (!poViewer)
        return;
    COrlexGrid* poGrid = poViewer->getDataManager()->getActiveSurvey();
    if (!poGrid)
        return;

    const float fDepth = strDepth.toFloat();
    if (!std::isfinite(fDepth)) {
        logPeerLine(QStringLiteral("Ignored safety contour depth %1").arg(cutForLog(strDepth)));
        return;
    }
    QVariant vColour;
    poManager->getValue(MapViewer, CSettingsMapViewer::SafetyContourColor, vColour, false);
    QColor oColour = Qt::white;
    float fOffset = 0;
    if (vColour.isValid()) {
        oColour = colourOf(vColour);
        fOffset = static_cast<float>(g_getToken.getTokValueInt("ROZOVED_SAFETY_CONTOUR_RANGE_MAX") / 100);
    }
    poViewer->setSafetyContour(poGrid->getPath(), fDepth + fOffset, oColour, false);
}

void CMainWindow::showEventBox(const QString& strTitle, const QString& strShown, const QString& strUnlogged)
{
    // A message of a peer may be of any length: a box shows its start (the layout of a very long
    // text alone keeps the window busy for a long time). Another host's names it, so that the
    // same message from two stations is a box each.
    const QString strText = lineOfEvent(cutForLog(strShown, MaxEventBoxText));
    // Closed boxes make room at once, whenever their deletion comes.
    m_lstEventBoxes.erase(std::remove_if(m_lstEventBoxes.begin(), m_lstEventBoxes.end(),
                                         [](const QPointer<QMessageBox>& poBox) { return !poBox || !poBox->isVisible(); }),
                          m_lstEventBoxes.end());
    for (const QPointer<QMessageBox>& poOpen : qAsConst(m_lstEventBoxes)) {
        if (poOpen->windowTitle() == strTitle && poOpen->text() == strText) {
            poOpen->raise();
            if (!strUnlogged.isEmpty())
                logEventLine(QStringLiteral("Not shown, the same message is open: %1: %2").arg(strTitle, lineOfEvent(cutForLog(strShown))));
            return;
        }
    }
    if (m_lstEventBoxes.size() >= MaxEventBoxes) {
        logEventLine(QStringLiteral("Not shown, too many open messages: %1: %2").arg(strTitle, lineOfEvent(cutForLog(strShown))));
        return;
    }
    // A box again of a repeat (its box closed since): its line is said too.
    if (!strUnlogged.isEmpty() && peerLineAllowed(PeerRoad::Events, m_eEventSender, strUnlogged, m_strEventKind)) {
        QString strLine = strUnlogged;
        logMsg(strLine, 1);
    }
    // Over the window but not modal: a window blocked by a modal box ignores the window manager's
    // close, and events keep arriving while a box is open.
    auto* poBox = new QMessageBox(QMessageBox::Warning, strTitle, strText, QMessageBox::Ok, this);
    poBox->setWindowModality(Qt::NonModal);
    poBox->setTextFormat(Qt::PlainText);
    poBox->setAttribute(Qt::WA_DeleteOnClose);
    CPrompter::fitToTitle(*poBox);
    m_lstEventBoxes.append(poBox);
    poBox->show();
}

void CMainWindow::startRemoteGridPoll(const QString& strVessel)
{
    if (m_nStationMode != 1 && m_nStationMode != 4)
        return;
    if (!isPlainFolderName(strVessel)) {
        logPeerLine(QStringLiteral("Ignored survey of vessel %1: not a folder name").arg(cutForLog(strVessel)));
        return;
    }
    if (!m_poRemoteGridTimer) {
        m_poRemoteGridTimer = new QTimer(this);
        m_poRemoteGridTimer->setObjectName(QStringLiteral("remoteGridPoll"));
        connect(m_poRemoteGridTimer, &QTimer::timeout, this, &CMainWindow::pollRemoteGrids);
    }
    // The followed station's vessels are never forgotten for another host's: the oldest of
    // another host goes first.
    if (m_eEventSender == PeerSender::Followed)
        m_setFollowedVessels.insert(strVessel);
    if (!m_lstPolledVessels.contains(strVessel)) {
        if (m_lstPolledVessels.size() >= MaxPolledVessels) {
            const auto itOther = std::find_if(m_lstPolledVessels.begin(), m_lstPolledVessels.end(),
                                              [this](const QString& strPolled) { return !m_setFollowedVessels.contains(strPolled); });
            if (itOther == m_lstPolledVessels.end() && m_eEventSender != PeerSender::Followed)
                return; // only the followed station's vessels are polled
            const QString strGone = itOther != m_lstPolledVessels.end() ? *itOther : m_lstPolledVessels.first();
            m_lstPolledVessels.removeOne(strGone);
            m_setFollowedVessels.remove(strGone);
        }
        m_lstPolledVessels.append(strVessel);
    }
    // The poll comes at most its interval after the first announcement: later ones (of this or
    // any vessel) do not put it off.
    if (!m_poRemoteGridTimer->isActive())
        m_poRemoteGridTimer->start(RemoteGridPollMs);
}

void CMainWindow::pollRemoteGrids()
{
    // A poll that finds its survey takes its vessel out of the list.
    const QStringList lstVessels = m_lstPolledVessels;
    for (const QString& strVessel : lstVessels)
        fetchRemoteGrid(strVessel, m_poRemoteGridTimer);
}
