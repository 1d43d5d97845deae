// Requests of the runtime link to the sounder runtime and the local runtime service.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/GuiIni.h"
#include "QtAppFramework/QtLogger.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QTimer>
#include <QMutexLocker>
#include <QUdpSocket>

#include <algorithm>
#include <utility>

namespace {

// Sentences built by sendRequestToUlmaexec go to this port on localhost, while
// sendToRuntimeService uses RuntimeServicePort.
constexpr quint16 SounderRuntimePort = 4002;
constexpr quint16 RuntimeServicePort = 14002;
// After a start request the sonar display is reset once after 5 s, then every 10 s.
constexpr int StartSettleMs = 5000;
// The repeating timer is created on the first 452 request only, so later 452 requests add another
// 5 s single shot but no second repeating timer.
constexpr int StartRepeatMs = 10000;

const log4cplus::Logger& runtimeLogger()
{
    // The function-local static is initialised once, on the first call, and later calls return the
    // same logger.
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

bool isOneOf(int nType, std::initializer_list<int> lstTypes)
{
    // This is a linear search, which suits the short literal lists passed by
    // sendRequestToUlmaexec.
    return std::find(lstTypes.begin(), lstTypes.end(), nType) != lstTypes.end();
}

} // namespace

bool CUlmaRuntime::setVesselGridPath(const QString& strVessel, const QString& strPath)
{
    // In mode 4 any path is accepted. In other modes, the path must resolve to a local peer path
    // under one of the grid roots, otherwise it is refused.
    if (m_nMode != 4 && runtime_text::localPeerPath(strPath, runtime_text::gridRoots()).isEmpty()) {
        refused(QStringLiteral("Survey folder of vessel %1 outside the grid folders, not taken: %2").arg(cutForLog(strVessel, 64), cutForLog(strPath)));
        return false;
    }
    QMutexLocker oLock(&m_oMutex);
    // The path is stored trimmed, and a second call for the same vessel replaces the earlier path.
    m_mapSurveyFolders[strVessel] = strPath.trimmed();
    return true;
}

QString CUlmaRuntime::activeSounder() const
{
    // The lock pairs with requestCoverage, which writes m_strActiveSounder under the same mutex.
    QMutexLocker oLock(&m_oMutex);
    return m_strActiveSounder;
}

// Every sentence starts with "$TVQEL,450,<vessel>,", and nType picks the rest. For example, type
// 453 with vessel "V" and active sounder "S1" gives "$TVQEL,450,V,453,S1\n\r". A vessel id
// beginning with '~' sends nothing at all.
void CUlmaRuntime::sendRequestToUlmaexec(int nType, const QString& strArgs, bool)
{
    qDebug() << "ToUlmax :" << nType << "Args :" << strArgs;
    const QString strVessel = getVesselId();
    if (strVessel.startsWith(QLatin1Char('~')))
        return;
    const QString strActive = activeSounder();
    const QString strType = QString::number(nType);
    const QString strEnd = QStringLiteral("\n\r");

    // forgetPuSource runs before the sentence is built and sent.
    if (nType == 463)
        forgetPuSource(strArgs);

    QString strSentence = QStringLiteral("$TVQEL,450,") + strVessel + QLatin1Char(',');
    if (isOneOf(nType, {452, 463, 487})) {
        strSentence += strType + QLatin1Char(',') + strArgs + strEnd;
    } else if (isOneOf(nType, {453, 454, 469})) {
        strSentence += strType + QLatin1Char(',') + strActive + strEnd;
    } else if (isOneOf(nType, {457, 461, 465, 466, 467, 468, 474, 480, 481, 491})) {
        // Without an active sounder the unfinished start of the sentence goes out.
        if (!strActive.isEmpty())
            strSentence += strType + QLatin1Char(',') + strActive + QLatin1Char(',') + strArgs + strEnd;
    } else if (isOneOf(nType, {1472, 1473})) {
        strSentence += strType + QLatin1Char(',') + strActive + QLatin1Char(',') + strArgs + strEnd;
    } else if (nType == 485) {
        // Type 485 has no type field: the arguments follow the vessel directly.
        strSentence += strArgs + strEnd;
    } else if (nType == 10 || nType == 12) {
        // Types 10 and 12 replace the whole sentence with a $QXR sentence carrying the model code.
        // It ends in "\r\n", not "\n\r".
        strSentence = QStringLiteral("$QXR%1,ULMAX=%2,ROP=,SID=,PLN=,PLL=,COM=*00\r\n").arg(nType).arg(m_nActiveModelCode);
        LOG4CPLUS_INFO(runtimeLogger(), strSentence.toLatin1().constData());
    } else if (nType == 13) {
        // The coverage values go to the runtime service as a 262 sentence, with no line end.
        const QString strCoverage = QStringLiteral("$TVQEL,262,") + strActive + QLatin1Char(',') + strArgs;
        LOG4CPLUS_DEBUG(runtimeLogger(), strCoverage.toLatin1().constData());
        sendToRuntimeService(strCoverage);
    } else if (!strArgs.isEmpty()) {
        strSentence += strType + QLatin1Char(',') + strArgs + strEnd;
    } else if (!strActive.isEmpty()) {
        strSentence += strType + QLatin1Char(',') + strActive + strEnd;
    } else {
        strSentence += strType + strEnd;
    }

    qDebug().noquote() << "TVQEL" << strSentence;
    log(strSentence, 1);
    log(QStringLiteral("Send to default"), 1);
    QString strSent = strSentence;
    // The substitutions touch only the sent copy, so the logged sentence keeps the text as built.
    strSent.replace(QLatin1String("2200C"), QLatin1String("2205"));
    strSent.replace(QLatin1String("2200P"), QLatin1String("2201"));
    // A fresh unbound socket is used for each call. A short write counts as a failure, as well as
    // -1.
    QUdpSocket oSocket;
    const QByteArray baSent = strSent.toLatin1();
    if (oSocket.writeDatagram(baSent, QHostAddress(QHostAddress::LocalHost), SounderRuntimePort) != baSent.size())
        qDebug() << "Failed to send data. Code " << oSocket.error() << " error text: " << oSocket.errorString();

    if (nType == 452) {
        // The sounder that was active at start time is recorded before the display resets are
        // scheduled.
        m_poLive->strLastStarted = strActive;
        QTimer::singleShot(StartSettleMs, this, [this] { emit configureSonarDisp(0); });
        if (!m_poLive->poStartTimer) {
            m_poLive->poStartTimer = new QTimer(this);
            connect(m_poLive->poStartTimer, &QTimer::timeout, this, [this] { emit configureSonarDisp(0); });
            m_poLive->poStartTimer->start(StartRepeatMs);
        }
    }
}

void CUlmaRuntime::sendToRuntimeService(const QString& strText)
{
    // The service socket is created lazily on first use and kept for every later send.
    if (!m_poServiceSocket)
        m_poServiceSocket = std::make_unique<QUdpSocket>();
    m_poServiceSocket->writeDatagram(strText.toLatin1(), QHostAddress(QHostAddress::LocalHost), RuntimeServicePort);
}

void CUlmaRuntime::sendCoverageRequest(const QString& strSounder)
{
    // These two parameter ids are the ones processCoverageAngles matches in a coverage reply.
    sendToRuntimeService(QStringLiteral("$TVQEL,261,") + strSounder + QStringLiteral(",RUNT_PARAM_PU_ANGLE_PORT_RX1,RUNT_PARAM_PU_ANGLE_STARB_RX1"));
}

void CUlmaRuntime::requestCoverage(const QString& strSounder)
{
    {
        QMutexLocker oLock(&m_oMutex);
        // The lock covers only the member write. The request and the gui.ini update run outside
        // it.
        m_strActiveSounder = strSounder;
    }
    sendCoverageRequest(strSounder);
    keepInGuiIni(QStringLiteral("ActiveSounder"), strSounder);
}

void CUlmaRuntime::keepInGuiIni(const QString& strKey, const QString& strValue)
{
    live_detail::ControlState& oState = m_poLive->control;
    // hashGuiIniWritten holds the last value each key was written with, so sending an unchanged
    // value costs no file rewrite.
    const auto itWritten = oState.hashGuiIniWritten.constFind(strKey);
    if (itWritten != oState.hashGuiIniWritten.cend() && *itWritten == strValue) {
        // A value waiting for the interval's end is no longer the newest.
        oState.hashGuiIniWaiting.remove(strKey);
        return;
    }
    // Only the newest value per key waits, because insert replaces an earlier waiting value.
    oState.hashGuiIniWaiting.insert(strKey, strValue);
    // Each write is a whole-file rewrite of gui.ini on this thread.
    runBounded(oState.oGuiIniWork, [this] { writeWaitingGuiIniValues(); });
}

void CUlmaRuntime::writeWaitingGuiIniValues()
{
    live_detail::ControlState& oState = m_poLive->control;
    // std::exchange empties the waiting hash before any write, so values queued during the loop
    // wait for the next run. A failed write is neither recorded nor queued again, so the same
    // value is tried again on its next request.
    const QHash<QString, QString> hashWaiting = std::exchange(oState.hashGuiIniWaiting, {});
    for (auto it = hashWaiting.cbegin(); it != hashWaiting.cend(); ++it) {
        if (GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), it.key(), it.value()))
            oState.hashGuiIniWritten.insert(it.key(), it.value());
        else
            runtime_text::peerLog(log4cplus::WARN_LOG_LEVEL, "CUlmaRuntime - could not write " + it.key() + " to gui.ini");
    }
}

void CUlmaRuntime::processCoverageAngles(const QByteArray& baSentence)
{
    // The search starts at index 11, the length of "$TVQEL,261,". For "$TVQEL,261,S1,[...]" the
    // comma is found at 13 and the payload starts at 14. With no comma, the payload is empty, the
    // parse fails and nothing is emitted.
    const int nComma = baSentence.indexOf(',', 11);
    const QByteArray baPayload = nComma < 0 ? QByteArray() : baSentence.mid(nComma + 1);
    QJsonParseError oError;
    const QJsonDocument oDocument = QJsonDocument::fromJson(baPayload.trimmed(), &oError);
    if (oError.error != QJsonParseError::NoError)
        runtime_text::peerDebug("Coverage reply: " + oError.errorString());
    // A parse failure or a non-array document yields an empty array, so no signal is emitted.
    const QJsonArray aValues = oDocument.array();
    for (const QJsonValue& oValue : aValues) {
        const QJsonObject oEntry = oValue.toObject();
        // Going through QVariant accepts ids and values given as strings or numbers. A value of 35
        // becomes "35" and then 35, but 35.5 becomes "35.5" and toInt gives 0.
        const QString strId = oEntry.value(QLatin1String("id")).toVariant().toString();
        const int nAngle = oEntry.value(QLatin1String("value")).toVariant().toString().toInt();
        if (strId == QLatin1String("RUNT_PARAM_PU_ANGLE_PORT_RX1"))
            emit signalSetPortCoverage(nAngle);
        else if (strId == QLatin1String("RUNT_PARAM_PU_ANGLE_STARB_RX1"))
            emit signalSetStarbCoverage(nAngle);
    }
}

void CUlmaRuntime::wcolVisible(int nIsVisible)
{
    // Only 1 and 2 act: 1 sends "1" and 2 sends "0". Any other value sends nothing.
    if (nIsVisible == 1 || nIsVisible == 2)
        sendRequestToUlmaexec(465, nIsVisible == 1 ? QStringLiteral("1") : QStringLiteral("0"), false);
}

void CUlmaRuntime::staveVisible(bool bIsVisible)
{
    sendRequestToUlmaexec(466, bIsVisible ? QStringLiteral("1") : QStringLiteral("0"), false);
}

void CUlmaRuntime::onWcolDepthPicked(double dDepth)
{
    // 'g' with precision 6 keeps six significant digits, so 1234.5678 is sent as "1234.57".
    sendRequestToUlmaexec(467, QString::number(dDepth, 'g', 6), false);
}

void CUlmaRuntime::onWcolBeamPicked(int nBeam)
{
    sendRequestToUlmaexec(468, QString::number(nBeam), false);
}

void CUlmaRuntime::onStaveLogging(bool bLog)
{
    sendRequestToUlmaexec(481, bLog ? QStringLiteral("1") : QStringLiteral("0"), false);
}

void CUlmaRuntime::scopeVisible(bool bIsVisible)
{
    sendRequestToUlmaexec(491, bIsVisible ? QStringLiteral("1") : QStringLiteral("0"), false);
}

void CUlmaRuntime::requestDefaultCoverage()
{
    sendCoverageRequest(activeSounder());
}

void CUlmaRuntime::userSetCoverage(int nPort, int nStarboard)
{
    // The arguments fill %1, %2 and %3 in order: the active sounder, then the port angle, then the
    // starboard angle.
    sendToRuntimeService(QStringLiteral("$TVQEL,262,%1,RUNT_PARAM_PU_ANGLE_PORT_RX1=%2,RUNT_PARAM_PU_ANGLE_STARB_RX1=%3")
                             .arg(activeSounder())
                             .arg(nPort)
                             .arg(nStarboard));
}

void CUlmaRuntime::onDropSounder()
{
    // With no active sounder the sentence ends at "99992,".
    sendToRuntimeService(QStringLiteral("$TVQEL,99992,") + activeSounder());
}

void CUlmaRuntime::onAlive()
{
    qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + " CUlmaRuntime is alive";
}

void CUlmaRuntime::onMoveTimer()
{
    m_poGuiSink->moveToVessel(true, 0, 0);
}
