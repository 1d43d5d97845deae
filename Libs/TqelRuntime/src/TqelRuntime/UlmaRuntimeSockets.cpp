// The runtime link's datagram sockets: the remote-station sockets and their multicast group,
// the read slots and the rebuild after a sounder model change.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/GuiIni.h"
#include "OrlexViewer/PlanningInterf.h"
#include "platform/steady_clock.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"

namespace {

// The logger has the same name as in the requests file, so both files log under one logger.
const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

// Room for a burst of depth datagrams while the runtime thread is busy.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

// These are the remote-station socket settings that readCorvSettings reads from the runtime group
// of gui.ini.
struct CorvSettings {
    int nPosPort = 0;
    int nTailPort = 0;
    int nCtrlPort = 0;
    QString strGroup;
    bool bNoMulticast = false;
};

CorvSettings readCorvSettings()
{
    const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
    CorvSettings oSettings;
    const int nPortAdd = GuiIni::readPortAdd();
    // Model 2200 is the default when gui.ini has no CorvModel. The group derived from the model is
    // replaced below when CorvMcastGrp is set.
    const int nModel = GuiIni::value(strRuntime, QStringLiteral("CorvModel"), 2200).toInt();
    oSettings.strGroup = CUlmaRuntime::multicastGroupForModel(nModel);
    // Every default port is shifted by the port offset. With an offset of 3 the ports are 25128,
    // 25133 and 25138.
    oSettings.nPosPort = GuiIni::value(strRuntime, QStringLiteral("CorvPosPort"), 25125 + nPortAdd).toInt();
    oSettings.nTailPort = GuiIni::value(strRuntime, QStringLiteral("CorvTailPort"), 25130 + nPortAdd).toInt();
    // The control port has no gui.ini key of its own: it is always 25135 plus the offset.
    oSettings.nCtrlPort = 25135 + nPortAdd;
    const QString strOverride = GuiIni::value(strRuntime, QStringLiteral("CorvMcastGrp"), QString()).toString();
    if (!strOverride.isEmpty())
        oSettings.strGroup = strOverride;
    oSettings.bNoMulticast = GuiIni::value(strRuntime, QStringLiteral("CorvNoMCAST"), false).toBool();
    // QString::arg fills the lowest-numbered placeholder first, so the four values land on %1 to
    // %4 in order even though %4 comes second in the text. MCast shows 1 when multicast is on.
    const QString strTrace = QStringLiteral("Corv settings: MCast %1, group %4, PosPort %2, TailPort %3")
                                 .arg(oSettings.bNoMulticast ? 0 : 1)
                                 .arg(oSettings.nPosPort)
                                 .arg(oSettings.nTailPort)
                                 .arg(oSettings.strGroup);
    LOG4CPLUS_INFO(runtimeLogger(), strTrace.toLocal8Bit().constData());
    return oSettings;
}

bool joinable(const QNetworkInterface& oInterface)
{
    const auto eFlags = oInterface.flags();
    // An interface must both support multicast and be running to be joined or left.
    return (eFlags & QNetworkInterface::CanMulticast) && (eFlags & QNetworkInterface::IsRunning);
}

} // namespace

namespace live_detail {

// One contiguous buffer holds Size slots of MaxBytes each, and slot n starts at byte n * MaxBytes.
DatagramBatch::DatagramBatch()
    : m_buffer(new char[static_cast<std::size_t>(Size) * MaxBytes]), m_senders(Size), m_vectors(Size), m_headers(Size)
{
}

int DatagramBatch::receive(int nDescriptor)
{
    if (nDescriptor < 0)
        return 0;
    // The headers are rebuilt on every call because recvmmsg overwrites msg_namelen and msg_len.
    for (int n = 0; n < Size; ++n) {
        m_vectors[n].iov_base = m_buffer.get() + static_cast<std::size_t>(n) * MaxBytes;
        m_vectors[n].iov_len = MaxBytes;
        m_headers[n] = mmsghdr{};
        m_headers[n].msg_hdr.msg_name = &m_senders[n];
        m_headers[n].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        m_headers[n].msg_hdr.msg_iov = &m_vectors[n];
        m_headers[n].msg_hdr.msg_iovlen = 1;
    }
    int nCount = -1;
    // MSG_DONTWAIT makes an empty socket return at once. Only EINTR is retried, and any other
    // error, including an empty queue, reports 0 datagrams.
    do
        nCount = ::recvmmsg(nDescriptor, m_headers.data(), Size, MSG_DONTWAIT, nullptr);
    while (nCount < 0 && errno == EINTR);
    return nCount < 0 ? 0 : nCount;
}

void DatagramBatch::take(int n, QByteArray& baDatagram) const
{
    // msg_len is clamped to the slot size before it becomes an int length.
    const int nBytes = static_cast<int>(std::min<unsigned>(m_headers[n].msg_len, MaxBytes));
    baDatagram.resize(nBytes);
    std::memcpy(baDatagram.data(), m_buffer.get() + static_cast<std::size_t>(n) * MaxBytes, static_cast<std::size_t>(nBytes));
}

QHostAddress DatagramBatch::sender(int n) const
{
    return QHostAddress(reinterpret_cast<const sockaddr*>(&m_senders[n]));
}

quint16 DatagramBatch::senderPort(int n) const
{
    const auto& oSender = m_senders[n];
    if (oSender.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(oSender).sin_port);
    if (oSender.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(oSender).sin6_port);
    // For any family other than IPv4 or IPv6 the port is 0.
    return 0;
}

void SenderCache::note(const QHostAddress& oSender, quint16 nSenderPort)
{
    nPort = nSenderPort;
    if (bSet && oSender == oAddress)
        return;
    bSet = true;
    oAddress = oSender;
    strText = oSender.toString();
    strPlain = strText.startsWith(QLatin1String("::ffff:")) ? strText.mid(7) : strText;
}

} // namespace live_detail

QUdpSocket* CUlmaRuntime::openSocket(int nPort, bool bShared, const QString& strWhat)
{
    auto* poSocket = new QUdpSocket(this);
    // A shared bind lets other sockets bind the same port, while an exclusive bind uses the
    // platform default.
    const auto eMode = bShared ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                               : QAbstractSocket::BindMode(QAbstractSocket::DefaultForPlatform);
    // A port from the settings may lie outside the port range.
    const bool bInRange = nPort > 0 && nPort <= 65535;
    // An out-of-range port skips bind entirely and is reported as "(no such port)".
    if (!bInRange || !poSocket->bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(nPort), eMode)) {
        const QString strText = strWhat + (bInRange ? poSocket->errorString() : QStringLiteral("(no such port)"));
        qWarning().noquote() << strText;
        LOG4CPLUS_ERROR(runtimeLogger(), strText.toLocal8Bit().constData());
        m_poGuiSink->showWarning(QStringLiteral("Error opening socket"), strText);
        // On any failure the socket is deleted and null is returned, so every caller checks the
        // pointer before use.
        delete poSocket;
        return nullptr;
    }
    // The receive buffer is enlarged only after a successful bind.
    poSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    return poSocket;
}

void CUlmaRuntime::joinGroup(QUdpSocket* poSocket, const QString& strGroup)
{
    const QHostAddress oGroup(strGroup);
    // The group is joined on each interface that passes joinable. The result of each join is only
    // printed.
    for (const QNetworkInterface& oInterface : QNetworkInterface::allInterfaces())
        if (joinable(oInterface))
            qDebug() << "Join" << strGroup << "on" << oInterface.name() << ":"
                     << poSocket->joinMulticastGroup(oGroup, oInterface);
}

void CUlmaRuntime::leaveGroup(QUdpSocket* poSocket, const QString& strGroup)
{
    const QHostAddress oGroup(strGroup);
    for (const QNetworkInterface& oInterface : QNetworkInterface::allInterfaces())
        if (joinable(oInterface))
            poSocket->leaveMulticastGroup(oGroup, oInterface);
}

void CUlmaRuntime::closeSocket(QUdpSocket*& poSocket)
{
    if (!poSocket)
        return;
    // All connections to this object are cut first, so no queued readyRead reaches a slot after
    // the member is nulled. Deletion is deferred to the event loop.
    disconnect(poSocket, nullptr, this, nullptr);
    poSocket->close();
    poSocket->deleteLater();
    poSocket = nullptr;
}

void CUlmaRuntime::closeCorvSocks(const QString& strJoinedGroup)
{
    // The loop walks the members' addresses, so closeSocket nulls the members themselves.
    for (QUdpSocket** ppoSocket : {&m_poPosSocket, &m_poDepthSocket, &m_poCtrlSocket}) {
        if (!*ppoSocket)
            continue;
        // This still reads the multicast flag of the sockets being closed, because
        // reconnectCorvSocks updates m_bNoMulticast only afterwards.
        if (!m_bNoMulticast)
            leaveGroup(*ppoSocket, strJoinedGroup);
        (*ppoSocket)->abort();
        closeSocket(*ppoSocket);
    }
}

void CUlmaRuntime::reconnectCorvSocks()
{
    if (m_bShutDown)
        return;
    // The ports are taken again below: nothing of an earlier set may still hold them.
    closeCorvSocks(multicastGroup());
    // The settings are reread from gui.ini, so a model written by setCorvGrp takes effect here.
    const CorvSettings oSettings = readCorvSettings();
    {
        QMutexLocker oLock(&m_oMutex);
        // The group is written under m_oMutex, as setCorvGrp also does.
        m_strMulticastGroup = oSettings.strGroup;
    }
    m_bNoMulticast = oSettings.bNoMulticast;

    // The position and depth ports are bound shared, while the control port is bound exclusively.
    // A socket that fails to open stays null and gets no connections.
    m_poPosSocket = openSocket(oSettings.nPosPort, true, QStringLiteral("Failed to open position socket %1 ").arg(oSettings.nPosPort));
    if (m_poPosSocket) {
        if (!m_bNoMulticast)
            joinGroup(m_poPosSocket, oSettings.strGroup);
        connect(m_poPosSocket, &QUdpSocket::readyRead, this, &CUlmaRuntime::readShipDatagram);
    }
    m_poDepthSocket = openSocket(oSettings.nTailPort, true, QStringLiteral("Failed to open RT Depth socket %1 ").arg(oSettings.nTailPort));
    if (m_poDepthSocket) {
        if (!m_bNoMulticast)
            joinGroup(m_poDepthSocket, oSettings.strGroup);
        connect(m_poDepthSocket, &QUdpSocket::readyRead, this, &CUlmaRuntime::readRTDepthDatagram);
        // Only the depth socket reports socket errors to onSocketError.
        connect(m_poDepthSocket, &QAbstractSocket::errorOccurred, this,
                &CUlmaRuntime::onSocketError);
    }
    m_poCtrlSocket = openSocket(oSettings.nCtrlPort, false, QStringLiteral("Failed to open UlmaExec socket %1 ").arg(oSettings.nCtrlPort));
    if (m_poCtrlSocket) {
        if (!m_bNoMulticast)
            joinGroup(m_poCtrlSocket, oSettings.strGroup);
        connect(m_poCtrlSocket, &QUdpSocket::readyRead, this, &CUlmaRuntime::readCtrlDatagram);
    }
}

void CUlmaRuntime::setCorvGrp(int nTyp)
{
    const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
    QString strGroup = multicastGroupForModel(nTyp);
    // A failed write is only logged. The later rebuild reads CorvModel back from gui.ini, so it
    // would then derive the group from the stored model.
    if (!GuiIni::setValue(strRuntime, QStringLiteral("CorvModel"), nTyp))
        log(QStringLiteral("CUlmaRuntime::setCorvGrp - WARNING : could not write CorvModel to gui.ini"), 2);
    const QString strOverride = GuiIni::value(strRuntime, QStringLiteral("CorvMcastGrp"), QString()).toString();
    if (!strOverride.isEmpty())
        strGroup = strOverride;
    LOG4CPLUS_INFO(runtimeLogger(), QStringLiteral("Setting multicast data to grp %1").arg(strGroup).toLocal8Bit().constData());
    QString strOldGroup;
    {
        QMutexLocker oLock(&m_oMutex);
        // The old group is kept so closeCorvSocks can leave the group the sockets had joined.
        strOldGroup = m_strMulticastGroup;
        m_strMulticastGroup = strGroup;
    }
    const bool bNoMulticast = GuiIni::value(strRuntime, QStringLiteral("CorvNoMCAST"), false).toBool();
    // Only the remote-station sockets follow the group; the station modes keep their ports.
    if (bNoMulticast || m_nMode != 4 || m_bShutDown)
        return;
    // The sockets close now and reopen a second later, so between the two no remote-station
    // datagrams are read.
    closeCorvSocks(strOldGroup);
    // One rebuild pending at a time: a later model within the second moves it on.
    if (!m_poCorvRebuildTimer) {
        m_poCorvRebuildTimer = new QTimer(this);
        m_poCorvRebuildTimer->setSingleShot(true);
        connect(m_poCorvRebuildTimer, &QTimer::timeout, this, &CUlmaRuntime::reconnectCorvSocks);
    }
    // start restarts a running timer, so two model changes 400 ms apart give one rebuild, 1 s
    // after the second.
    m_poCorvRebuildTimer->start(1000);
}

CUlmaRuntime::SocketPorts CUlmaRuntime::boundPorts() const
{
    // A socket that is not open leaves its field in oPorts unset.
    SocketPorts oPorts;
    if (m_poPosSocket)
        oPorts.position = m_poPosSocket->localPort();
    if (m_poDepthSocket)
        oPorts.depth = m_poDepthSocket->localPort();
    if (m_poCtrlSocket)
        oPorts.control = m_poCtrlSocket->localPort();
    return oPorts;
}

void CUlmaRuntime::readBounded(QUdpSocket*& poSocket, live_detail::DatagramBatch& oBatch, QByteArray& baDatagram,
                               live_detail::SenderCache& oSender, int nRounds, int nTurnMs, const std::function<void()>& fnTake)
{
    // The first datagram is read through the socket object, which then watches the socket again,
    // and the rest are read many per system call.
    if (!poSocket || !poSocket->hasPendingDatagrams())
        return;
    // The first datagram through the socket object, which then watches the socket again; the rest
    // many per call of the system.
    baDatagram.resize(static_cast<int>(qBound<qint64>(0, poSocket->pendingDatagramSize(), live_detail::DatagramBatch::MaxBytes)));
    QHostAddress oAddress;
    quint16 nPort = 0;
    const qint64 nRead = poSocket->readDatagram(baDatagram.data(), baDatagram.size(), &oAddress, &nPort);
    if (nRead >= 0) {
        baDatagram.resize(static_cast<int>(nRead));
        oSender.note(oAddress, nPort);
        fnTake();
    }
    // The deadline is checked only after a full batch, so one round always runs whatever nTurnMs
    // is.
    const auto tEnd = platform::steadyNow() + std::chrono::milliseconds(nTurnMs);
    for (int nRound = 0; nRound < nRounds && poSocket && !m_bShutDown; ++nRound) {
        const int nCount = oBatch.receive(static_cast<int>(poSocket->socketDescriptor()));
        for (int n = 0; n < nCount; ++n) {
            oBatch.take(n, baDatagram);
            oSender.note(oBatch.sender(n), oBatch.senderPort(n));
            fnTake();
        }
        // A batch shorter than Size means the socket is drained. After nRounds full batches, or
        // the deadline, anything left waits for the next readyRead.
        if (nCount < live_detail::DatagramBatch::Size || platform::steadyNow() >= tEnd)
            break;
    }
}

void CUlmaRuntime::readCtrlDatagram()
{
    live_detail::SenderState& oState = m_poLive->sender;
    QByteArray& baDatagram = oState.baCtrlDatagram;
    readBounded(m_poCtrlSocket, oState.oCtrlBatch, baDatagram, oState.oCtrlSender, live_detail::ReadRounds, live_detail::ReadTurnMs,
                [this, &oState, &baDatagram] {
                    // What this program sent the display stations itself is no station's word.
                    if (CPlanningInterf::isOwnDisplayDatagram(oState.oCtrlSender.oAddress, oState.oCtrlSender.nPort))
                        return;
                    // The buffer is reused, but take and the first read resize it to the datagram,
                    // so an earlier appended line end never carries over.
                    baDatagram.append("\n\r");
                    // The scope lives until the lambda returns, so it covers all of
                    // processCtrlDatagrams.
                    const runtime_text::LineScope oScope(PeerRoad::Control, peerSenderOf(oState.oCtrlSender.strPlain),
                                                         oState.oCtrlSender.strPlain, isFollowedStation(oState.oCtrlSender.strPlain));
                    // Processing gets the full sender text, while the scope and the station checks
                    // use the plain form without "::ffff:".
                    processCtrlDatagrams(baDatagram, oState.oCtrlSender.strText);
                });
}

void CUlmaRuntime::readUlmaExecDatagram()
{
    // Unlike readBounded, this loop reads one datagram at a time with no round or time bound.
    while (m_poUlmaExecSocket && m_poUlmaExecSocket->hasPendingDatagrams()) {
        const qint64 nSize = m_poUlmaExecSocket->pendingDatagramSize();
        QByteArray baDatagram(static_cast<int>(qMax<qint64>(nSize, 0)), '\0');
        QHostAddress oSender;
        quint16 nPort = 0;
        const qint64 nRead = m_poUlmaExecSocket->readDatagram(baDatagram.data(), baDatagram.size(), &oSender, &nPort);
        if (nRead < 0)
            continue;
        baDatagram.resize(static_cast<int>(nRead));
        baDatagram.append("\n\r");
        const QString strSender = oSender.toString();
        const QString strPlain = runtime_text::plainAddress(strSender);
        const runtime_text::LineScope oScope(PeerRoad::Control, peerSenderOf(strPlain), strPlain, isFollowedStation(strPlain));
        processUlmaExecDatagrams(baDatagram, strSender);
    }
}

void CUlmaRuntime::readShipDatagram()
{
    live_detail::SenderState& oState = m_poLive->sender;
    // Position handlers are cheap: more rounds, no time bound.
    readBounded(m_poPosSocket, oState.oBatch, oState.baDatagram, oState.oPositionSender, live_detail::PositionReadRounds, 1000,
                [this] { takePositionDatagram(); });
}

void CUlmaRuntime::takePositionDatagram()
{
    live_detail::SenderState& oState = m_poLive->sender;
    const live_detail::SenderCache& oSender = oState.oPositionSender;
    // Datagrams from senders that takesPositionsFrom refuses are dropped before the sender is
    // noted.
    if (!takesPositionsFrom(oSender.strText, oSender.strPlain))
        return;
    notePositionSender(oSender.strText);
    // A GGA sentence names itself in its talker; the binary position datagram may hold those
    // letters anywhere.
    QByteArray& baDatagram = oState.baDatagram;
    if (runtime_text::talkerHas(baDatagram, "GGA", 1))
        processGgaSentence(baDatagram);
    else
        processShipPosition(baDatagram, oSender.strText);
}

void CUlmaRuntime::readWaitingPositions()
{
    // This drains positions outside a readyRead signal, and only when some are waiting.
    if (m_poPosSocket && m_poPosSocket->hasPendingDatagrams())
        readShipDatagram();
}

void CUlmaRuntime::readRTDepthDatagram()
{
    live_detail::SenderState& oState = m_poLive->sender;
    readBounded(m_poDepthSocket, oState.oDepthBatch, m_baDepthDatagram, oState.oDepthSender, live_detail::ReadRounds,
                live_detail::ReadTurnMs, [this, &oState] {
                    if (!takesDepthsFrom(oState.oDepthSender.strPlain))
                        return;
                    // The depth sender is recorded before processRTDepths runs on the datagram.
                    m_poLive->depth.strSender = oState.oDepthSender.strPlain;
                    const runtime_text::LineScope oScope(PeerRoad::Depths, peerSenderOf(oState.oDepthSender.strPlain),
                                                         oState.oDepthSender.strPlain, isFollowedStation(oState.oDepthSender.strPlain));
                    processRTDepths(m_baDepthDatagram);
                });
}

void CUlmaRuntime::onSocketError(QAbstractSocket::SocketError eSocketError)
{
    // The field width of 2 pads single-digit codes with a space, so error 1 prints as " 1".
    qDebug().noquote() << QStringLiteral("SOCKET ERROR: %1\n").arg(static_cast<int>(eSocketError), 2);
}
