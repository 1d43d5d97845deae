/*
 * Checks and reshapes the text and paths that peers send, and tags this thread's log lines with
 * the road and sender being handled. talkerHas, plainAddress, toInt and toFloat check single
 * datagram fields. The path helpers work in a chain: peerPath turns backslashes into slashes and
 * refuses "..", withDrive swaps the drive letter, and isBelowRoot checks that the result lies
 * strictly under a root such as those from gridRoots or planRoots. LineScope saves the
 * thread-local values when it is built and restores them when it is destroyed, so scopes nest.
 * peerLog, peerDebug and peerExceptionLine read those values through peerLineAllowed before they
 * write anything.
 */
#include "TqelRuntime/RuntimeText.h"

#include "QtAppFramework/PeerLineGate.h"

#include "Common/CorvPaths.h"
#include "Common/GetToken.h"
#include "SurveyUtils/SurveyData.h"

#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <log4cplus/logger.h>

namespace runtime_text {

bool talkerHas(const QByteArray& baDatagram, const char* szWord, int nFrom)
{
    if (baDatagram.isEmpty() || baDatagram.at(0) != '$')
        return false;
    // The talker ends at the first comma, NUL, CR, LF or '*', or at the end of the datagram; for
    // "$GPGGA,..." nEnd is 6, so only "$GPGGA" is searched.
    int nEnd = 0;
    while (nEnd < baDatagram.size()) {
        const char c = baDatagram.at(nEnd);
        if (c == ',' || c == '\0' || c == '\r' || c == '\n' || c == '*')
            break;
        ++nEnd;
    }
    // indexOf starts at nFrom and gives -1 when there is no match, so for any nFrom of zero or
    // more a missing word gives false.
    return baDatagram.left(nEnd).indexOf(szWord, nFrom) >= nFrom;
}

QString plainAddress(const QString& strAddress)
{
    const QString strTrimmed = strAddress.trimmed();
    // QHostAddress only accepts an IPv4 or IPv6 literal, so a host name also gives an empty
    // result.
    if (QHostAddress(strTrimmed).isNull())
        return QString();
    return strTrimmed.startsWith(QLatin1String("::ffff:")) ? strTrimmed.mid(7) : strTrimmed;
}

void mergeSounderList(QStringList& lstList, const QStringList& lstNames, bool bKeepEmpty, int nMaxNames)
{
    // Sets, not list searches: a list of thousands of names costs thousands of steps, not millions.
    const QStringList lstGiven = lstNames.mid(0, nMaxNames);
    const QSet<QString> setGiven(lstGiven.cbegin(), lstGiven.cend());
    QSet<QString> setKept;
    QStringList lstMerged;
    // The first pass keeps each existing entry that is still given; for example, list {"b","x"}
    // with names {"a","b",""} keeps only "b".
    for (const QString& strName : qAsConst(lstList)) {
        if (setGiven.contains(strName)) {
            lstMerged << strName;
            setKept.insert(strName);
        }
    }
    // The second pass adds given names not yet kept. setKept stops a name that is given twice from
    // appearing twice. Empty names enter here only with bKeepEmpty. In the example this adds "a",
    // and the sort gives {"a","b"}.
    for (const QString& strName : lstGiven) {
        if ((bKeepEmpty || !strName.isEmpty()) && !setKept.contains(strName)) {
            lstMerged << strName;
            setKept.insert(strName);
        }
    }
    std::sort(lstMerged.begin(), lstMerged.end());
    lstList = lstMerged;
}

int toInt(const std::string& strText)
{
    const char* szStart = strText.c_str();
    char* szEnd = nullptr;
    // errno is cleared first because strtol sets it only on a range error; a stale ERANGE from an
    // earlier call would otherwise throw a false out_of_range.
    errno = 0;
    const long nValue = std::strtol(szStart, &szEnd, 10);
    // When no digits are read, szEnd stays at szStart, as for "" or "abc". Text after the number
    // is accepted, so "12abc" gives 12.
    if (szEnd == szStart)
        throw std::invalid_argument("invalid stoi argument");
    // long can be wider than int, so the explicit bounds also catch a value such as "3000000000"
    // that fits in long but not in int.
    if (errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(nValue);
}

float toFloat(const std::string& strText)
{
    const char* szStart = strText.c_str();
    char* szEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(szStart, &szEnd);
    if (szEnd == szStart)
        throw std::invalid_argument("invalid stof argument");
    // isfinite also refuses text that strtof reads as infinity or NaN, such as "inf", which would
    // otherwise pass.
    if (errno == ERANGE || !std::isfinite(fValue))
        throw std::out_of_range("stof argument out of range");
    return fValue;
}

QString peerPath(const QString& strPath)
{
    QString strClean = strPath.trimmed();
    // Slashes are unified before the split, so "a\..\b" is also caught as a ".." component. Only a
    // whole ".." part is refused: "a..b" passes.
    strClean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (strClean.isEmpty())
        return QString();
    for (const QString& strPart : strClean.split(QLatin1Char('/')))
        if (strPart == QLatin1String(".."))
            return QString();
    return strClean;
}

bool isBelowRoot(const QString& strPath, const QStringList& lstRoots)
{
    const QString strClean = peerPath(strPath);
    if (strClean.isEmpty())
        return false;
    // cleanPath folds "." parts and repeated slashes, and lower-casing matches the
    // case-insensitive comparison of Windows names. peerPath has already refused "..".
    const QString strLower = QDir::cleanPath(strClean).toLower();
    for (const QString& strRoot : lstRoots) {
        QString strBase = QDir::cleanPath(QString(strRoot).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
        if (strBase.isEmpty())
            continue;
        // The trailing slash stops "c:/data" from matching "c:/database/x". The size check then
        // requires something after the root, so the root itself does not count as below it.
        if (!strBase.endsWith(QLatin1Char('/')))
            strBase += QLatin1Char('/');
        if (strLower.startsWith(strBase) && strLower.size() > strBase.size())
            return true;
    }
    return false;
}

QString withDrive(const QString& strPath, const QString& strDrive)
{
    // Only a one-character drive and a path whose second character is ':' qualify:
    // withDrive("C:/a", "D") gives "D:/a", while withDrive("/a", "D") returns "/a" unchanged.
    if (strDrive.size() != 1 || strPath.size() < 2 || strPath.at(1) != QLatin1Char(':'))
        return strPath;
    return strDrive + strPath.mid(1);
}

QString localPeerPath(const QString& strPath, const QStringList& lstRoots, const QString& strDrive)
{
    // The drive is swapped before the root check, so a path from the main station is accepted
    // when, on this station's drive, it lands under one of the roots.
    const QString strLocal = withDrive(peerPath(strPath), strDrive);
    return isBelowRoot(strLocal, lstRoots) ? strLocal : QString();
}

QString gridPathToken()
{
    // Datagrams of a peer ask for it again and again; each read of the token store is a file read
    // under a lock, with its trace lines. The value is read again when the token cache changed.
    static std::mutex s_oMutex;
    static bool s_bRead = false;
    static QString s_strStamp;
    static QString s_strValue;
    // The static state is shared by all threads, so the lock covers both the stamp comparison and
    // the refresh.
    const std::lock_guard<std::mutex> oLock(s_oMutex);
    const QString strStamp = g_getToken.cacheStamp();
    // s_bRead forces the first read whatever the stamp is; after that, only a changed stamp
    // triggers another read.
    if (!s_bRead || strStamp != s_strStamp) {
        s_strValue = QString::fromLocal8Bit(g_getToken.getTokValueStr("CORV_GRID_PATH").c_str());
        s_strStamp = strStamp;
        s_bRead = true;
    }
    return s_strValue;
}

const char* const kReceivedGridRoot = "C:/qeldata/Grids/";

QStringList gridRoots()
{
    CSurveyData oData;
    const QStringList lstRoots{QString::fromStdString(oData.getGridDataRoot()), QLatin1String(kReceivedGridRoot)};
    const QString strDrive = gridPathToken();
    // The result always has four entries: both roots as they are, then each again with its drive
    // replaced. Without a one-character token the copies equal the originals.
    QStringList lstAll = lstRoots;
    for (const QString& strRoot : lstRoots)
        lstAll << withDrive(strRoot, strDrive);
    return lstAll;
}

QStringList planRoots()
{
    return gridRoots() << programDataPath() + QStringLiteral("plans");
}

bool isPlainName(const QString& strName)
{
    return !strName.isEmpty() && strName != QLatin1String(".") && strName != QLatin1String("..")
           && !strName.contains(QLatin1Char('/')) && !strName.contains(QLatin1Char('\\'))
           && !strName.contains(QLatin1Char(':'));
}

bool isStorableName(const QString& strName)
{
    constexpr int nMaxLength = 255;
    // Refuses names such as "report.", " report" or a 256-character name; the final check refuses
    // any character below 0x20, such as a tab or newline.
    if (!isPlainName(strName) || strName.size() > nMaxLength || strName.trimmed() != strName
        || strName.endsWith(QLatin1Char('.')))
        return false;
    return std::none_of(strName.begin(), strName.end(), [](QChar c) { return c.unicode() < 0x20; });
}

namespace {

// This state belongs to each thread. A thread starts outside any scope, on the control road, with
// another host as the sender and the followed lane set.
thread_local PeerRoad t_eRoad = PeerRoad::Control;
thread_local PeerSender t_eSender = PeerSender::Other;
thread_local QString t_strAddress;
thread_local bool t_bInScope = false;
thread_local bool t_bFollowedLane = true;

bool lineAllowed()
{
    return peerLineAllowed(t_eRoad, t_eSender);
}

} // namespace

// bFollowedLane is true exactly when the sender is the followed station.
LineScope::LineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress)
    : LineScope(eRoad, eSender, strAddress, eSender == PeerSender::Followed)
{
}

// The member initialisers capture the outer values before the body overwrites the thread-locals,
// which is what lets the destructor restore an enclosing scope.
LineScope::LineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress, bool bFollowedLane)
    : m_ePreviousRoad(t_eRoad)
    , m_ePreviousSender(t_eSender)
    , m_strPreviousAddress(t_strAddress)
    , m_bPreviousActive(t_bInScope)
    , m_bPreviousFollowedLane(t_bFollowedLane)
    , m_oLines(eRoad, eSender, strAddress)
{
    t_eRoad = eRoad;
    t_eSender = eSender;
    t_strAddress = strAddress;
    t_bInScope = true;
    t_bFollowedLane = bFollowedLane;
}

// The destructor restores the outer values instead of clearing them, so nested scopes on one
// thread unwind correctly in reverse order.
LineScope::~LineScope()
{
    t_eRoad = m_ePreviousRoad;
    t_eSender = m_ePreviousSender;
    t_strAddress = m_strPreviousAddress;
    t_bInScope = m_bPreviousActive;
    t_bFollowedLane = m_bPreviousFollowedLane;
}

PeerRoad LineScope::road()
{
    return t_eRoad;
}

PeerSender LineScope::sender()
{
    return t_eSender;
}

PeerSender LineScope::causedBy()
{
    return t_bInScope ? t_eSender : PeerSender::Followed;
}

QString LineScope::address()
{
    return t_strAddress;
}

bool LineScope::followedLane()
{
    return !t_bInScope || t_bFollowedLane;
}

void peerLog(log4cplus::LogLevel nLevel, const QString& strText)
{
    static const log4cplus::Logger s_oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CUlmaRuntime"));
    // The level check comes first, so a disabled level never reaches the gate; forcedLog then
    // writes without checking the level a second time.
    if (!s_oLogger.isEnabledFor(nLevel) || !lineAllowed())
        return;
    s_oLogger.forcedLog(nLevel, strText.toLocal8Bit().toStdString());
}

void peerDebug(const QString& strText)
{
    if (lineAllowed())
        qDebug().noquote() << strText;
}

QString peerExceptionLine(const char* szWhere, const std::exception& oError)
{
    // An empty result means the gate refused the line, so callers should treat it as nothing to
    // log.
    if (!lineAllowed())
        return QString();
    return QStringLiteral("Exeption in CUlmaRuntime::%1 ").arg(QLatin1String(szWhere)) + cutForLog(QString::fromLocal8Bit(oError.what()));
}

} // namespace runtime_text
