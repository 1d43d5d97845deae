// Vessel position datagrams: the remote-station client's start, the vessel in the view and its
// position history, the copies a main station sends on, and the follow-vessel schedule.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/GetToken.h"
#include "Common/GuiIni.h"
#include "Projection/QelProjection.h"
#include "QtAppFramework/PeerLineGate.h"
#include "TqelRuntime/PositionFix.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "platform/steady_clock.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <cmath>

using runtime_text::plainAddress;

namespace {

const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

// A datagram longer than this many bytes is not kept as the last position: the buffer stays all
// zeros (see processShipPosition).
constexpr int LastPositionBytes = 288;
// The planning copy of each position goes to this port on the loopback address.
constexpr quint16 PlanningPort = 4891;
// Ten seconds after the first follow step, the view is moved to the vessel once with the first
// argument true.
constexpr int FollowStartDelayMs = 10000;
// Used when FOLLOW_VESSEL_INTERVAL gives less than one second.
constexpr qint64 DefaultFollowIntervalMs = 5000;
const char* const MainStationKey = "MainStationAddress";

} // namespace

// m_strFollowedStation is written by pinnedStation and followStation under the same mutex, so it
// is read under it too and returned as a copy.
QString CUlmaRuntime::followedStation() const
{
    QMutexLocker oLock(&m_oMutex);
    return m_strFollowedStation;
}

// Reads the gui.ini pin only once (bPinRead) and returns a reference into the sender state. A
// value that plainAddress cannot turn into an address leaves the pin empty and logs a warning, so
// the first station that sends is followed instead.
const QString& CUlmaRuntime::pinnedStation()
{
    live_detail::SenderState& oState = m_poLive->sender;
    if (!oState.bPinRead) {
        oState.bPinRead = true;
        const QString strPin =
            GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QLatin1String(MainStationKey), QString()).toString();
        oState.strPinned = plainAddress(strPin);
        if (!strPin.trimmed().isEmpty() && oState.strPinned.isEmpty())
            LOG4CPLUS_WARN(runtimeLogger(), ("gui.ini " + QString::fromLatin1(MainStationKey) + " is not an address: " + strPin)
                                                .toLocal8Bit()
                                                .constData());
        {
            QMutexLocker oLock(&m_oMutex);
            m_strFollowedStation = oState.strPinned;
        }
        // The pin is the station followed from now on, whichever road read it first.
        noteFollowedStation();
    }
    return oState.strPinned;
}

// Decides whether a position datagram is taken. With a pin, only the pinned address passes.
// Without one, the followed sender passes and refreshes its time. Another sender takes over only
// when nothing is followed or the followed one is silent. Example: A was last heard at t=0. B is
// refused before t=SenderSilenceMs and taken from then on.
bool CUlmaRuntime::takesPositionsFrom(const QString& strSender, const QString& strPlain)
{
    live_detail::SenderState& oState = m_poLive->sender;
    const QString& strPinned = pinnedStation();
    if (strPinned.isEmpty()) {
        // Without a pin the first sender is followed; another one only once it has been silent
        // for a while, so that a station sending first is not followed for ever.
        const qint64 nNow = m_poLive->fnNowMs();
        if (strPlain == oState.strFollowed) {
            oState.nFollowedLastMs = nNow;
            return true;
        }
        // Each takeover clears the set of named senders, so a station refused before can be named
        // again.
        if (oState.strFollowed.isEmpty() || nNow - oState.nFollowedLastMs >= live_detail::SenderSilenceMs) {
            const bool bTakeOver = !oState.strFollowed.isEmpty();
            oState.strFollowed = strPlain;
            oState.nFollowedLastMs = nNow;
            oState.setIgnoredLogged.clear();
            noteFollowedStation();
            if (bTakeOver) {
                linkLine("Following the station " + strPlain + ": the station followed before is silent");
                // A remote station's link goes to the station now followed.
                if (m_nMode == 4 && m_poLive->position.bRemoteClientDecided)
                    retargetRemoteDataClient(strPlain);
            }
            return true;
        }
    } else if (strPlain == strPinned) {
        return true;
    }
    // Every refused datagram is counted. At most MaxLoggedIgnoredSenders distinct strSender values
    // are named, each once. A line is written only when the peer-line gate lets a line about
    // another host through.
    ++oState.nIgnored;
    // A sender is named once, when the bound of the other hosts' lines lets its line through.
    if (oState.setIgnoredLogged.size() < live_detail::MaxLoggedIgnoredSenders && !oState.setIgnoredLogged.contains(strSender)
        && peerLineAllowed(PeerRoad::Positions, PeerSender::Other)) {
        oState.setIgnoredLogged.insert(strSender);
        const bool bLast = oState.setIgnoredLogged.size() == live_detail::MaxLoggedIgnoredSenders;
        LOG4CPLUS_WARN(runtimeLogger(), QStringLiteral("Position datagrams from %1 ignored: the main station is %2%3")
                                            .arg(strSender, strPinned.isEmpty() ? oState.strFollowed : strPinned,
                                                 bLast ? QStringLiteral(" (further senders are not named)") : QString())
                                            .toLocal8Bit()
                                            .constData());
    }
    return false;
}

// Unlike positions, depths from every sender are taken while no pin is set; only a pin filters
// them.
bool CUlmaRuntime::takesDepthsFrom(const QString& strPlain)
{
    const QString& strPinned = pinnedStation();
    if (strPinned.isEmpty() || strPlain == strPinned)
        return true;
    ++m_poLive->sender.nDepthIgnored;
    return false;
}

// The sender counts as followed when nothing is followed yet or it matches. This picks which log
// bound its lines fall under.
PeerSender CUlmaRuntime::peerSenderOf(const QString& strPlain)
{
    const QString& strFollowed = followedDepthSender();
    return strFollowed.isEmpty() || strPlain == strFollowed ? PeerSender::Followed : PeerSender::Other;
}

// The pin wins; without one, the station chosen automatically by takesPositionsFrom is used.
const QString& CUlmaRuntime::followedDepthSender()
{
    const QString& strPinned = pinnedStation();
    return strPinned.isEmpty() ? m_poLive->sender.strFollowed : strPinned;
}

// Tells the GUI of the current sender through relay 22 at most once per SenderRelayIntervalMs. The
// first relay, or one after the interval, goes at once. Inside the interval, one timer is set, and
// it relays whichever sender is current when it fires.
void CUlmaRuntime::notePositionSender(const QString& strSender)
{
    live_detail::SenderState& oState = m_poLive->sender;
    // A sender that is both current and already relayed needs nothing.
    if (oState.bRelayed && strSender == oState.strCurrent)
        return;
    oState.strCurrent = strSender;
    if (oState.bRelayScheduled)
        return;
    using namespace std::chrono;
    const auto nSince = duration_cast<milliseconds>(platform::steadyNow() - oState.tLastRelay).count();
    if (!oState.bRelayed || nSince >= live_detail::SenderRelayIntervalMs) {
        relayPositionSender();
        return;
    }
    // The GUI hears only of the sender current when the interval is over.
    oState.bRelayScheduled = true;
    QTimer::singleShot(static_cast<int>(live_detail::SenderRelayIntervalMs - nSince), this, [this] {
        m_poLive->sender.bRelayScheduled = false;
        relayPositionSender();
    });
}

// Emits only when the current sender differs from the one last relayed. A timer that fires after
// the sender went back to the relayed one emits nothing, and tLastRelay stays unchanged.
void CUlmaRuntime::relayPositionSender()
{
    live_detail::SenderState& oState = m_poLive->sender;
    if (oState.bRelayed && oState.strCurrent == oState.strRelayed)
        return;
    oState.bRelayed = true;
    oState.strRelayed = oState.strCurrent;
    oState.tLastRelay = platform::steadyNow();
    emit relayToMapView(22, oState.strCurrent);
}

// Sets or clears the pin by hand and writes it to gui.ini so later runs keep it. An empty address
// means following the first sender. A non-empty address that is not an address changes nothing.
void CUlmaRuntime::followStation(QString strAddress)
{
    const QString strPlain = plainAddress(strAddress);
    if (!strAddress.trimmed().isEmpty() && strPlain.isEmpty()) {
        LOG4CPLUS_WARN(runtimeLogger(), ("Not a station address: " + strAddress).toLocal8Bit().constData());
        return;
    }
    live_detail::SenderState& oState = m_poLive->sender;
    // Marking the pin as read stops pinnedStation from overwriting this choice with the old
    // gui.ini value.
    oState.bPinRead = true;
    oState.strPinned = strPlain;
    // Clearing the automatic choice lets the next sender be picked afresh if the pin is empty.
    oState.strFollowed.clear();
    oState.setIgnoredLogged.clear();
    {
        QMutexLocker oLock(&m_oMutex);
        m_strFollowedStation = strPlain;
    }
    noteFollowedStation();
    if (!GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QLatin1String(MainStationKey), strPlain))
        LOG4CPLUS_WARN(runtimeLogger(), LOG4CPLUS_TEXT("The followed station could not be written to gui.ini"));
    LOG4CPLUS_INFO(runtimeLogger(), (strPlain.isEmpty() ? QStringLiteral("Following the first station that sends positions")
                                                        : QStringLiteral("Following the main station ") + strPlain)
                                        .toLocal8Bit()
                                        .constData());
    if (strPlain.isEmpty()) {
        // The link went to the station followed before: the first station that sends positions
        // gets it, as at the start.
        if (m_nMode == 4)
            endRemoteDataClient();
        return;
    }
    // The station page and the remote link go to the chosen station at once.
    oState.strCurrent = strPlain;
    // Called directly, so the relay interval in notePositionSender does not delay the newly chosen
    // station.
    relayPositionSender();
    if (m_nMode == 4) {
        m_poLive->position.bRemoteClientDecided = true;
        retargetRemoteDataClient(strPlain);
    }
}

// In mode 4 only, the first position datagram decides the remote client once. An empty target from
// remoteClientTarget leaves no client, yet the decision stands until endRemoteDataClient clears
// it.
void CUlmaRuntime::decideRemoteClient(const QString& strSender)
{
    live_detail::PositionState& oState = m_poLive->position;
    if (oState.bRemoteClientDecided || m_nMode != 4)
        return;
    // The first datagram decides once, whatever it holds.
    oState.bRemoteClientDecided = true;
    const QString strTarget = position_datagram::remoteClientTarget(strSender, QNetworkInterface::allAddresses());
    if (strTarget.isEmpty())
        return;
    qInfo().noquote() << "Connect to QEL TCP server on IP " + strTarget + " for corv data...";
    startRemoteDataClient(strTarget);
}

void CUlmaRuntime::processShipPosition(QByteArray& baDatagram, const QString& strSender)
{
    // Only the followed station's positions get here, on either port.
    const runtime_text::LineScope oScope(PeerRoad::Positions, PeerSender::Followed);
    decideRemoteClient(strSender);
    live_detail::PositionState& oState = m_poLive->position;

    position_datagram::Fix oFix;
    if (!position_datagram::parse(baDatagram, oFix) || oFix.cType != 'Q') {
        runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processShipPosition -- WARN: Invalid Q datagram"));
        return;
    }
    // The buffer is made once, then zeroed for each datagram so no bytes of a longer earlier
    // datagram remain.
    if (oState.baLastPosition.isEmpty())
        oState.baLastPosition = QByteArray(LastPositionBytes, '\0');
    oState.baLastPosition.fill('\0');
    if (baDatagram.size() <= LastPositionBytes)
        oState.baLastPosition.replace(0, baDatagram.size(), baDatagram);
    else
        runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processShipPosition - Error in memcpy"));

    // Fixed-point fields are scaled: nLatitude 1,200,000,000 gives 60.0; nLongitude 250,000,000
    // gives 25.0.
    const double dLatitude = oFix.nLatitude / 20000000.0;
    const double dLongitude = oFix.nLongitude / 10000000.0;
    double dNorth = 0;
    double dEast = 0;
    // A non-zero return or a non-finite north or east counts as a failed projection.
    bool bProjected = m_poProjection->toProjected(dLatitude, dLongitude, dNorth, dEast, true) == 0;
    bProjected = bProjected && std::isfinite(dNorth) && std::isfinite(dEast);
    if (!bProjected)
        runtime_text::peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processShipPosition error in fwdProjection"));

    // A zero model stops here: the last-position copy is already taken, but the vessel, the last
    // fix and the forwarding are not touched.
    if (oFix.nModel == 0) {
        runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processShipPosition -- Sounder type is 0"));
        return;
    }
    const QString strLabel = position_datagram::vesselLabel(oFix);
    // A position the projection cannot give never moves the vessel.
    if (bProjected && (oFix.nLatitude != oState.nLastLatitude || oFix.nLongitude != oState.nLastLongitude))
        m_poGuiSink->updateVessel(position_datagram::toWholeCentimetres(dEast), position_datagram::toWholeCentimetres(dNorth),
                                  oFix.nHeading, strLabel);
    if (oFix.nQuality == 0xFFFF)
        m_poGuiSink->addPositionDatagram(baDatagram);
    // These are stored even when projection failed, so the comparison above is always against the
    // raw fix.
    oState.nLastLatitude = oFix.nLatitude;
    oState.nLastLongitude = oFix.nLongitude;

    // Forwarding comes last in modes 0 to 2 because forwardPosition changes byte 32 of the
    // caller's buffer. The sink has already received the unchanged datagram.
    if (m_nMode >= 0 && m_nMode <= 2)
        forwardPosition(baDatagram);
    followVessel();
}

// The socket, port and multicast settings are set up on the first call only. bForwardReady is set
// first, so a failed bind is logged once and not retried.
void CUlmaRuntime::forwardPosition(QByteArray& baDatagram)
{
    live_detail::PositionState& oState = m_poLive->position;
    if (!oState.bForwardReady) {
        oState.bForwardReady = true;
        const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
        oState.poForwardSocket = std::make_unique<QUdpSocket>();
        const int nPosPort = GuiIni::value(strRuntime, QStringLiteral("CorvPosPort"), 25125).toInt();
        oState.bForwardNoMulticast = GuiIni::value(strRuntime, QStringLiteral("CorvNoMCAST"), false).toBool();
        const QString strSendIp = GuiIni::readSendIp();
        LOG4CPLUS_INFO(runtimeLogger(), QStringLiteral("Send data to corv from IP %1").arg(strSendIp).toLocal8Bit().constData());
        const QHostAddress oBound(strSendIp);
        if (!oState.poForwardSocket->bind(oBound, 0))
            LOG4CPLUS_WARN(runtimeLogger(), ("Position copies: cannot bind to " + strSendIp).toLocal8Bit().constData());
        // The multicast interface is the running, multicast-capable one whose IPv4 address equals
        // the send IP. The TTL of 2 keeps copies within two router hops.
        if (!oState.bForwardNoMulticast) {
            for (const QNetworkInterface& oInterface : QNetworkInterface::allInterfaces()) {
                const auto eFlags = oInterface.flags();
                if (!(eFlags & QNetworkInterface::IsRunning) || !(eFlags & QNetworkInterface::CanMulticast))
                    continue;
                for (const QNetworkAddressEntry& oEntry : oInterface.addressEntries()) {
                    if (oEntry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                        continue;
                    if (oEntry.ip().toString() == oBound.toString()) {
                        oState.poForwardSocket->setMulticastInterface(oInterface);
                        break;
                    }
                }
            }
            oState.poForwardSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
        }
        // Example: CorvPosPort 25125 plus a port add of 10 gives 25135. The sum is cut to 16 bits.
        oState.nForwardPort = static_cast<quint16>(static_cast<qint64>(nPosPort) + GuiIni::readPortAdd());
    }
    // With CorvNoMCAST set, copies go to the loopback address instead of the multicast group.
    const QHostAddress oTarget = oState.bForwardNoMulticast ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(multicastGroup());
    oState.poForwardSocket->writeDatagram(baDatagram, oTarget, oState.nForwardPort);

    // The planning side takes the descriptor without its high bit.
    if (static_cast<unsigned char>(baDatagram.at(32)) > 0x80)
        baDatagram[32] = static_cast<char>(static_cast<unsigned char>(baDatagram.at(32)) - 0x80);
    if (!oState.poPlanningSocket)
        oState.poPlanningSocket = std::make_unique<QUdpSocket>();
    // A short or failed write is reported only when the peer-line gate allows a followed-station
    // line.
    if (oState.poPlanningSocket->writeDatagram(baDatagram, QHostAddress(QHostAddress::LocalHost), PlanningPort) != baDatagram.size()
        && peerLineAllowed(PeerRoad::Positions, PeerSender::Followed))
        qWarning().noquote() << "Failed to send pos to planning";
}

// Runs after each accepted position. The token is read once and turned from seconds to
// milliseconds. Example: 3 gives 3000; 0 or anything under one second gives 5000. Calls closer
// together than the interval do nothing.
void CUlmaRuntime::followVessel()
{
    live_detail::PositionState& oState = m_poLive->position;
    if (!oState.bFollowIntervalRead) {
        oState.bFollowIntervalRead = true;
        oState.nFollowIntervalMs = static_cast<qint64>(g_getToken.getTokValueInt("FOLLOW_VESSEL_INTERVAL")) * 1000;
        if (oState.nFollowIntervalMs < 1000)
            oState.nFollowIntervalMs = DefaultFollowIntervalMs;
        qDebug().noquote() << "FOLLOW_VESSEL_INTERVAL is " + QString::number(oState.nFollowIntervalMs / 1000);
    }
    const qint64 nNow = m_poLive->fnNowMs();
    if (nNow - oState.nLastFollow < oState.nFollowIntervalMs)
        return;
    oState.nLastFollow = nNow;
    // Only the first follow step toggles ship-following in modes 1 and 4 and sets the delayed
    // moveToVessel(true). Every step, the first one included, then calls moveToVessel(false).
    if (!oState.bFollowStarted) {
        oState.bFollowStarted = true;
        if (m_nMode == 1 || m_nMode == 4)
            emit sigToggleFollowShip();
        QTimer::singleShot(FollowStartDelayMs, this, [this] { m_poGuiSink->moveToVessel(true, 0, 0); });
    }
    m_poGuiSink->moveToVessel(false, 0, 0);
}
