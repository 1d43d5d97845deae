// Dispatch of the datagrams on the control socket, and the small handlers that live with it:
// synchronisation-unit status, GGA positions, simulated single-beam soundings, QA control
// datagrams with their projection text, and the main station's plan file.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/CorvPaths.h"
#include "MapView/QaDatagram.h"
#include "Projection/QelProjection.h"
#include "QtAppFramework/BoundedEventQueue.h"
#include "QtAppFramework/PeerLineGate.h"
#include "SurveyUtils/Navigation.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/TvqelDatagram.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "platform/paths.h"
#include "platform/steady_clock.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace runtime_text;

namespace {

const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

// The first "$GUICONF" of the process waits this long for the rest of the station to start.
constexpr int FirstGuiConfDelayMs = 2000;
constexpr int PulsorSlots = 7;
const QLatin1String s_strNotInUse("Not in use");
const QByteArray s_baProjectionWord("CVN_PROJECTION");
// The projection text follows "$PQQEL", a comma, "CVN_PROJECTION" and a comma.
constexpr int ProjectionTextOffset = 22;
// Another host's projection text that waits for the view to take the followed station's looks
// again this often.
constexpr int FollowedProjectionWaitMs = 20;

// A number of the sentence, or false when the field is missing or not a number.
bool readNumber(CTvqelDatagram& oSentence, int nIndex, double& dValue)
{
    std::string strField;
    if (oSentence.getString(nIndex, strField))
        return false;
    const char* szStart = strField.c_str();
    char* szEnd = nullptr;
    dValue = std::strtod(szStart, &szEnd);
    return szEnd != szStart && std::isfinite(dValue);
}

bool fitsInt(double dValue)
{
    return std::isfinite(dValue) && dValue > std::numeric_limits<int>::min() && dValue < std::numeric_limits<int>::max();
}

// The projection file of a received text: one line end of our own, so that an echo of our own
// projection reads as unchanged.
QByteArray projectionFileText(const QByteArray& baText)
{
    QByteArray baFile = baText;
    while (!baFile.isEmpty() && (baFile.endsWith('\n') || baFile.endsWith('\r')))
        baFile.chop(1);
    baFile.append('\n');
    return baFile;
}

QString dataFolderFile(const char* szName)
{
    return programDataPath() + QLatin1Char('/') + QLatin1String(szName);
}

// A grid folder or plan file of the main station on this station's drive (CORV_GRID_PATH), when
// it lies below the roots there; empty otherwise.
QString localStationPath(const QString& strPath, const QStringList& lstRoots)
{
    const QString strToken = gridPathToken();
    peerDebug("Replace drive with " + strToken);
    return localPeerPath(strPath, lstRoots, strToken);
}

// Runs the handling of a control datagram: an exception its bad numbers or fields cause drops
// the datagram with one line (within the bound of the thread's road), and the next is read
// normally. Also for commands run later, from a timer, where nothing else would catch it.
template <typename F>
void catchingControlErrors(F&& fnHandle)
{
    try {
        fnHandle();
    } catch (const std::exception& oError) {
        const QString strText = runtime_text::peerExceptionLine("processCtrlDatagrams", oError);
        if (strText.isEmpty())
            return;
        LOG4CPLUS_FATAL(runtimeLogger(), strText.toLocal8Bit().constData());
        qDebug().noquote() << strText;
    } catch (...) {
        runtime_text::peerDebug(QStringLiteral("Exeption in CUlmaRuntime::processCtrlDatagrams"));
    }
}

// Who sent the command the runtime thread handles now, for the line that says what became of it.
QString commandSender(bool bFollowed, const QString& strAddress)
{
    if (!bFollowed)
        return strAddress;
    return QStringLiteral("the main station") + (strAddress.isEmpty() ? QString() : QLatin1Char(' ') + strAddress);
}

// The line of a command that was not carried out: the command, its sender and why (a reason may
// quote a file's text: as much as the Output pane shows of a line).
QString notCarriedOut(const QString& strCommand, bool bFollowed, const QString& strAddress, const QString& strWhy)
{
    return QStringLiteral("%1 of %2 not carried out: %3").arg(strCommand, commandSender(bFollowed, strAddress), cutForLog(strWhy, 900));
}

} // namespace

namespace live_detail {

bool BoundedWork::admit()
{
    const auto tNow = platform::steadyNow();
    if (nInInterval == 0 || tNow - tStart >= std::chrono::milliseconds(nIntervalMs)) {
        tStart = tNow;
        nInInterval = 0;
    }
    if (nInInterval >= nPerInterval)
        return false;
    ++nInInterval;
    return true;
}

int BoundedWork::msLeft() const
{
    const auto nGone = std::chrono::duration_cast<std::chrono::milliseconds>(platform::steadyNow() - tStart).count();
    return static_cast<int>(qBound<qint64>(1, nIntervalMs - nGone + 1, nIntervalMs + 1));
}

} // namespace live_detail

const QString& CUlmaRuntime::controlSenderPlain(const QString& strSender)
{
    live_detail::SenderState& oState = m_poLive->sender;
    if (strSender != oState.strCtrlText) {
        oState.strCtrlText = strSender;
        oState.strCtrlPlain = plainAddress(strSender);
    }
    return oState.strCtrlPlain;
}

bool CUlmaRuntime::takesControlFrom(const QString& strSender, const QByteArray& baDatagram)
{
    const QString& strPinned = pinnedStation();
    if (strPinned.isEmpty() || controlSenderPlain(strSender) == strPinned)
        return true;
    live_detail::SenderState& oState = m_poLive->sender;
    ++oState.nCtrlRefused;
    // A few of the other hosts' refusal lines a second are about these.
    static CLineThrottle s_oThrottle(live_detail::RefusedLinesPerInterval, live_detail::RefusedLineIntervalMs);
    if (!s_oThrottle.admit() || !peerLineAllowed(PeerRoad::Refusals, PeerSender::Other))
        return false;
    const quint64 nHeldBack = oState.nCtrlRefused - oState.nCtrlRefusedLogged - 1;
    oState.nCtrlRefusedLogged = oState.nCtrlRefused;
    // The datagram's first word only (up to a comma or the line end), and only its printable
    // part: the rest is the peer's.
    QByteArray baWord = baDatagram.left(16);
    for (const char cEnd : {',', '\n', '\r'}) {
        const int nEnd = baWord.indexOf(cEnd);
        if (nEnd >= 0)
            baWord.truncate(nEnd);
    }
    for (char& c : baWord)
        if (c < ' ' || c > '~')
            c = '?';
    QString strText = QStringLiteral("Control datagram %1 from %2 refused: the main station is %3")
                          .arg(QString::fromLatin1(baWord), strSender.left(64), strPinned);
    if (nHeldBack > 0)
        strText += QStringLiteral(" (%1 more refused since the last line)").arg(nHeldBack);
    LOG4CPLUS_WARN(runtimeLogger(), strText.toLocal8Bit().constData());
    return false;
}

void CUlmaRuntime::refused(const QString& strText)
{
    const PeerSender eSender = LineScope::sender();
    if (!peerLineAllowed(PeerRoad::Refusals, eSender))
        return;
    LOG4CPLUS_WARN(runtimeLogger(), strText.toLocal8Bit().constData());
    // The operator learns what of the main station's was not done.
    if (eSender == PeerSender::Followed)
        log(strText, 2);
}

void CUlmaRuntime::processCtrlDatagrams(QByteArray& baDatagram, const QString& strSender)
{
    catchingControlErrors([&] {
        // Positions on this road reach the vessel slots and the link like those of the position
        // socket: only from the followed main station.
        const auto takesPositions = [this, &strSender] { return takesPositionsFrom(strSender, controlSenderPlain(strSender)); };
        // What only the main station says (runtime replies, configuration, QA commands and
        // projection, plans, the active vessel) is taken from the pinned one alone.
        const auto fromMainStation = [this, &strSender, &baDatagram] { return takesControlFrom(strSender, baDatagram); };
        if (baDatagram.size() >= 2 && baDatagram.at(0) == '\x02' && baDatagram.at(1) == 'Q') {
            if (takesPositions())
                processShipPosition(baDatagram, strSender);
        } else if (baDatagram.startsWith("$TVQEL")) {
            processUlmaExecDatagrams(baDatagram, strSender);
        } else if (talkerHas(baDatagram, "TVQ", 3)) {
            processPulsorStatus(baDatagram);
        } else if (talkerHas(baDatagram, "GGA", 1)) {
            if (takesPositions())
                processGgaSentence(baDatagram);
        } else if (baDatagram.startsWith("$GUICONF")) {
            if (!fromMainStation()) {
                // refused, and said in the log
            } else if (!m_bGuiConfSeen) {
                // The first configuration waits on a timer; the thread goes on reading.
                m_bGuiConfSeen = true;
                m_bGuiConfWaiting = true;
                m_lstWaitingGuiConf << WaitingGuiConf{baDatagram, LineScope::causedBy() == PeerSender::Followed, LineScope::address()};
                QTimer::singleShot(FirstGuiConfDelayMs, this, [this] {
                    m_bGuiConfWaiting = false;
                    processWaitingGuiConf();
                });
            } else if (m_bGuiConfWaiting || !m_poLive->control.oGuiConfWork.admit()) {
                queueGuiConf(baDatagram);
            } else {
                processGUISetup(baDatagram);
            }
        } else if (baDatagram.startsWith("$ACTVESS")) {
            if (fromMainStation())
                emit relayToMapView(499, QString::fromLatin1(baDatagram));
        } else if (baDatagram.startsWith("$PSIMSSB")) {
            processSimulatedSingleBeam(baDatagram);
        } else if (baDatagram.startsWith("$PQQEL") || baDatagram.startsWith("$QELPLANFILE")) {
            if (fromMainStation())
                takeInOrder(baDatagram);
        }
    });
}

int CUlmaRuntime::controlWorkWaiting() const
{
    return m_poLive->control.nWaiting.load();
}

void CUlmaRuntime::noteControlWaiting()
{
    int nWaiting = 0;
    for (const auto& oEntry : m_poLive->control.mapLanes) {
        const live_detail::ControlLane& oLane = oEntry.second;
        nWaiting += static_cast<int>(oLane.lstHeld.size()) + (oLane.oProjectionWork.bScheduled ? 1 : 0) + (oLane.oPlanWork.bScheduled ? 1 : 0);
    }
    m_poLive->control.nWaiting = nWaiting;
}

bool CUlmaRuntime::isFollowedStation(const QString& strPlain)
{
    const QString& strFollowed = followedDepthSender();
    return !strFollowed.isEmpty() && strPlain == strFollowed;
}

void CUlmaRuntime::noteFollowedStation()
{
    live_detail::ControlState& oState = m_poLive->control;
    const QString strStation = followedDepthSender();
    if (strStation == oState.strFollowedLane)
        return;
    oState.strFollowedLane = strStation;
    // The lines of a station no longer followed, and the counts of them, name it from now on.
    peerLineGate().setFollowedStation(strStation);
    // The station's lane goes first from now on, with what it holds in the order sent; the lane
    // of the station followed before waits as another host's.
    for (auto& oEntry : oState.mapLanes)
        oEntry.second.bFollowed = oEntry.first.isEmpty() || oEntry.first == strStation;
    m_poGuiSink->followedStationChanged(strStation);
}

live_detail::ControlLane* CUlmaRuntime::controlLane()
{
    noteFollowedStation();
    live_detail::ControlState& oState = m_poLive->control;
    const QString strAddress = LineScope::address();
    // The followed station's commands by its address; the program's own work in a lane of its
    // own that goes first too.
    const QString strSender = LineScope::followedLane() && !isFollowedStation(strAddress) ? QString() : strAddress;
    const auto itLane = oState.mapLanes.find(strSender);
    if (itLane != oState.mapLanes.end())
        return &itLane->second;
    const bool bFollowed = strSender.isEmpty() || strSender == oState.strFollowedLane;
    if (!bFollowed) {
        const auto isOther = [](const auto& oEntry) { return !oEntry.second.bFollowed; };
        if (std::count_if(oState.mapLanes.begin(), oState.mapLanes.end(), isOther) >= live_detail::MaxControlLanes) {
            // An idle lane makes room; a lane whose work waits keeps its place.
            const auto itIdle = std::find_if(oState.mapLanes.begin(), oState.mapLanes.end(),
                                             [&isOther](const auto& oEntry) { return isOther(oEntry) && oEntry.second.idle(); });
            if (itIdle == oState.mapLanes.end())
                return nullptr;
            oState.mapLanes.erase(itIdle);
        }
    }
    live_detail::ControlLane& oLane = oState.mapLanes[strSender];
    oLane.strSender = strSender;
    oLane.bFollowed = bFollowed;
    return &oLane;
}

namespace {

using live_detail::HeldKind;

bool isSurveyGroup(HeldKind eKind)
{
    return eKind == HeldKind::Projection || eKind == HeldKind::Survey;
}

bool isPlanGroup(HeldKind eKind)
{
    return eKind == HeldKind::PlanNotice || eKind == HeldKind::PlanHidden || eKind == HeldKind::PlanShown || eKind == HeldKind::PlanLine;
}

HeldKind heldKindOf(const QByteArray& baDatagram)
{
    if (baDatagram.startsWith("$QELPLANFILE"))
        return HeldKind::PlanNotice;
    if (baDatagram.startsWith("$PQQEL," + s_baProjectionWord + ','))
        return HeldKind::Projection;
    // Valid or not, a datagram naming the projection carries its text (and may do more).
    if (baDatagram.contains(s_baProjectionWord))
        return HeldKind::Survey;
    const CQaDatagram oDatagram(baDatagram.constData());
    if (!oDatagram.isValid() || (oDatagram.hasChecksum() && !oDatagram.checksumOk()))
        return HeldKind::Other;
    std::string strValue;
    try {
        switch (oDatagram.getCommandId()) {
        case 37: // CVN_OPEN_GRID
        case 38: // CVN_CLOSE_GRID
            return HeldKind::Survey;
        case 39: // CVN_SHOW_PLAN: refused when the file lies outside the roots
            return HeldKind::PlanShown;
        case 41: // CVN_ACT_LINE
        case 42: // CVN_DEACT_LINE
            return HeldKind::PlanLine;
        case 40: // CVN_HIDE_PLAN
            return HeldKind::PlanHidden;
        case 43: // CVN_LOGSTATE: a value that is no number sets nothing
            oDatagram.getField(2, strValue);
            toInt(strValue);
            return HeldKind::LoggingState;
        case 46: // CORR_WIDTH
            oDatagram.getField(2, strValue);
            toFloat(strValue);
            return HeldKind::CorridorWidth;
        default:
            return HeldKind::Other;
        }
    } catch (const std::exception&) {
        return HeldKind::Other;
    }
}

// The last held command of the group eKind belongs to; end() when none.
std::deque<live_detail::HeldCommand>::iterator lastOfGroup(std::deque<live_detail::HeldCommand>& lstHeld, HeldKind eKind)
{
    for (auto it = lstHeld.end(); it != lstHeld.begin();) {
        --it;
        const HeldKind eHeld = it->eKind;
        if ((isSurveyGroup(eKind) && isSurveyGroup(eHeld)) || (isPlanGroup(eKind) && isPlanGroup(eHeld)) || eHeld == eKind)
            return it;
    }
    return lstHeld.end();
}

} // namespace

void CUlmaRuntime::takeInOrder(const QByteArray& baDatagram)
{
    live_detail::ControlLane* poLane = controlLane();
    if (!poLane) {
        refused(QStringLiteral("Command of %1 dropped: %2 other hosts' commands wait behind a projection or plan")
                    .arg(LineScope::address())
                    .arg(live_detail::MaxControlLanes));
        return;
    }
    live_detail::ControlLane& oLane = *poLane;
    // Nothing waits: at once.
    if (!oLane.oProjectionWork.bScheduled && !oLane.oPlanWork.bScheduled) {
        runControlCommand(oLane, baDatagram);
        return;
    }
    // A later command of the sender makes an earlier one obsolete wherever it waits, when nothing
    // of its group lies between them: a projection the projection before, a plan notice the
    // notice before, a plan hidden the plan before, a setting its value before.
    const HeldKind eKind = heldKindOf(baDatagram);
    if (eKind != HeldKind::Other && eKind != HeldKind::Survey && eKind != HeldKind::PlanShown && eKind != HeldKind::PlanLine) {
        const auto itLast = lastOfGroup(oLane.lstHeld, eKind);
        if (itLast != oLane.lstHeld.end()) {
            const HeldKind eLast = itLast->eKind;
            if (eLast == eKind || (eKind == HeldKind::PlanHidden && (eLast == HeldKind::PlanNotice || eLast == HeldKind::PlanShown))) {
                oLane.nHeldBytes -= itLast->baDatagram.size();
                oLane.lstHeld.erase(itLast);
            }
        } else if (eKind == HeldKind::Projection && oLane.oProjectionWork.bScheduled) {
            // The text that waits for the bound is the last of its group: this one takes its place.
            runControlCommand(oLane, baDatagram);
            return;
        } else if (eKind == HeldKind::PlanNotice && oLane.oPlanWork.bScheduled) {
            // The plan that waits for the bound is loaded when it runs: this notice is that load.
            oLane.bPlanPending = true;
            return;
        } else if (eKind == HeldKind::PlanHidden && oLane.oPlanWork.bScheduled) {
            oLane.bPlanPending = false;
        }
    }
    const int nMaxHeld = oLane.bFollowed ? live_detail::MaxHeldControl : live_detail::MaxHeldOtherControl;
    const qint64 nMaxBytes = oLane.bFollowed ? live_detail::MaxHeldControlBytes : live_detail::MaxHeldOtherControlBytes;
    if (static_cast<int>(oLane.lstHeld.size()) >= nMaxHeld || oLane.nHeldBytes + baDatagram.size() > nMaxBytes) {
        if (oLane.nHeldDropped++ % 1000 == 0)
            refused(QStringLiteral("Command of %1 dropped: %2 wait behind a projection or plan (%3 dropped so far)")
                        .arg(oLane.bFollowed ? commandSender(true, LineScope::address()) : oLane.strSender)
                        .arg(oLane.lstHeld.size())
                        .arg(oLane.nHeldDropped));
        return;
    }
    oLane.nHeldBytes += baDatagram.size();
    oLane.lstHeld.push_back({baDatagram, eKind});
    noteControlWaiting();
}

void CUlmaRuntime::runControlCommand(live_detail::ControlLane& oLane, const QByteArray& baDatagram)
{
    if (baDatagram.startsWith("$QELPLANFILE")) {
        oLane.bPlanPending = true;
        live_detail::ControlLane* poLane = &oLane;
        runBounded(
            oLane.oPlanWork,
            [this, poLane] {
                if (std::exchange(poLane->bPlanPending, false))
                    openRemotePlan();
            },
            &oLane);
    } else {
        processQaDatagram(oLane, baDatagram);
    }
    noteControlWaiting();
}

void CUlmaRuntime::runHeldControl(live_detail::ControlLane& oLane)
{
    while (!oLane.lstHeld.empty() && !oLane.oProjectionWork.bScheduled && !oLane.oPlanWork.bScheduled) {
        const QByteArray baDatagram = std::move(oLane.lstHeld.front().baDatagram);
        oLane.lstHeld.pop_front();
        oLane.nHeldBytes -= baDatagram.size();
        catchingControlErrors([&] { runControlCommand(oLane, baDatagram); });
    }
    noteControlWaiting();
}

void CUlmaRuntime::processQaDatagram(live_detail::ControlLane& oLane, const QByteArray& baDatagram)
{
    if (m_nMode == 4)
        peerLog(log4cplus::DEBUG_LOG_LEVEL, cutForLog(QString::fromLatin1(baDatagram)));

    processQaCommand(baDatagram);
    // Valid or not, a datagram naming the projection carries its text.
    if (baDatagram.contains(s_baProjectionWord))
        takeProjectionText(oLane, baDatagram.mid(ProjectionTextOffset));
}

void CUlmaRuntime::openRemotePlan()
{
    const QString strPlan = programDataPath() + QStringLiteral("/plans/_remote.asciiplan");
    const QString strCommand = QStringLiteral("Plan notice");
    if (QFileInfo::exists(platform::toNativePath(strPlan))) {
        m_poGuiSink->openPlanJob(strPlan, refusalOf(strCommand));
        return;
    }
    // The station's notice names no file of its own: it wrote none here, or not yet.
    refused(notCarriedOut(strCommand, LineScope::followedLane(), LineScope::address(), QStringLiteral("there is no plan file ") + strPlan));
}

std::function<void(const QString&)> CUlmaRuntime::refusalOf(const QString& strCommand)
{
    // Outside every scope (the station link's files) the followed station caused the work.
    const PeerSender eSender = LineScope::causedBy();
    const bool bFollowedLane = LineScope::followedLane();
    const QString strAddress = LineScope::address();
    const QPointer<CUlmaRuntime> poThis(this);
    return [poThis, eSender, bFollowedLane, strAddress, strCommand](const QString& strWhy) {
        if (!poThis)
            return;
        const QString strLine = notCarriedOut(strCommand, bFollowedLane, strAddress, strWhy);
        QMetaObject::invokeMethod(
            poThis.data(),
            [poThis, eSender, bFollowedLane, strAddress, strLine] {
                const LineScope oScope(PeerRoad::Control, eSender, strAddress, bFollowedLane);
                poThis->refused(strLine);
            },
            Qt::QueuedConnection);
    };
}

void CUlmaRuntime::runBounded(live_detail::BoundedWork& oWork, const std::function<void()>& fnRun, live_detail::ControlLane* poLane)
{
    if (oWork.bScheduled)
        return; // the run at the end of the interval takes the newest request
    // Other hosts' work is bounded together: however many send, they get one host's share.
    live_detail::ControlState& oState = m_poLive->control;
    live_detail::BoundedWork& oBound = !poLane || poLane->bFollowed ? oWork
                                       : &oWork == &poLane->oPlanWork ? oState.oOthersPlanWork
                                                                      : oState.oOthersProjectionWork;
    // Another host's projection waits while the followed station's is on its way to the view:
    // written over the file the view reads, it would take its place before the view read it.
    const bool bBehindFollowed = poLane && !poLane->bFollowed && &oWork == &poLane->oProjectionWork && *oState.pnFollowedProjections > 0;
    if (!bBehindFollowed && oBound.admit()) {
        fnRun();
        return;
    }
    oWork.bScheduled = true;
    noteControlWaiting();
    QTimer::singleShot(bBehindFollowed ? FollowedProjectionWaitMs : oBound.msLeft(), this, [this, &oWork, fnRun, poLane] {
        oWork.bScheduled = false;
        if (!poLane) {
            const LineScope oScope(PeerRoad::Control, PeerSender::Followed);
            runBounded(oWork, fnRun);
            return;
        }
        // The work the sender asked for, then the commands it sent after it. A lane whose work
        // waits is never removed.
        const LineScope oScope(PeerRoad::Control, poLane->strSender.isEmpty() ? PeerSender::Followed : peerSenderOf(poLane->strSender),
                               poLane->strSender, poLane->bFollowed);
        catchingControlErrors([&] { runBounded(oWork, fnRun, poLane); });
        runHeldControl(*poLane);
    });
}

void CUlmaRuntime::takeProjectionText(live_detail::ControlLane& oLane, const QByteArray& baText)
{
    if (oLane.bFollowed)
        dropOlderProjections();
    // A repeat of the text in use costs nothing, and is the newest request.
    if (projectionFileText(baText) == m_baAcceptedProjection) {
        oLane.bProjectionPending = false;
        oLane.baPendingProjection.clear();
        return;
    }
    oLane.baPendingProjection = baText;
    oLane.bProjectionPending = true;
    // Each text tried costs PROJ builds and file writes: a flood of texts is taken a few times a
    // second, the newest one.
    live_detail::ControlLane* poLane = &oLane;
    runBounded(
        oLane.oProjectionWork,
        [this, poLane] {
            if (!poLane->bProjectionPending)
                return;
            poLane->bProjectionPending = false;
            applyProjectionText(std::exchange(poLane->baPendingProjection, {}), poLane->bFollowed);
        },
        &oLane);
}

void CUlmaRuntime::dropOlderProjections()
{
    // The followed station's projection is newer than what other hosts' lanes still hold of
    // theirs as the last of its group: those would take its place after it.
    for (auto& oEntry : m_poLive->control.mapLanes) {
        live_detail::ControlLane& oLane = oEntry.second;
        if (oLane.bFollowed)
            continue;
        const auto itLast = lastOfGroup(oLane.lstHeld, HeldKind::Projection);
        if (itLast == oLane.lstHeld.end()) {
            oLane.bProjectionPending = false;
            oLane.baPendingProjection.clear();
        } else if (itLast->eKind == HeldKind::Projection) {
            oLane.nHeldBytes -= itLast->baDatagram.size();
            oLane.lstHeld.erase(itLast);
        }
    }
    noteControlWaiting();
}

void CUlmaRuntime::processQaCommand(const QByteArray& baDatagram)
{
    const CQaDatagram oDatagram(baDatagram.constData());
    if (!oDatagram.isValid())
        return;
    if (oDatagram.hasChecksum() && !oDatagram.checksumOk()) {
        refused(QStringLiteral("QA datagram with a wrong checksum dropped"));
        return;
    }
    std::string strField;
    auto field = [&oDatagram, &strField](int nIndex) {
        oDatagram.getField(nIndex, strField);
        return strField;
    };
    auto fieldText = [&field](int nIndex) { return QString::fromLatin1(field(nIndex).c_str()); };

    switch (oDatagram.getCommandId()) {
    case 30: { // TVGPL_TGM
        const QString strText = QString::fromLatin1(oDatagram.text().c_str());
        if (strText.contains(QLatin1String("GET_NEW_LINE")))
            m_poGuiSink->addTvgplObject(QStringLiteral("LINE"));
        else if (strText.contains(QLatin1String("GET_NEW_POLYGON")))
            m_poGuiSink->addTvgplObject(QStringLiteral("POLYGON"));
        else if (strText.contains(QLatin1String("GET_SELECTIONS")))
            m_poGuiSink->selectTvgplObjects(strText);
        break;
    }
    case 37: { // CVN_OPEN_GRID
        if (hasRemoteStationClient()) {
            ignoredWhileLinked("CVN_OPEN_GRID", fieldText(2));
            break;
        }
        const QString strFolder = localStationPath(fieldText(2), gridRoots());
        if (strFolder.isEmpty()) {
            refused("Grid folder outside the grid root dropped: " + cutForLog(fieldText(2)));
            break;
        }
        m_poGuiSink->surveyLoadGrid(strFolder, false);
        break;
    }
    case 38: // CVN_CLOSE_GRID
        m_poGuiSink->closeAllSurveys();
        break;
    case 39: { // CVN_SHOW_PLAN
        if (hasRemoteStationClient()) {
            ignoredWhileLinked("CVN_SHOW_PLAN", fieldText(2));
            break;
        }
        const QString strPlan = localStationPath(fieldText(2), planRoots());
        if (strPlan.isEmpty()) {
            refused("Plan file outside the plan folders dropped: " + cutForLog(fieldText(2)));
            break;
        }
        m_poGuiSink->openPlanJob(strPlan, refusalOf(QStringLiteral("CVN_SHOW_PLAN")));
        break;
    }
    case 40: // CVN_HIDE_PLAN
        m_poGuiSink->openPlanJob(QString(), refusalOf(QStringLiteral("CVN_HIDE_PLAN")));
        break;
    case 41: { // CVN_ACT_LINE
        const int nLine = toInt(field(2));
        if (nLine != -1)
            m_poGuiSink->activatePlanLine(nLine, refusalOf(QStringLiteral("CVN_ACT_LINE")));
        break;
    }
    case 42: // CVN_DEACT_LINE
        m_poGuiSink->activatePlanLine(-1, refusalOf(QStringLiteral("CVN_DEACT_LINE")));
        break;
    case 43: // CVN_LOGSTATE
        m_poGuiSink->setLoggingState(toInt(field(2)) != 0);
        break;
    case 45: // DYN_OBJ
        m_poGuiSink->addDynamicObject(fieldText(2), QStringLiteral("%1,%2,%3,%4")
                                                        .arg(fieldText(3), fieldText(4), fieldText(5), fieldText(6)));
        break;
    case 46: // CORR_WIDTH
        m_poGuiSink->setCorridorWidth(toFloat(field(2)));
        break;
    default: // MAP_ROTATION and the keywords of other stations
        break;
    }
}

void CUlmaRuntime::ignoredWhileLinked(const char* szWord, const QString& strPath)
{
    // Not a refusal: the same grid or plan comes over the station's link.
    peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("%1 of %2 not taken while the station's link runs (it comes over the link): %3")
                                           .arg(QLatin1String(szWord), commandSender(LineScope::followedLane(), LineScope::address()),
                                                cutForLog(strPath)));
}

void CUlmaRuntime::applyProjectionText(const QByteArray& baText, bool bFollowed)
{
    const QByteArray baFile = projectionFileText(baText);
    // A flood of repeats costs no trial and no write.
    if (baFile == m_baAcceptedProjection)
        return;
    const auto writeFile = [&baFile](const QString& strPath) {
        QSaveFile oFile(platform::toNativePath(strPath));
        if (oFile.open(QIODevice::WriteOnly) && oFile.write(baFile) == baFile.size() && oFile.commit())
            return true;
        peerLog(log4cplus::WARN_LOG_LEVEL, "Cannot write " + strPath);
        return false;
    };
    // Any datagram naming the projection gets here: a text PROJ cannot use neither replaces
    // "tmpProj.txt", which the view and the planning library read, nor the runtime's projection.
    const QString strTrial = dataFolderFile("tmpProj.trial.txt");
    if (!writeFile(strTrial))
        return;
    // The trial starts from the data folder's projection file and skips a text alike: then the
    // transformation it made of that file is the verdict.
    QelProj::CProjection oTrial;
    const bool bUsable = oTrial.loadProjectionFile(strTrial.toStdString()) ? oTrial.createTransformation() >= 0 : oTrial.isValid();
    QFile::remove(platform::toNativePath(strTrial));
    if (!bUsable) {
        refused(QStringLiteral("Projection text that PROJ cannot use dropped"));
        return;
    }
    const QString strPath = dataFolderFile("tmpProj.txt");
    m_baAcceptedProjection.clear();
    if (!writeFile(strPath) || !m_poProjection)
        return;
    noteMainStationProjection(strPath);
    if (!m_poProjection->loadProjectionFile(strPath.toStdString())) {
        // The projection in use already: nothing to pass on.
        m_baAcceptedProjection = baFile;
        return;
    }
    if (m_poProjection->createTransformation() >= 0) {
        m_baAcceptedProjection = baFile;
        if (!bFollowed) {
            m_poGuiSink->updateProj(strPath);
            return;
        }
        // Until the view has read the file, other hosts' texts wait (runBounded).
        const std::shared_ptr<std::atomic<int>> pnOnItsWay = m_poLive->control.pnFollowedProjections;
        ++*pnOnItsWay;
        m_poGuiSink->updateProjTaken(strPath, [pnOnItsWay] { --*pnOnItsWay; });
    }
}

void CUlmaRuntime::processPulsorStatus(QByteArray& baDatagram)
{
    std::vector<char> aBuffer(static_cast<std::size_t>(baDatagram.size()) + 1, '\0');
    std::memcpy(aBuffer.data(), baDatagram.constData(), static_cast<std::size_t>(baDatagram.size()));
    m_lstPulsorNames.clear();
    const auto paFields = std::make_unique<char[][kSentenceFieldSize]>(kMaxSentenceFields);
    char(*aszFields)[kSentenceFieldSize] = paFields.get();
    int nFields = 0;
    int nUnits = 0;
    bool bFaulty = false;
    if (splitSentenceFields(aBuffer.data(), aszFields, &nFields) != 0) {
        peerDebug(QStringLiteral("PULSOR staus message is faulty"));
        bFaulty = true;
    } else {
        nUnits = nFields > 1 ? std::atoi(aszFields[1]) : 0;
        if (nUnits < 1 || nUnits > 17 || nFields != 2 * nUnits + 2) {
            peerDebug(QStringLiteral("PULSOR staus is faulty"));
            bFaulty = true;
        }
    }
    const int nFilled = bFaulty ? 0 : qMin(nUnits, PulsorSlots);
    for (int k = 0; k < nFilled; ++k) {
        m_lstPulsorNames << QString::fromLatin1(aszFields[2 + 2 * k]);
        m_anPulsorStatus[k] = std::atoi(aszFields[3 + 2 * k]);
    }
    for (int k = nFilled; k < PulsorSlots; ++k) {
        m_lstPulsorNames << s_strNotInUse;
        m_anPulsorStatus[k] = -1;
    }
    emit sigUpdatePulsor(m_lstPulsorNames, m_anPulsorStatus);
}

void CUlmaRuntime::processGgaSentence(QByteArray& baDatagram)
{
    CTvqelDatagram oSentence(baDatagram.constData(), true);
    if (!oSentence.isValid())
        return;
    double dLatitude = 0;
    double dLongitude = 0;
    if (!readNumber(oSentence, 2, dLatitude) || !readNumber(oSentence, 4, dLongitude))
        return;
    std::string strHemisphere;
    if (!oSentence.getString(3, strHemisphere) && strHemisphere == "S")
        dLatitude = -dLatitude;
    strHemisphere.clear();
    if (!oSentence.getString(5, strHemisphere) && strHemisphere == "W")
        dLongitude = -dLongitude;
    double dLatDeg = 0;
    double dLonDeg = 0;
    ddmmToDegrees(dLatitude, dLongitude, &dLatDeg, &dLonDeg);
    double dNorth = 0;
    double dEast = 0;
    // A position the projection cannot give is never drawn at (0, 0).
    if (m_poProjection->toProjected(dLatDeg, dLonDeg, dNorth, dEast, true) != 0 || !fitsInt(dNorth) || !fitsInt(dEast))
        return;
    m_poGuiSink->updateVessel(static_cast<int>(dEast), static_cast<int>(dNorth), 0, QStringLiteral("127.0.0.1"));
    m_poGuiSink->moveToVessel(false, 0, 0);
}

void CUlmaRuntime::processSimulatedSingleBeam(QByteArray& baDatagram)
{
    const QList<QByteArray> lstFields = baDatagram.split(',');
    if (lstFields.size() < 11 || lstFields.at(0) != "$PSIMSSB" || lstFields.at(3) != "A" || lstFields.at(5) != "R")
        return;
    const QString strName = QString::fromLatin1(lstFields.at(2));
    const double dLatitude = lstFields.at(8).trimmed().toDouble() * 180.0 / M_PI;
    const double dLongitude = lstFields.at(9).trimmed().toDouble() * 180.0 / M_PI;
    const double dDepth = -lstFields.at(10).trimmed().toDouble();
    peerDebug("SSB " + cutForLog(strName) + " Lat/lon/Z " + QString::number(dLatitude) + "/" + QString::number(dLongitude) + "/"
              + QString::number(dDepth));
    const QString strText = QStringLiteral("%1,%2,%3")
                                .arg(dLongitude, 0, 'f', 6)
                                .arg(dLatitude, 0, 'f', 6)
                                .arg(QString::number(dDepth, 'g', QLocale::FloatingPointShortest));
    m_poGuiSink->addSoundingObject(strName, strText);
}
