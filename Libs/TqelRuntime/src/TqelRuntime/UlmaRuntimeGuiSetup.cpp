// The main station's display-station configuration ("$GUICONF"): the vessel's sounders, the
// active sounder and its settings, the survey folder and the display multicast group.
#include "TqelRuntime/UlmaRuntime.h"

#include "Common/GuiIni.h"
#include "QtAppFramework/BoundedEventQueue.h"
#include "QtAppFramework/PeerLineGate.h"
#include "SurveyUtils/SurveyData.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "platform/paths.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>
#include <QMutexLocker>
#include <QUdpSocket>

#include <algorithm>
#include <exception>
#include <utility>

using namespace runtime_text;

namespace {

const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

void trace(const QString& strText)
{
    peerLog(log4cplus::DEBUG_LOG_LEVEL, cutForLog(strText));
}

// A datagram needs at least this many comma fields: fields 0 to 14 are read below with at(), while
// fields 15 and 16 are read with value() and may be absent, giving empty text.
constexpr int GuiConfFields = 15;
// The local UDP port that "$SETSOUNDER" is sent to on the loopback address.
constexpr quint16 SetSounderPort = 4811;

// The vessel a "$GUICONF" names (its second field).
QString vesselOf(const QByteArray& baDatagram)
{
    // The vessel is the text between the first and second commas, for example "V1" from
    // "$GUICONF,V1,a:b". With no comma the result is empty, and with no second comma it is the
    // rest of the datagram.
    const int nFirst = baDatagram.indexOf(',');
    if (nFirst < 0)
        return QString();
    const int nSecond = baDatagram.indexOf(',', nFirst + 1);
    return QString::fromLatin1(baDatagram.mid(nFirst + 1, nSecond < 0 ? -1 : nSecond - nFirst - 1));
}

// "2200P" is model 2201, "2200C" 2205, any other text its decimal value (0 when not a number).
int modelCodeOf(const QString& strModel)
{
    if (strModel == QLatin1String("2200P"))
        return 2201;
    if (strModel == QLatin1String("2200C"))
        return 2205;
    return strModel.toInt();
}

// Backslashes become slashes and trailing slashes are dropped, so "C:\Data\Survey1\" gives
// "Survey1". A path without a slash comes back whole (lastIndexOf gives -1, plus 1 is 0), and a
// blank path comes back empty.
QString lastComponent(QString strPath)
{
    strPath = strPath.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (strPath.endsWith(QLatin1Char('/')))
        strPath.chop(1);
    return strPath.mid(strPath.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// Records are keyed "vessel:name", with index set to the name's position in the list. The index is
// only set when the key is first inserted, so a later list in another order leaves existing
// indexes as they were.
void CUlmaRuntime::addSounders(const QString& strNames, const QString& strVessel)
{
    const QStringList lstNames = strNames.split(QLatin1Char(':'));
    for (int i = 0; i < lstNames.size(); ++i) {
        const QString strKey = strVessel + QLatin1Char(':') + lstNames.at(i);
        if (!m_mapSounders.contains(strKey)) {
            SounderRecord oRecord;
            oRecord.index = i;
            m_mapSounders.insert(strKey, oRecord);
        }
    }
    // The active sounder is the first listed name. It is written under m_oMutex, the lock also
    // taken for m_strMulticastGroup and m_mapSurveyFolders.
    QMutexLocker oLock(&m_oMutex);
    m_strActiveSounder = lstNames.isEmpty() ? QString() : lstNames.first();
}

void CUlmaRuntime::processGUISetup(const QByteArray& baDatagram)
{
    try {
        trace(QString::fromLatin1(baDatagram));
        // The whole datagram is split on every comma, so no field may itself contain a comma.
        const QStringList lstFields = QString::fromLatin1(baDatagram).trimmed().split(QLatin1Char(','));
        if (lstFields.size() < GuiConfFields) {
            refused(QStringLiteral("$GUICONF with %1 fields dropped").arg(lstFields.size()));
            return;
        }
        const QString strVessel = lstFields.at(1);
        const QString strListA = lstFields.at(2);
        const QString strListB = lstFields.at(3);
        const QString strSounderField = lstFields.at(4);

        // Registers the vessel, which may forget another vessel's tables, before this vessel's
        // lists are merged into them.
        noteConfiguredVessel(strVessel);
        QStringList& lstB = m_mapSoundersB[strVessel];
        mergeSounderList(lstB, strListB.split(QLatin1Char(':')), true, live_detail::MaxSounderNames);
        QStringList& lstA = m_mapSoundersA[strVessel];
        mergeSounderList(lstA, strListA.split(QLatin1Char(':')), false, live_detail::MaxSounderNames);
        // Records come from the merged list B, so its first name becomes the active sounder.
        addSounders(lstB.join(QLatin1Char(':')), strVessel);
        // The result has the form "B;A". Example: merged B "es1:es2" and an empty merged A give
        // "es1:es2;" followed by the raw field 2 text.
        const QString strLists = lstB.join(QLatin1Char(':')) + QLatin1Char(';') + (lstA.isEmpty() ? strListA : lstA.join(QLatin1Char(':')));

        // Across every vessel, each name in list B that is not in the same vessel's list A gets
        // started set to 1. A name that is in A keeps whatever flag it already had.
        for (auto it = m_mapSoundersB.cbegin(); it != m_mapSoundersB.cend(); ++it) {
            const QStringList lstStopped = m_mapSoundersA.value(it.key());
            for (const QString& strName : it.value()) {
                if (strName.isEmpty() || lstStopped.contains(strName))
                    continue;
                auto itRecord = m_mapSounders.find(it.key() + QLatin1Char(':') + strName);
                if (itRecord != m_mapSounders.end())
                    itRecord->started = 1;
            }
        }
        // Set before the vessel filter, so a configuration of a vessel that is not selected also
        // counts as received.
        m_bConfigReceived = true;

        const QString strSounder = strSounderField.section(QLatin1Char(':'), 0, 0);
        const QString strFolder = lstFields.at(14);
        const QString strFolderName = lastComponent(strFolder);
        const bool bUnknown = strSounderField.isEmpty() || strSounderField == QLatin1String("Unknown");
        // The vessel id and the folder name become a local folder below the grid root.
        const bool bPlainNames = isPlainName(strVessel) && isPlainName(strFolderName);
        // The survey folder is only taken when it is not blank and both names pass isPlainName.
        if (!strFolder.trimmed().isEmpty()) {
            if (bPlainNames)
                setVesselGridPath(strVessel, strFolder); // the whole folder is checked there
            else
                refused("Survey folder not taken: " + cutForLog(strVessel, 64) + " " + cutForLog(strFolder));
        }
        // Relay 494 goes out for every vessel except "default", before the filter below, in the
        // form "vessel;sounder;folder;1".
        if (strVessel != QLatin1String("default") && !bUnknown && bPlainNames)
            emit relayToMapView(494, QStringLiteral("%1;%2;%3;%4").arg(strVessel, strSounder, strFolderName, QStringLiteral("1")));

        const QString strCurrent = getVesselId();
        trace(QStringLiteral("Curr vessel: %1, incomming vessel: %2").arg(strCurrent, strVessel));
        // Everything from here on applies only to the selected vessel.
        if (strVessel != strCurrent) {
            trace(QStringLiteral("Message not from selected vessel. Dropping. (Curr/incomming: %1/%2)").arg(strCurrent, strVessel));
            return;
        }
        // The sounder lists are relayed even when the sounder name is unknown.
        emit relayToMapView(450, strLists);
        if (bUnknown) {
            trace(QStringLiteral("Unknown or empty ES name"));
            return;
        }

        // The first two characters are skipped, then the text is split on '_'. Example:
        // "ab2200P_123" gives "2200P" and "123", so the model is 2201 and the serial 123. A
        // missing part reads as empty, which converts to 0.
        const QStringList lstModel = strSounder.mid(2).split(QLatin1Char('_'));
        m_nActiveModelCode = modelCodeOf(lstModel.value(0));
        m_nActiveSerial = lstModel.value(1).toInt();
        requestCoverage(strSounder);

        // The index is 0 when the map is empty. A missing key yields the index of a
        // default-constructed SounderRecord.
        int nIndex = 0;
        if (m_mapSounders.isEmpty())
            peerDebug(QStringLiteral("ES Map is empty"));
        else
            nIndex = m_mapSounders.value(strVessel + QLatin1Char(':') + strSounder).index;
        const QString strRelay451 = QStringLiteral("%1;%2;%3;%4;%5;%6;%7")
                                        .arg(strSounder, QString::number(nIndex), lstFields.at(5), lstFields.at(6), lstFields.at(7),
                                             lstFields.value(15), lstFields.value(16));
        const QString strSetSounder = QStringLiteral("$SETSOUNDER,%1,%2").arg(strVessel, strSounder);

        const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
        // The group comes from the model code, unless gui.ini's RUNTIME group holds CorvMcastGrp,
        // which overrides it. The chosen group is then stored, kept as CorvMcastGrpActive and
        // handed to the GUI sink.
        QString strGroup = multicastGroupForModel(m_nActiveModelCode);
        const QVariant vConfigured = GuiIni::value(strRuntime, QStringLiteral("CorvMcastGrp"), QVariant());
        if (vConfigured.isValid())
            strGroup = vConfigured.toString();
        {
            QMutexLocker oLock(&m_oMutex);
            m_strMulticastGroup = strGroup;
        }
        keepInGuiIni(QStringLiteral("CorvMcastGrpActive"), strGroup);
        m_poGuiSink->updateCorvAddr(strGroup);

        // A temporary socket is used for each message. The datagram is sent without waiting for or
        // reading any reply, and a failed write is not checked.
        QUdpSocket oSocket;
        oSocket.writeDatagram(strSetSounder.toLatin1(), QHostAddress(QHostAddress::LocalHost), SetSounderPort);

        // Relay 451 follows the "$SETSOUNDER" notice.
        emit relayToMapView(451, strRelay451);

        const QString strSurvey = QStringLiteral("%1;%2;%3").arg(strSounder, strFolderName, QStringLiteral("1"));
        CSurveyData oSurveyData;
        oSurveyData.load(strSounder.toStdString());
        // The grid folder is prepared only when qel_projv6.txt is absent below the vessel's grid
        // path, which has its backslashes turned into slashes.
        const QString strProjFile = getVesselGridPath(strVessel).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed()
                                    + QStringLiteral("/qel_projv6.txt");
        if (!QFileInfo::exists(platform::toNativePath(strProjFile)))
            oSurveyData.prepareGridFolder();
        emit relayToMapView(461, strSurvey);

        const qint64 nE8 = toInt(lstFields.at(8).toStdString());
        const qint64 nE9 = toInt(lstFields.at(9).toStdString());
        const qint64 nE10 = toInt(lstFields.at(10).toStdString());
        const int nE11 = toInt(lstFields.at(11).toStdString());
        // The sign of each value carries a flag, and only its magnitude is relayed. Example: a
        // field 8 of -5 gives "s;5;0" for relay 453. Relay 454's flag is 1 only when fields 8 and
        // 9 are both non-negative. Relay 469's flag is 0 when field 10 is negative, and otherwise
        // equals relay 454's flag.
        const int nFlag454 = nE8 >= 0 && nE9 >= 0 ? 1 : 0;
        emit relayToMapView(453, QStringLiteral("%1;%2;%3").arg(strSounder).arg(qAbs(nE8)).arg(nE8 >= 0 ? 1 : 0));
        emit relayToMapView(454, QStringLiteral("%1;%2;%3").arg(strSounder).arg(qAbs(nE9)).arg(nFlag454));
        emit relayToMapView(469, QStringLiteral("%1;%2;%3").arg(strSounder).arg(qAbs(nE10)).arg(nE10 < 0 ? 0 : nFlag454));
        // Field 11 is zero-padded to four digits, so 7 becomes "0007".
        emit relayToMapView(457, QStringLiteral("%1;%2;1").arg(strSounder).arg(nE11, 4, 10, QLatin1Char('0')));
        emit relayToMapView(459, QStringLiteral("%1;%2;1").arg(strSounder, lstFields.at(12)));
        emit relayToMapView(460, QStringLiteral("%1;%2;1").arg(strSounder, lstFields.at(13)));
    } catch (const std::exception& oError) {
        const QString strText = runtime_text::peerExceptionLine("processGUISetup", oError);
        if (!strText.isEmpty()) {
            LOG4CPLUS_FATAL(runtimeLogger(), strText.toLocal8Bit().constData());
            qDebug().noquote() << strText;
        }
    } catch (...) {
        peerDebug(QStringLiteral("Exeption in CUlmaRuntime::processGUISetup"));
    }
}

void CUlmaRuntime::queueGuiConf(const QByteArray& baDatagram)
{
    // Whether the sender is the followed station is captured now, because the datagram is
    // processed later, outside this LineScope.
    const bool bFollowed = LineScope::causedBy() == PeerSender::Followed;
    if (m_lstWaitingGuiConf.size() >= live_detail::MaxWaitingGuiConf) {
        // The current vessel's configuration and the followed station's stay: the oldest of
        // another host goes, else the oldest of another vessel, else the oldest (a newer one of
        // the vessel follows).
        const QString strCurrent = getVesselId();
        int nDrop = -1;
        // Pass 0 takes the oldest entry of another vessel that was not sent by the followed
        // station, and pass 1 the oldest of another vessel from any sender. When every entry is of
        // the current vessel, nDrop stays -1 and removeAt(0) drops the oldest.
        for (int nPass = 0; nPass < 2 && nDrop < 0; ++nPass)
            for (int i = 0; i < m_lstWaitingGuiConf.size(); ++i) {
                const WaitingGuiConf& oWaiting = m_lstWaitingGuiConf.at(i);
                if ((nPass > 0 || !oWaiting.bFollowed) && vesselOf(oWaiting.baDatagram) != strCurrent) {
                    nDrop = i;
                    break;
                }
            }
        // When only followed entries could go, a new datagram from another host is refused instead
        // of pushing one of them out.
        if (!bFollowed && nDrop >= 0 && m_lstWaitingGuiConf.at(nDrop).bFollowed)
            nDrop = -2; // the new one of another host goes itself
        if (nDrop != -2)
            m_lstWaitingGuiConf.removeAt(std::max(nDrop, 0));
        // The static throttle is shared by every call. A line is written only when it admits one,
        // and it reports in nHeldBack how many lines were held back.
        static CLineThrottle s_oThrottle(1, 60000);
        quint64 nHeldBack = 0;
        if (s_oThrottle.admit(&nHeldBack))
            peerLog(log4cplus::WARN_LOG_LEVEL,
                    QStringLiteral("$GUICONF arrives faster than it is taken: waiting ones dropped (%1 more before)").arg(nHeldBack));
        if (nDrop == -2)
            return;
    }
    // The sender's address is kept, since processWaitingGuiConf rebuilds the scope later.
    m_lstWaitingGuiConf << WaitingGuiConf{baDatagram, bFollowed, LineScope::address()};
    // The first configuration's timer takes them; else the end of the interval.
    live_detail::BoundedWork& oWork = m_poLive->control.oGuiConfWork;
    // No timer is started while m_bGuiConfWaiting is set or one is already scheduled, so at most
    // one timer drains the list.
    if (m_bGuiConfWaiting || oWork.bScheduled)
        return;
    oWork.bScheduled = true;
    // The timer fires when the bound's interval ends. With this as its context object, it is
    // dropped if the runtime is destroyed first. bScheduled is cleared before processing, so a
    // datagram that arrives during processing can schedule the next drain.
    QTimer::singleShot(oWork.msLeft(), this, [this] {
        m_poLive->control.oGuiConfWork.bScheduled = false;
        processWaitingGuiConf();
    });
}

void CUlmaRuntime::processWaitingGuiConf()
{
    // Configurations taken later, each as its sender's.
    const QList<WaitingGuiConf> lstWaiting = std::exchange(m_lstWaitingGuiConf, {});
    for (const WaitingGuiConf& oWaiting : lstWaiting) {
        // Each datagram runs under a LineScope rebuilt from its stored sender, so
        // noteConfiguredVessel records that sender and not the timer's context. The last argument
        // is true when the sender is empty or is the followed station.
        const LineScope oScope(PeerRoad::Control, oWaiting.bFollowed ? PeerSender::Followed : PeerSender::Other, oWaiting.strSender,
                               oWaiting.strSender.isEmpty() || isFollowedStation(oWaiting.strSender));
        processGUISetup(oWaiting.baDatagram);
    }
}

void CUlmaRuntime::noteConfiguredVessel(const QString& strVessel)
{
    live_detail::ControlState& oState = m_poLive->control;
    QStringList& lstVessels = oState.lstConfiguredVessels;
    // Another host's address; empty for the followed station.
    const QString strSender = LineScope::causedBy() == PeerSender::Followed ? QString() : LineScope::address();
    // The sender of the newest configuration replaces any earlier one for this vessel.
    oState.hashVesselSender.insert(strVessel, strSender);
    const int nAt = lstVessels.indexOf(strVessel);
    if (nAt >= 0) {
        // A vessel already known only moves to the end, which marks it as most recently
        // configured.
        lstVessels.move(nAt, lstVessels.size() - 1);
        return;
    }
    if (lstVessels.size() >= live_detail::MaxConfiguredVessels) {
        // The followed station's vessels are kept: another host's least recently configured
        // vessel goes first, never the current one.
        const QString strCurrent = getVesselId();
        const QString& strFollowed = followedDepthSender();
        const auto ofFollowed = [&](const QString& strName) {
            const QString strBy = oState.hashVesselSender.value(strName);
            return strBy.isEmpty() || strBy == strFollowed;
        };
        int nOldest = -1;
        // Pass 0 skips the current vessel and those configured by the followed station, whose
        // sender is empty or equal to followedDepthSender(). Pass 1 accepts the followed station's
        // vessels too. If neither pass finds one, index 0 goes.
        for (int nPass = 0; nPass < 2 && nOldest < 0; ++nPass)
            for (int i = 0; i < lstVessels.size(); ++i)
                if (lstVessels.at(i) != strVessel && lstVessels.at(i) != strCurrent && (nPass > 0 || !ofFollowed(lstVessels.at(i)))) {
                    nOldest = i;
                    break;
                }
        const QString strGone = lstVessels.takeAt(std::max(nOldest, 0));
        oState.hashVesselSender.remove(strGone);
        m_mapSoundersA.remove(strGone);
        m_mapSoundersB.remove(strGone);
        // The prefix ends in a colon, so forgetting "V1" removes "V1:es" but not "V10:es". Because
        // QMap keys are sorted, every record of that vessel follows lowerBound in a row.
        const QString strPrefix = strGone + QLatin1Char(':');
        auto it = m_mapSounders.lowerBound(strPrefix);
        while (it != m_mapSounders.end() && it.key().startsWith(strPrefix))
            it = m_mapSounders.erase(it);
        {
            QMutexLocker oLock(&m_oMutex);
            m_mapSurveyFolders.remove(strGone);
        }
        static CLineThrottle s_oThrottle(1, 60000);
        quint64 nHeldBack = 0;
        if (s_oThrottle.admit(&nHeldBack))
            peerLog(log4cplus::WARN_LOG_LEVEL, QStringLiteral("More than %1 vessels configured: %2 forgotten (%3 more before)")
                                                   .arg(live_detail::MaxConfiguredVessels)
                                                   .arg(cutForLog(strGone, 64))
                                                   .arg(nHeldBack));
    }
    // The new vessel is appended as the most recently configured.
    lstVessels << strVessel;
}
