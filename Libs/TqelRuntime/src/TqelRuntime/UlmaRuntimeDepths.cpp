// Real-time depth datagrams: relayed to the display stations by a main station, and turned into
// points of the vessel's depth tail at most once per update interval.
#include "TqelRuntime/UlmaRuntime.h"
#include "TqelRuntime/RuntimeText.h"

#include "Common/GetToken.h"
#include "Common/GuiIni.h"
#include "Projection/QelProjection.h"
#include "TqelRuntime/DepthDatagram.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntimeLive.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>
#include <exception>

namespace {

// The logger is looked up once, on first call, and the same instance is returned afterwards.
const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

// Used when the CORVTAIL environment variable is unset or empty. A value that does not parse gives
// 0 from toInt, which lets every datagram through.
constexpr int DefaultRelayIntervalMs = 4000;
// Soundings waiting for their projection step or tail update are held within this bound.
constexpr std::size_t MaxPendingSoundings = 500000;

using depth_datagram::Status;

} // namespace

// Sets up the relay socket on the first call only. After that, it forwards at most one datagram
// per interval. Datagrams arriving inside the interval are dropped, not queued.
void CUlmaRuntime::relayDepths(const QByteArray& baDatagram, qint64 nNow)
{
    live_detail::DepthState& oState = m_poLive->depth;
    if (!oState.bRelayReady) {
        oState.bRelayReady = true;
        const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
        oState.poRelaySocket = std::make_unique<QUdpSocket>();
        const int nTailPort = GuiIni::value(strRuntime, QStringLiteral("CorvTailPort"), 25130).toInt();
        oState.bRelayNoMulticast = GuiIni::value(strRuntime, QStringLiteral("CorvNoMCAST"), false).toBool();
        const QString strSendIp = GuiIni::readSendIp();
        if (!oState.poRelaySocket->bind(QHostAddress(strSendIp), 0))
            LOG4CPLUS_WARN(runtimeLogger(), ("Depth relay: cannot bind to " + strSendIp).toLocal8Bit().constData());
        if (!oState.bRelayNoMulticast)
            oState.poRelaySocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
        // The configured base port plus the station's port offset, narrowed to 16 bits. For
        // example, 25130 with an offset of 10 gives 25140.
        oState.nRelayPort = static_cast<quint16>(static_cast<qint64>(nTailPort) + GuiIni::readPortAdd());
        const QByteArray baInterval = qgetenv("CORVTAIL");
        oState.nRelayIntervalMs = baInterval.isEmpty() ? DefaultRelayIntervalMs : baInterval.toInt();
    }
    // With a 4000 ms interval and the last relay at 10000, a datagram at 13999 is skipped and one
    // at 14000 is sent.
    if (nNow - oState.nLastRelay < oState.nRelayIntervalMs)
        return;
    const QHostAddress oTarget = oState.bRelayNoMulticast ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(multicastGroup());
    oState.poRelaySocket->writeDatagram(baDatagram, oTarget, oState.nRelayPort);
    oState.nLastRelay = nNow;
}

// Handles two datagram forms. Projected datagrams already carry east/north/depth triples. Position
// datagrams carry latitude, longitude and depth, which are buffered here and projected later.
// Points wait in the shared depth state until an interval has passed or the flush timer fires.
void CUlmaRuntime::processRTDepths(QByteArray& baDatagram)
{
    try {
        live_detail::DepthState& oState = m_poLive->depth;
        const qint64 nNow = m_poLive->fnNowMs();
        if (!oState.bIntervalRead) {
            // Read once: the token store reads its file on every call.
            oState.bIntervalRead = true;
            oState.nUpdateIntervalMs = g_getToken.getTokValueInt("MAKEXYZ_UPDATE_COV_DEPTH");
            LOG4CPLUS_DEBUG(runtimeLogger(), QStringLiteral("MAKEXYZ_UPDATE_COV_DEPTH is %1").arg(oState.nUpdateIntervalMs).toLocal8Bit().constData());
        }
        const qint64 nInterval = oState.nUpdateIntervalMs;
        // Relaying happens only in modes 0 to 2, and it happens before the datagram is parsed or
        // checked.
        if (m_nMode >= 0 && m_nMode <= 2)
            relayDepths(baDatagram, nNow);
        if (baDatagram.isEmpty())
            return;

        if (depth_datagram::isProjectedForm(baDatagram)) {
            QString strTail;
            int nRecords = 0;
            // The size before reading lets a rejected datagram's appended values be removed again.
            const std::size_t nBefore = oState.adPoints.size();
            const Status eStatus = depth_datagram::readProjected(baDatagram, oState.adPoints, strTail, nRecords);
            if (eStatus == Status::CountWarning)
                runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processRTDepths - Invalid data"));
            if (eStatus != Status::Used)
                return;
            // The bound is three times the sounding limit because each point takes three values.
            if (!acceptTailName(strTail) || oState.adPoints.size() > 3 * MaxPendingSoundings) {
                oState.adPoints.resize(nBefore);
                return;
            }
            // For example, with a 1000 ms interval and the last update at 5000, a datagram at 6001
            // pushes the tail. One at 6000 leaves its points waiting under the remembered tail
            // name.
            if (nNow - oState.nLastTailUpdate > nInterval) {
                readWaitingPositions();
                m_poGuiSink->pushDepthTail(std::move(oState.adPoints), strTail);
                // The moved-from vector is reset explicitly so the next datagram appends to a
                // known empty vector.
                oState.adPoints = {};
                oState.nLastTailUpdate = nNow;
            } else {
                oState.strPendingTail = strTail;
            }
            // The timer makes sure waiting points still go out if no further datagram arrives.
            scheduleDepthFlush(nNow, nInterval);
            return;
        }

        quint16 nSequence = 0;
        int nRecords = 0;
        // Datagrams shorter than 28 bytes are ignored before the sequence number is read or
        // updated.
        if (baDatagram.size() < 28)
            return;
        const std::size_t nBefore = oState.adLatitudes.size();
        const Status eStatus = depth_datagram::readPosition(baDatagram, nSequence, nRecords, oState.adLatitudes, oState.adLongitudes,
                                                            oState.adDepths);
        // A gap in the sequence is only logged, and only in mode 0. The datagram is still used.
        if (nSequence != oState.nExpectedSequence && m_nMode == 0)
            runtime_text::peerLog(log4cplus::DEBUG_LOG_LEVEL, QStringLiteral("Tail out of sync"));
        // The expected number follows the received one even when the data is then rejected. The
        // quint16 cast wraps 65535 to 0.
        oState.nExpectedSequence = static_cast<quint16>(nSequence + 1);
        if (eStatus == Status::BadCount) {
            runtime_text::peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("CUlmaRuntime::processRTDepths - Invalid data. Cnt %1").arg(nRecords));
            return;
        }
        if (eStatus != Status::Used)
            return;
        // The raw arrays are cut back together so the latitude, longitude and depth arrays stay
        // the same length and index-aligned.
        if (nBefore + static_cast<std::size_t>(nRecords) > MaxPendingSoundings) {
            oState.adLatitudes.resize(nBefore);
            oState.adLongitudes.resize(nBefore);
            oState.adDepths.resize(nBefore);
            return;
        }
        // Position datagrams carry no tail name, so the vessel's own id with ":0" is used.
        const QString strTail = getVesselId() + QStringLiteral(":0");
        if (!acceptTailName(strTail)) {
            oState.adLatitudes.resize(nBefore);
            oState.adLongitudes.resize(nBefore);
            oState.adDepths.resize(nBefore);
            return;
        }
        // Projection runs at most once per interval, but the tail is pushed only after twice the
        // interval. Between pushes, the projected points build up in adPoints.
        if (nNow - oState.nLastProjection > nInterval) {
            readWaitingPositions();
            projectPendingSoundings(nNow);
        }
        if (nNow - oState.nLastTailUpdate > 2 * nInterval) {
            readWaitingPositions();
            m_poGuiSink->pushDepthTail(std::move(oState.adPoints), strTail);
            oState.adPoints = {};
            oState.nLastTailUpdate = nNow;
        } else {
            oState.strPendingTail = strTail;
        }
        // The flush deadline uses the doubled interval so it matches the push rule above.
        scheduleDepthFlush(nNow, 2 * nInterval);
    } catch (const std::exception& oError) {
        // A failing datagram is only logged, and only when the helper returns non-empty text. Any
        // state appended before the throw is kept.
        const QString strText = runtime_text::peerExceptionLine("processRTDepths", oError);
        if (!strText.isEmpty()) {
            LOG4CPLUS_FATAL(runtimeLogger(), strText.toLocal8Bit().constData());
            qDebug().noquote() << strText;
        }
    }
}

// Soundings left waiting by the last datagram go out when their interval has passed, not only
// with the next datagram: the last pings before the sounder stops are shown too.
void CUlmaRuntime::scheduleDepthFlush(qint64 nNow, qint64 nInterval)
{
    live_detail::DepthState& oState = m_poLive->depth;
    // When nothing is waiting in either buffer, a pending flush is cancelled.
    if (oState.adPoints.empty() && oState.adLatitudes.empty()) {
        if (oState.poFlushTimer)
            oState.poFlushTimer->stop();
        return;
    }
    // The timer is created, set to single-shot and connected once, on the first time points wait.
    if (!oState.poFlushTimer) {
        oState.poFlushTimer = std::make_unique<QTimer>();
        oState.poFlushTimer->setSingleShot(true);
        connect(oState.poFlushTimer.get(), &QTimer::timeout, this, &CUlmaRuntime::flushPendingDepths);
    }
    // A running timer is not restarted, so a steady stream of datagrams cannot push the deadline
    // further out.
    if (!oState.poFlushTimer->isActive()) {
        // For example, with a 2000 ms interval, the last update at 10000 and now 10500: 2000 - 500
        // + 1 = 1501 ms. The timer then fires at 12001, which just passes the strict greater-than
        // test. The bound keeps the value between 1 ms and 2 h.
        const qint64 nLeft = nInterval - (nNow - oState.nLastTailUpdate) + 1;
        oState.poFlushTimer->start(static_cast<int>(qBound<qint64>(1, nLeft, 2 * 60 * 60 * 1000)));
    }
}

// This is the timer's slot. Raw soundings are projected now whatever the projection interval, and
// the points are pushed under the last tail name that was left waiting.
void CUlmaRuntime::flushPendingDepths()
{
    try {
        live_detail::DepthState& oState = m_poLive->depth;
        const qint64 nNow = m_poLive->fnNowMs();
        readWaitingPositions();
        if (!oState.adLatitudes.empty())
            projectPendingSoundings(nNow);
        // If no point could be placed, nothing is pushed and the last update time stays unchanged.
        if (oState.adPoints.empty())
            return;
        m_poGuiSink->pushDepthTail(std::move(oState.adPoints), oState.strPendingTail);
        oState.adPoints = {};
        oState.nLastTailUpdate = nNow;
    } catch (const std::exception& oError) {
        const QString strText = runtime_text::peerExceptionLine("processRTDepths", oError);
        if (!strText.isEmpty()) {
            LOG4CPLUS_FATAL(runtimeLogger(), strText.toLocal8Bit().constData());
            qDebug().noquote() << strText;
        }
    }
}

// Projects all buffered soundings in one batch call and appends them as east, north, negated
// depth. The north/east buffers live in the state and are reused between calls.
void CUlmaRuntime::projectPendingSoundings(qint64 nNow)
{
    live_detail::DepthState& oState = m_poLive->depth;
    const std::size_t nCount = oState.adLatitudes.size();
    std::vector<double>& adNorths = oState.adNorths;
    std::vector<double>& adEasts = oState.adEasts;
    adNorths.resize(nCount);
    adEasts.resize(nCount);
    // When the batch call returns a negative value, every north becomes NaN, so the loop below
    // drops every sounding in the batch.
    if (nCount > 0
        && m_poProjection->toProjectedBatch(nCount, oState.adLatitudes.data(), oState.adLongitudes.data(), adNorths.data(), adEasts.data(), true) < 0)
        adNorths.assign(nCount, std::nan(""));
    oState.adPoints.reserve(oState.adPoints.size() + 3 * nCount);
    for (std::size_t i = 0; i < nCount; ++i) {
        // A sounding the projection cannot place is dropped, never drawn at (0, 0).
        if (!std::isfinite(adNorths[i]) || !std::isfinite(adEasts[i]))
            continue;
        // The east and north values pass through roundCentimetres and are divided by 100. Depth is
        // negated so deeper soundings get lower values.
        oState.adPoints.push_back(depth_datagram::roundCentimetres(adEasts[i]) / 100.0);
        oState.adPoints.push_back(depth_datagram::roundCentimetres(adNorths[i]) / 100.0);
        oState.adPoints.push_back(-oState.adDepths[i]);
    }
    oState.nLastProjection = nNow;
    // The raw buffers are emptied even for soundings that were dropped, so they are never retried.
    oState.adLatitudes.clear();
    oState.adLongitudes.clear();
    oState.adDepths.clear();
}

// Returns true for a name already known, refreshing its time and sender. A new name is taken only
// if it fits the length limit and the table has room, possibly after evicting old entries.
bool CUlmaRuntime::acceptTailName(const QString& strName)
{
    live_detail::DepthState& oState = m_poLive->depth;
    const qint64 nNow = m_poLive->fnNowMs();
    auto it = oState.hashTailNames.find(strName);
    if (it != oState.hashTailNames.end()) {
        it->nLastMs = nNow;
        it->strSender = oState.strSender;
        return true;
    }
    if (strName.size() <= live_detail::MaxDepthTailNameLength) {
        // Names without datagrams for a while make room: a sender of many names before the
        // vessel's own does not keep its tail out for ever.
        if (oState.hashTailNames.size() >= live_detail::MaxDepthTailNames) {
            for (auto itName = oState.hashTailNames.begin(); itName != oState.hashTailNames.end();) {
                if (nNow - itName->nLastMs >= live_detail::DepthTailSilenceMs)
                    itName = oState.hashTailNames.erase(itName);
                else
                    ++itName;
            }
        }
        // The followed station's names are never kept out by other senders' names, however
        // often those are sent: the one of another sender heard least recently makes room.
        const QString& strFollowed = followedDepthSender();
        // Eviction runs only for datagrams from the followed sender. If every entry belongs to
        // that sender, nothing is evicted and the new name is refused.
        if (oState.hashTailNames.size() >= live_detail::MaxDepthTailNames && !strFollowed.isEmpty()
            && oState.strSender == strFollowed) {
            auto itOldest = oState.hashTailNames.end();
            for (auto itName = oState.hashTailNames.begin(); itName != oState.hashTailNames.end(); ++itName)
                if (itName->strSender != strFollowed && (itOldest == oState.hashTailNames.end() || itName->nLastMs < itOldest->nLastMs))
                    itOldest = itName;
            if (itOldest != oState.hashTailNames.end())
                oState.hashTailNames.erase(itOldest);
        }
        if (oState.hashTailNames.size() < live_detail::MaxDepthTailNames) {
            oState.hashTailNames.insert(strName, {nNow, oState.strSender});
            // Clearing the flag lets the next refusal be warned about again.
            oState.bTailNameWarned = false;
            return true;
        }
    }
    // Only the first refusal in a run of refusals is logged, which keeps a flood of unknown names
    // from filling the log.
    if (!oState.bTailNameWarned) {
        oState.bTailNameWarned = true;
        runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, "CUlmaRuntime::processRTDepths - depth tail not taken: " + cutForLog(strName, 64));
    }
    return false;
}
