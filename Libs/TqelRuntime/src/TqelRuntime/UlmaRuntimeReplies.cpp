// Replies and events of the sounder runtime ("$TVQEL" sentences): the sounder lists and the active
// sounder, the start of a sounder with its survey projection, grid paths, and the events passed
// to the main window.
#include "TqelRuntime/UlmaRuntime.h"

#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/RuntimeText.h"
#include "TqelRuntime/TvqelDatagram.h"
#include "TqelRuntime/UlmaRuntimeLive.h"
#include "platform/paths.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

using namespace runtime_text;

namespace {

const log4cplus::Logger& runtimeLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    return oLogger;
}

// The local UDP port that reply 451 sends its $SETSOUNDER sentence to.
constexpr quint16 SetSounderPort = 4811;
// replyStart looks for this name in the sounder's grid folder.
const char* const s_szProjectionFile = "qel_projv6.txt";

// The grid path of the last reply 461, one for the process (runtime thread).
QString& lastGridPath()
{
    // The function-local static is shared by all runtime instances; reply 461 compares against it
    // and replaces it when the path changes.
    static QString s_strPath;
    return s_strPath;
}

// Text getters of a parsed sentence: a missing field is empty text, a failed number 0.
class Fields {
public:
    // Holds a reference, so the sentence must outlive the getters.
    explicit Fields(CTvqelDatagram& oSentence) : m_oSentence(oSentence) {}

    QString text(int nIndex) const
    {
        std::string strField;
        m_oSentence.getString(nIndex, strField);
        // The explicit size keeps the whole field, embedded NULs included.
        return QString::fromLatin1(strField.c_str(), static_cast<int>(strField.size()));
    }
    std::string raw(int nIndex) const
    {
        std::string strField;
        m_oSentence.getString(nIndex, strField);
        return strField;
    }
    int integer(int nIndex) const
    {
        int nValue = 0;
        m_oSentence.getInt(nIndex, &nValue);
        return nValue;
    }
    double real(int nIndex) const
    {
        float fValue = 0;
        m_oSentence.getFloat(nIndex, &fValue);
        // NaN and infinities become 0.0, the same value a failed read leaves.
        return std::isfinite(fValue) ? static_cast<double>(fValue) : 0.0;
    }

private:
    CTvqelDatagram& m_oSentence;
};

QString general(double dValue)
{
    // Six significant digits: 12.3456789 gives "12.3457", and 1234567 gives "1.23457e+06".
    return QString::number(dValue, 'g', 6);
}

// "vessel:name", or a lone name with an empty vessel part.
struct SounderField {
    QString vessel;
    QString name;
};

SounderField splitSounder(const QString& strField)
{
    // "V1:EM" splits into vessel "V1" and name "EM". Parts after a second colon are dropped, and
    // an empty field gives an empty vessel and name.
    const QStringList lstParts = strField.split(QLatin1Char(':'));
    if (lstParts.size() == 1)
        return {QString(), lstParts.at(0)};
    return {lstParts.at(0), lstParts.at(1)};
}

} // namespace

// Each sentence takes two paths in turn: field 1 is matched as an event and relayed to the map
// view, then field 2 is tried as a reply number. Event branches do not return, so one sentence can
// be both relayed as an event and answered as a reply. The parser's getInt and getFloat report
// failure with a nonzero result, which is why success is tested as a false return below.
void CUlmaRuntime::processUlmaExecDatagrams(QByteArray& baDatagram, const QString& strSender)
{
    if (!takesControlFrom(strSender, baDatagram))
        return;
    try {
        // Setting ULMAXECDBG to any non-empty value traces every datagram that passed the control
        // check, with a millisecond timestamp.
        if (!qEnvironmentVariableIsEmpty("ULMAXECDBG"))
            qDebug().noquote() << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + " FromUlmaexec " + QString::fromLatin1(baDatagram);
        if (!baDatagram.startsWith("$TVQEL,"))
            return;
        CTvqelDatagram oSentence(baDatagram.constData(), false);
        if (!oSentence.isValid())
            return;
        const Fields oFields(oSentence);
        const QString strEvent = oFields.text(1);
        // An empty field 1 stops both paths, so no reply is handled either.
        if (strEvent.isEmpty())
            return;

        // A non-numeric event field reads as 0 and matches no branch, but the reply check below
        // still runs.
        const int nEvent = oFields.integer(1);
        if (nEvent == 1) {
            const QString strVersion = oFields.text(2);
            peerDebug("TvCtrl ver: " + cutForLog(strVersion));
            emit relayToMapView(1000, strVersion);
        } else if (nEvent == 19 || nEvent == 33) {
            emit relayToMapView(nEvent, QString());
        } else if (nEvent == 31) {
            float fDepth = 0;
            // The depth comes from field 11 and is relayed only if it was read and is finite.
            if (!oSentence.getFloat(11, &fDepth) && std::isfinite(fDepth))
                emit relayToMapView(31, general(static_cast<double>(fDepth)));
        } else if (nEvent == 401) {
            processCoverageAngles(baDatagram);
        } else if (nEvent == 470) {
            processTVQEL470(baDatagram);
        } else if (nEvent == 615 || nEvent == 616 || nEvent == 817) {
            emit relayToMapView(nEvent, QString::fromLatin1(baDatagram));
        } else if (nEvent == 823) {
            // Field 2 to the end of the sentence.
            const int nFirst = baDatagram.indexOf(',');
            const int nSecond = nFirst < 0 ? -1 : baDatagram.indexOf(',', nFirst + 1);
            const QByteArray baRest = nSecond < 0 ? QByteArray() : baDatagram.mid(nSecond + 1);
            emit relayToMapView(823, QString::fromLatin1(baRest).trimmed());
        }

        int nReply = 0;
        // Reply numbers are accepted only from 450 to 493; an unreadable field 2 ends processing.
        if (oSentence.getInt(2, &nReply) || nReply < 450 || nReply > 493)
            return;
        const QString strText = replyText(nReply, oSentence);
        // An empty reply text means the sentence was filtered out, so nothing is relayed.
        if (!strText.isEmpty())
            emit relayToMapView(nReply, strText);
    } catch (const std::exception& oError) {
        // A peer's sentences cause these: one line, a bounded number a second.
        const QString strText = runtime_text::peerExceptionLine("processUlmaExecDatagrams", oError);
        // An empty line means the exception is not reported, and nothing is logged.
        if (!strText.isEmpty()) {
            LOG4CPLUS_FATAL(runtimeLogger(), strText.toLocal8Bit().constData());
            qDebug().noquote() << strText;
        }
    } catch (...) {
        if (!peerLineAllowed(LineScope::road(), LineScope::sender()))
            return;
        LOG4CPLUS_FATAL(runtimeLogger(), "Exeption in CUlmaRuntime::processUlmaExecDatagrams");
        qDebug().noquote() << QStringLiteral("Exeption in CUlmaRuntime::processCtrlDatagrams");
    }
}

// Builds the ';'-joined text that is relayed for one reply, and applies the side effects of some
// replies. Most sounder replies are kept only for the active sounder of this station's vessel; an
// empty result means nothing is relayed.
QString CUlmaRuntime::replyText(int nReply, CTvqelDatagram& oSentence)
{
    const Fields oFields(oSentence);
    const QString strVessel = getVesselId();
    const QLatin1Char cSep(';');
    // A lone name has an empty vessel part, so it passes only when this station's vessel id is
    // empty too.
    auto passes = [&](const SounderField& oSounder) {
        return oSounder.name == activeSounder() && oSounder.vessel == strVessel;
    };

    switch (nReply) {
    case 450:
        return replySounderLists(oFields.text(4), oFields.text(5));
    case 451: {
        const QString strField3 = oFields.text(3);
        // The field "Unknown" gives no text and skips the coverage request and the $SETSOUNDER
        // datagram.
        if (strField3 == QLatin1String("Unknown"))
            return QString();
        const SounderField oSounder = splitSounder(strField3);
        if (oSounder.vessel == strVessel)
            requestCoverage(oSounder.name);
        int nIndex = 0;
        // The index is looked up under this station's vessel id, not the sentence's vessel part;
        // an empty map leaves it 0.
        if (m_mapSounders.isEmpty())
            peerDebug(QStringLiteral("ES Map is empty"));
        else
            nIndex = m_mapSounders.value(strVessel + QLatin1Char(':') + oSounder.name).index;
        // For example "EM;3;f4;f5;f6", with the name, the index and fields 4 to 6.
        const QString strText = QStringList{oSounder.name, QString::number(nIndex), oFields.text(4), oFields.text(5), oFields.text(6)}.join(cSep);
        QUdpSocket oSocket;
        // Every accepted 451 sends "$SETSOUNDER,<name>" to the local port, whichever vessel it
        // names; a temporary socket is used and the write result is not checked.
        oSocket.writeDatagram((QStringLiteral("$SETSOUNDER,") + oSounder.name).toLatin1(), QHostAddress(QHostAddress::LocalHost), SetSounderPort);
        return strText;
    }
    case 452:
        return replyStart(oSentence);
    case 453: {
        const SounderField oSounder = splitSounder(oFields.text(3));
        const QString strStatus = oFields.text(4);
        const QString strField5 = oFields.text(5);
        {
            // The active sounder is read and written under m_oMutex; the first 453 seen with none
            // set adopts its sounder, so the filter below can then match it.
            QMutexLocker oLock(&m_oMutex);
            if (m_strActiveSounder.isEmpty())
                m_strActiveSounder = oSounder.name;
        }
        if (!passes(oSounder))
            return QString();
        if (toInt(oFields.raw(4)) == 2)
            return QStringLiteral("FAIL;") + QStringList{oSounder.name, strField5, strField5}.join(cSep);
        return QStringList{oSounder.name, strStatus, strField5}.join(cSep);
    }
    case 454:
    case 469: {
        const SounderField oSounder = splitSounder(oFields.text(3));
        const int nStatus = toInt(oFields.raw(4));
        if (!passes(oSounder))
            return QString();
        if (nStatus >= 1 && nStatus <= 3)
            return QStringList{oSounder.name, oFields.text(6), oFields.text(4)}.join(cSep);
        return QStringList{oSounder.name, oFields.text(4), oFields.text(5)}.join(cSep);
    }
    case 456:
    case 457:
    case 458:
    case 459:
    case 460: {
        const SounderField oSounder = splitSounder(oFields.text(3));
        if (!passes(oSounder))
            return QString();
        return QStringList{oSounder.name, oFields.text(4), oFields.text(5)}.join(cSep);
    }
    case 461: {
        const QString strField3 = oFields.text(3);
        const SounderField oSounder = splitSounder(strField3);
        if (!passes(oSounder))
            return QString();
        const QString strText = QStringList{strField3, oFields.text(4), oFields.text(6)}.join(cSep);
        const QString strPath = oFields.text(5);
        // The grid path is recorded only when it differs from the last one seen, so repeated 461
        // replies do not record it again. Only replies that pass the sounder filter update it.
        if (strPath != lastGridPath()) {
            // The drive first, then the folder is checked where it is recorded.
            setVesselGridPath(oSounder.vessel, m_nMode == 1 ? withDrive(strPath.trimmed(), gridPathToken()) : strPath);
            lastGridPath() = strPath;
        }
        return strText;
    }
    case 470:
        // Only the exact text "4" in field 3 turns the display setting on.
        emit configureWCDisp(oFields.text(3) == QLatin1String("4"));
        return QString();
    case 471: {
        // An empty field or one without a leading digit gives 0; a value beyond 32 bits throws.
        const int nValue = toInt("0" + oFields.raw(3));
        emit configureSonarDisp(static_cast<uint>(nValue));
        return QString();
    }
    case 474:
    case 475:
    case 477:
    case 483:
        return oFields.text(3);
    case 476:
    case 478:
        // For 476 both fields are read as integers, so fields "5" and "x" give "5;0"; for 478
        // field 4 stays text.
        return QString::number(oFields.integer(3)) + cSep + (nReply == 476 ? QString::number(oFields.integer(4)) : oFields.text(4));
    case 479:
        // Fields 3 and 4 are not part of this reply's text.
        return QStringList{oFields.text(5), oFields.text(6), oFields.text(7), oFields.text(8), oFields.text(9)}.join(cSep);
    case 486:
        emit relayToMapView(486, QString());
        return QString();
    case 492:
        // Non-finite values read as 0, and each number keeps six significant digits.
        return QStringList{activeSounder(), general(oFields.real(3)), general(oFields.real(4))}.join(cSep);
    case 493:
        return QStringList{activeSounder(), oFields.text(3), QString::number(oFields.integer(4))}.join(cSep);
    default:
        return QString();
    }
}

// Keeps two name lists per vessel, created empty on first use. The last started sounder is dropped
// from list A before merging. List B is merged from field 5 and registered through addSounders,
// then list A is merged from field 4. The result is "B;A", and the raw field 4 stands in when list
// A ends up empty.
QString CUlmaRuntime::replySounderLists(const QString& strField4, const QString& strField5)
{
    const QString strVessel = getVesselId();
    QStringList& lstA = m_mapSoundersA[strVessel];
    QStringList& lstB = m_mapSoundersB[strVessel];
    lstA.removeAll(m_poLive->strLastStarted);

    mergeSounderList(lstB, strField5.split(QLatin1Char(':')), true, live_detail::MaxSounderNames);
    const QString strJoinedB = lstB.join(QLatin1Char(':'));
    addSounders(strJoinedB, strVessel);
    mergeSounderList(lstA, strField4.split(QLatin1Char(':')), false, live_detail::MaxSounderNames);
    return strJoinedB + QLatin1Char(';') + (lstA.isEmpty() ? strField4 : lstA.join(QLatin1Char(':')));
}

// A nonzero status returns "name;status;field5" and changes no state. A zero status handles the
// start in full: it removes the name from list A, checks the survey projection, requests coverage,
// marks the record as started and clears the last started name. It then returns "name;status".
QString CUlmaRuntime::replyStart(CTvqelDatagram& oSentence)
{
    const Fields oFields(oSentence);
    peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("CUlmaRuntime::start message received"));
    const SounderField oSounder = splitSounder(oFields.text(3));
    const QString strStatus = oFields.text(4);
    if (toInt(oFields.raw(4)) != 0) {
        peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("CUlmaRuntime::start message done"));
        return QStringList{oSounder.name, strStatus, oFields.text(5)}.join(QLatin1Char(';'));
    }
    const QString strVessel = getVesselId();
    m_mapSoundersA[strVessel].removeAll(oSounder.name);
    const QString strFolder = getVesselGridPath(oSounder.vessel);
    const QString strProjFile = strFolder + QLatin1Char('/') + QLatin1String(s_szProjectionFile);
    // The file is copied into the data folder: only from below this station's grid folders (a
    // remote station records the main station's folder as named).
    const bool bLocal = !localPeerPath(strFolder, gridRoots()).isEmpty();
    // An empty folder is refused silently; only a named outside folder is reported.
    if (!bLocal && !strFolder.isEmpty())
        refused("No survey projection taken from outside the grid folders: " + cutForLog(strFolder));
    if (bLocal && isNewSurveyProjection(strProjFile)) {
        peerLog(log4cplus::DEBUG_LOG_LEVEL, QStringLiteral("CUlmaRuntime::Checking projection"));
        // The survey manager and the message box are the GUI thread's; the file reaches the
        // link's own projection afterwards, back on this thread.
        const QPointer<CUlmaRuntime> poSelf(this);
        m_poGuiSink->applySurveyProjection(strProjFile, strFolder, [poSelf](const QString& strFile) {
            if (poSelf)
                QMetaObject::invokeMethod(poSelf.data(), "setProjFile", Qt::QueuedConnection, Q_ARG(std::string, strFile.toStdString()));
        });
    }
    if (oSounder.vessel == strVessel)
        requestCoverage(oSounder.name);
    const QString strText = oSounder.name + QLatin1Char(';') + strStatus;
    // The key uses this station's vessel id; the started flag is set only when a record exists.
    auto itRecord = m_mapSounders.find(strVessel + QLatin1Char(':') + oSounder.name);
    if (itRecord != m_mapSounders.end())
        itRecord->started = 1;
    // Cleared so that the next 450 reply no longer removes this name from list A.
    m_poLive->strLastStarted.clear();
    peerLog(log4cplus::INFO_LOG_LEVEL, QStringLiteral("CUlmaRuntime::start message done"));
    return strText;
}

// Returns true only when the path or the file's compared text differs from the last call that
// returned true. An unreadable file returns false, so no projection is applied.
bool CUlmaRuntime::isNewSurveyProjection(const QString& strProjFile)
{
    // Starts name their survey's file again and again; each job costs the GUI thread PROJ set-up,
    // a file copy and the map's re-projection. The file's text (a projection file is a few lines)
    // tells a changed projection from the same one again.
    constexpr qint64 kMaxCompared = 64 * 1024;
    QFile oFile(platform::toNativePath(strProjFile));
    if (!oFile.open(QIODevice::ReadOnly))
        return false;
    // The key is the first 64 KiB plus the size in decimal. A change past the first 64 KiB that
    // keeps the same size therefore counts as the same projection.
    const QByteArray baText = oFile.read(kMaxCompared) + QByteArray::number(oFile.size());
    live_detail::ControlState& oState = m_poLive->control;
    if (strProjFile == oState.strSurveyProjection && baText == oState.baSurveyProjectionText)
        return false;
    // The state is stored only here, so asking again with an unchanged file returns false.
    oState.strSurveyProjection = strProjFile;
    oState.baSurveyProjectionText = baText;
    return true;
}
