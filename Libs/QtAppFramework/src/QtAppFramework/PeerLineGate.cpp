#include "QtAppFramework/PeerLineGate.h"

#include "QtAppFramework/LogConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

using GateClock = std::chrono::steady_clock;

namespace {

// The sender of the command this thread carries out: -1 none, else a PeerSender.
thread_local int t_nWorkSender = -1;
// The road (-1: none), sender and host whose lines this thread writes now, for their repeats.
thread_local int t_nLineRoad = -1;
thread_local int t_nLineSender = 0;
thread_local QString t_strLineAddress;

// "1 line", "N lines".
QString lineCount(quint64 nLines)
{
    return nLines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(nLines);
}

// The hosts of held-back lines, for a count to name: distinct, at most kNamedHosts.
struct HeldHosts {
    QStringList lstNamed; // in the order they came
    QSet<QString> setNamed;
    quint64 nFurther = 0; // lines held back from hosts beyond them

    void add(const QString& strAddress)
    {
        if (strAddress.isEmpty() || setNamed.contains(strAddress))
            return;
        if (lstNamed.size() < CPeerLineGate::kNamedHosts) {
            lstNamed << strAddress;
            setNamed.insert(strAddress);
        } else {
            ++nFurther;
        }
    }
    // strCount followed by " (from a, b and N lines of further hosts)", and as many lines more
    // ("strMore (from c, d)") as the hosts take: the log cuts a longer line.
    QStringList lines(const QString& strCount, const QString& strMore) const
    {
        if (lstNamed.isEmpty())
            return {strCount};
        constexpr int kLineChars = static_cast<int>(MaxLogMessageChars) - 200;
        QStringList lstLines;
        QString strLine = strCount + QStringLiteral(" (from ");
        bool bFirst = true;
        for (const QString& strHost : lstNamed) {
            if (!bFirst && strLine.size() + strHost.size() + 2 > kLineChars) {
                lstLines << strLine + QLatin1Char(')');
                strLine = strMore + QStringLiteral(" (from ");
                bFirst = true;
            }
            if (!bFirst)
                strLine += QStringLiteral(", ");
            strLine += strHost;
            bFirst = false;
        }
        if (nFurther > 0)
            strLine += QStringLiteral(" and %1 of further hosts").arg(lineCount(nFurther));
        lstLines << strLine + QLatin1Char(')');
        return lstLines;
    }
    void clear()
    {
        lstNamed.clear();
        setNamed.clear();
        nFurther = 0;
    }
};

} // namespace

QString peerRoadText(PeerRoad eRoad, PeerSender eSender)
{
    static const char* const s_aszRoads[kPeerRoads] = {"control datagrams", "positions", "depths", "files of the station link",
                                                       "runtime events", "refusals", "dynamic objects", "the station page",
                                                       "routine runtime events", "the work of commands"};
    const int nRoad = static_cast<int>(eRoad);
    const QString strRoad = QLatin1String(nRoad >= 0 && nRoad < kPeerRoads ? s_aszRoads[nRoad] : "other input");
    if (eRoad == PeerRoad::Page)
        return strRoad;
    return strRoad + (eSender == PeerSender::Followed ? QStringLiteral(" from the main station") : QStringLiteral(" from other hosts"));
}

struct CPeerLineGate::State {
    // A text held back, with when it came first and last.
    struct HeldText {
        QString strText; // cut
        quint64 nTimes = 0;
        GateClock::time_point tFirst{};
        GateClock::time_point tLast{};
    };
    struct Bucket {
        GateClock::time_point tStart{};
        GateClock::time_point tLastEnd{};
        GateClock::time_point tLastHeld{};
        bool bOpen = false; // an interval has begun and not yet ended
        int nInInterval = 0;
        bool bHeldInInterval = false;
        quint64 nHeldBack = 0;     // not yet said in a count
        HeldHosts oHeldHosts;      // of those, from other hosts
        // Of those that came with their text, the last of each kind (class), in the order they
        // came last: at most kNamedLines kinds, the lines of kinds beyond counted.
        QVector<std::pair<QString, HeldText>> lstLastOfKinds;
        quint64 nOtherKinds = 0;
        int nFloodedIntervals = 0; // intervals in a row that held lines back
        bool bSustained = false;
        CPeerLineGate::Totals oTotals;
    };
    // Lines of a road and sender alike but for their numbers.
    struct LineClass {
        int nRoad = 0;
        int nSender = 0;
        double dRoom = CPeerLineGate::kRepeatBurst; // lines it may write now
        GateClock::time_point tRoom{};              // when dRoom was last brought up to date
        GateClock::time_point tLastSeen{};
        // Held back and not yet said in a count: the first kNamedLines - 1 texts by name, and the
        // text held last when it is none of them (nTimes 0: none).
        quint64 nHeldBack = 0;
        GateClock::time_point tFirstHeld{};
        GateClock::time_point tLastHeld{};
        QVector<HeldText> lstHeld;
        HeldText oLastHeld;
        HeldHosts oHeldHosts;
    };
    State(int nLinesIn, int nIntervalMs, Writer fnWriteIn, Clock fnNowIn)
        : nLines(nLinesIn), oInterval(nIntervalMs), fnWrite(std::move(fnWriteIn)), fnNow(std::move(fnNowIn))
    {
        if (!fnNow)
            fnNow = [] { return GateClock::now(); };
    }

    std::chrono::milliseconds intervalOf(const Bucket& oBucket) const
    {
        return oBucket.bSustained ? oInterval * CPeerLineGate::kSustainedStretch : oInterval;
    }
    int linesOf(const Bucket& oBucket) const { return oBucket.bSustained ? std::max(1, nLines / 10) : nLines; }
    std::chrono::milliseconds classInterval() const { return oInterval * CPeerLineGate::kSustainedStretch; }
    // A class gains room for a line in this time.
    std::chrono::duration<double, std::milli> classRefill() const
    {
        return std::chrono::duration<double, std::milli>(classInterval()) / CPeerLineGate::kRepeatLines;
    }

    const int nLines;
    const std::chrono::milliseconds oInterval;
    const Writer fnWrite;
    Clock fnNow;
    std::mutex oMutex;
    Bucket aBuckets[kPeerRoads][2];
    QHash<QString, LineClass> hashClasses;
    int nClassesHolding = 0; // classes with lines held back
    GateClock::time_point tNextClassEnd{}; // the first end of their intervals
    quint64 nRepeatsHeldBack = 0;
    bool bTimerPending = false;
    GateClock::time_point tTimerDue{};
};

namespace {

using GateState = CPeerLineGate::State;

// The wall-clock time of a moment of the gate's clock, as the log writes times: dtNow is the wall
// clock at the gate's tNow.
QString wallTime(GateClock::time_point tAt, GateClock::time_point tNow, const QDateTime& dtNow)
{
    const qint64 nAgoMs = std::chrono::duration_cast<std::chrono::milliseconds>(tNow - tAt).count();
    return dtNow.addMSecs(-nAgoMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The hosts' lines that follow a count: "... the same N lines about <road> held back".
QString sameLines(quint64 nHeldBack, int nRoad, int nSender)
{
    return QStringLiteral("... the same %1 about %2 held back")
        .arg(lineCount(nHeldBack), peerRoadText(static_cast<PeerRoad>(nRoad), static_cast<PeerSender>(nSender)));
}

// A held text as a count names it: cut, so that a count stays one line.
QString heldText(const QString& strLine)
{
    return strLine.size() > 100 ? strLine.left(100) + QStringLiteral("...") : strLine;
}

// The count of a road's held-back lines, naming the last of each kind that came with its text;
// takes them.
QStringList takeRoadCount(GateState::Bucket& oBucket, int nRoad, int nSender, GateClock::time_point tNow)
{
    const quint64 nHeldBack = std::exchange(oBucket.nHeldBack, 0);
    QString strCount = QStringLiteral("... %1 about %2 held back")
                           .arg(lineCount(nHeldBack), peerRoadText(static_cast<PeerRoad>(nRoad), static_cast<PeerSender>(nSender)));
    if (!oBucket.lstLastOfKinds.isEmpty()) {
        const QDateTime dtNow = QDateTime::currentDateTime();
        QStringList lstNamed;
        for (const auto& [strKind, oHeld] : qAsConst(oBucket.lstLastOfKinds))
            lstNamed << QStringLiteral("\"%1\" at %2").arg(oHeld.strText, wallTime(oHeld.tLast, tNow, dtNow));
        strCount += QStringLiteral(", the last of each kind: ") + lstNamed.join(QStringLiteral(", "));
        if (oBucket.nOtherKinds > 0)
            strCount += QStringLiteral("; %1 of other kinds before them").arg(lineCount(oBucket.nOtherKinds));
    }
    const QStringList lstLines = oBucket.oHeldHosts.lines(strCount, sameLines(nHeldBack, nRoad, nSender));
    oBucket.oHeldHosts.clear();
    oBucket.lstLastOfKinds.clear();
    oBucket.nOtherKinds = 0;
    return lstLines;
}

// The text a class holds back: the first texts by name; another is the text held last, the one held
// last before it going among the others.
void holdText(GateState::LineClass& oClass, const QString& strText, GateClock::time_point tNow)
{
    const auto itHeld = std::find_if(oClass.lstHeld.begin(), oClass.lstHeld.end(),
                                     [&strText](const GateState::HeldText& oHeld) { return oHeld.strText == strText; });
    GateState::HeldText* poHeld = itHeld != oClass.lstHeld.end() ? &*itHeld : nullptr;
    if (!poHeld && oClass.lstHeld.size() < CPeerLineGate::kNamedLines - 1) {
        oClass.lstHeld.append({strText, 0, tNow, tNow});
        poHeld = &oClass.lstHeld.last();
    }
    if (!poHeld) {
        if (oClass.oLastHeld.nTimes == 0 || oClass.oLastHeld.strText != strText)
            oClass.oLastHeld = {strText, 0, tNow, tNow};
        poHeld = &oClass.oLastHeld;
    }
    ++poHeld->nTimes;
    poHeld->tLast = tNow;
}

// The count of a class's held-back lines, naming each text it keeps with its times in the order
// they came last, the others counted before the text held last, and takes them.
QStringList takeRepeatCount(GateState::LineClass& oClass, GateClock::time_point tNow)
{
    std::vector<const GateState::HeldText*> lstHeld;
    quint64 nNamed = 0;
    for (const GateState::HeldText& oHeld : qAsConst(oClass.lstHeld))
        lstHeld.push_back(&oHeld);
    if (oClass.oLastHeld.nTimes > 0)
        lstHeld.push_back(&oClass.oLastHeld);
    std::stable_sort(lstHeld.begin(), lstHeld.end(), [](const GateState::HeldText* poA, const GateState::HeldText* poB) { return poA->tLast < poB->tLast; });
    for (const GateState::HeldText* poHeld : lstHeld)
        nNamed += poHeld->nTimes;
    // Every other text came before the text held last, which took the place of each of them.
    const quint64 nOthers = oClass.nHeldBack > nNamed ? oClass.nHeldBack - nNamed : 0;
    QStringList lstNamed;
    const QDateTime dtNow = QDateTime::currentDateTime();
    for (const GateState::HeldText* poHeld : lstHeld) {
        if (nOthers > 0 && poHeld == &oClass.oLastHeld)
            lstNamed << QStringLiteral("%1 more %2 of other texts").arg(nOthers).arg(QLatin1String(nOthers == 1 ? "line" : "lines"));
        QString strNamed = QLatin1Char('"') + poHeld->strText + QLatin1Char('"');
        if (poHeld->nTimes == 1)
            strNamed += QStringLiteral(" at ") + wallTime(poHeld->tFirst, tNow, dtNow);
        else
            strNamed += QStringLiteral(" %1 times from %2 to %3")
                            .arg(poHeld->nTimes)
                            .arg(wallTime(poHeld->tFirst, tNow, dtNow), wallTime(poHeld->tLast, tNow, dtNow));
        lstNamed << strNamed;
    }
    const QStringList lstLines = oClass.oHeldHosts.lines(
        QStringLiteral("... %1 alike about %2 held back: %3")
            .arg(lineCount(oClass.nHeldBack),
                 peerRoadText(static_cast<PeerRoad>(oClass.nRoad), static_cast<PeerSender>(oClass.nSender)), lstNamed.join(QStringLiteral(", "))),
        sameLines(oClass.nHeldBack, oClass.nRoad, oClass.nSender));
    oClass.nHeldBack = 0;
    oClass.lstHeld.clear();
    oClass.oLastHeld = GateState::HeldText();
    oClass.oHeldHosts.clear();
    return lstLines;
}

// The counts of these classes, in the order their lines came last.
QStringList takeRepeatCounts(std::vector<GateState::LineClass*>& lstClasses, GateClock::time_point tNow)
{
    std::stable_sort(lstClasses.begin(), lstClasses.end(),
                     [](const GateState::LineClass* poA, const GateState::LineClass* poB) { return poA->tLastHeld < poB->tLastHeld; });
    QStringList lstLines;
    for (GateState::LineClass* poClass : lstClasses)
        lstLines << takeRepeatCount(*poClass, tNow);
    return lstLines;
}

// Brings a class's room up to date.
void refillClass(const GateState& oState, GateState::LineClass& oClass, GateClock::time_point tNow)
{
    if (tNow > oClass.tRoom)
        oClass.dRoom = std::min<double>(CPeerLineGate::kRepeatBurst, oClass.dRoom + (tNow - oClass.tRoom) / oState.classRefill());
    oClass.tRoom = tNow;
}

// The class of a line: its first characters with every run of digits as one '#'.
QString lineClassKey(int nRoad, int nSender, const QString& strLine)
{
    QString strKey;
    strKey.reserve(CPeerLineGate::kClassChars + 2);
    strKey += QChar(u'a' + nRoad);
    strKey += QChar(u'a' + nSender);
    bool bDigits = false;
    for (const QChar c : strLine) {
        if (strKey.size() >= CPeerLineGate::kClassChars + 2)
            break;
        if (c.isDigit()) {
            if (!bDigits)
                strKey += QLatin1Char('#');
            bDigits = true;
            continue;
        }
        bDigits = false;
        strKey += c;
    }
    return strKey;
}

// A line a road held back with its text: the last of its kind, the kind held back longest ago
// making room.
void holdLastOfKind(GateState::Bucket& oBucket, const QString& strKind, const QString& strText, GateClock::time_point tNow)
{
    auto& lstKinds = oBucket.lstLastOfKinds;
    quint64 nTimes = 1;
    const auto it = std::find_if(lstKinds.begin(), lstKinds.end(), [&strKind](const auto& oKind) { return oKind.first == strKind; });
    if (it != lstKinds.end()) {
        nTimes += it->second.nTimes;
        lstKinds.erase(it);
    } else if (lstKinds.size() >= CPeerLineGate::kNamedLines) {
        oBucket.nOtherKinds += lstKinds.first().second.nTimes;
        lstKinds.removeFirst();
    }
    lstKinds.append({strKind, GateState::HeldText{strText, nTimes, tNow, tNow}});
}

// Under the lock: ends the intervals that are over, taking the counts of those that held lines
// back; the time until the interval of the next bucket that still holds lines back ends (0 when
// none does).
qint64 takeEndedCounts(GateState& oState, GateClock::time_point tNow, QStringList& lstLines)
{
    qint64 nNextMs = 0;
    for (int nRoad = 0; nRoad < kPeerRoads; ++nRoad)
        for (int nSender = 0; nSender < 2; ++nSender) {
            GateState::Bucket& oBucket = oState.aBuckets[nRoad][nSender];
            if (!oBucket.bOpen)
                continue;
            // A flooded road's long interval ends early once an interval passes without a line
            // held back: the flood is over.
            const auto tQuietEnd = std::max(oBucket.tLastHeld, oBucket.tStart) + oState.oInterval;
            const bool bQuiet = oBucket.bSustained && tNow >= tQuietEnd;
            const auto tEnd = bQuiet ? tNow : oBucket.bSustained ? std::min(oBucket.tStart + oState.intervalOf(oBucket), tQuietEnd)
                                                                 : oBucket.tStart + oState.intervalOf(oBucket);
            if (tNow < tEnd) {
                if (oBucket.nHeldBack > 0) {
                    const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
                    nNextMs = nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs);
                }
                continue;
            }
            if (oBucket.nHeldBack > 0)
                lstLines << takeRoadCount(oBucket, nRoad, nSender, tNow);
            // A flood that goes on gets its summary, not its lines.
            if (oBucket.bHeldInInterval && !bQuiet) {
                if (++oBucket.nFloodedIntervals >= CPeerLineGate::kSustainedAfter)
                    oBucket.bSustained = true;
            } else {
                oBucket.nFloodedIntervals = 0;
                oBucket.bSustained = false;
            }
            oBucket.bOpen = false;
            oBucket.bHeldInInterval = false;
            oBucket.nInInterval = 0;
            oBucket.tLastEnd = tEnd;
        }
    if (oState.nClassesHolding > 0) {
        if (tNow >= oState.tNextClassEnd) {
            oState.tNextClassEnd = GateClock::time_point::max();
            std::vector<GateState::LineClass*> lstEnded;
            for (GateState::LineClass& oClass : oState.hashClasses) {
                if (oClass.nHeldBack == 0)
                    continue;
                const auto tEnd = oClass.tFirstHeld + oState.classInterval();
                if (tNow < tEnd) {
                    oState.tNextClassEnd = std::min(oState.tNextClassEnd, tEnd);
                    continue;
                }
                lstEnded.push_back(&oClass);
            }
            lstLines << takeRepeatCounts(lstEnded, tNow);
            oState.nClassesHolding -= static_cast<int>(lstEnded.size());
        }
        if (oState.nClassesHolding > 0) {
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(oState.tNextClassEnd - tNow).count() + 1;
            nNextMs = nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs);
        }
    }
    return nNextMs;
}

void writeEndedCounts(const std::shared_ptr<GateState>& poState, GateClock::time_point tDue);

// Under the lock: a write of the counts when the next interval that holds lines back has ended,
// by the application's thread; without an application object the next line writes them.
void scheduleCounts(const std::shared_ptr<GateState>& poState, GateClock::time_point tNow, qint64 nInMs)
{
    QCoreApplication* poApp = QCoreApplication::instance();
    if (nInMs <= 0 || !poApp)
        return;
    const auto tDue = tNow + std::chrono::milliseconds(nInMs);
    if (poState->bTimerPending && poState->tTimerDue <= tDue)
        return;
    poState->bTimerPending = true;
    poState->tTimerDue = tDue;
    const std::weak_ptr<GateState> poWeak = poState;
    // A timer needs a thread with an event loop: the caller's may have none.
    QMetaObject::invokeMethod(
        poApp,
        [poWeak, nInMs, tDue] {
            QTimer::singleShot(static_cast<int>(nInMs), Qt::PreciseTimer, QCoreApplication::instance(), [poWeak, tDue] {
                if (const std::shared_ptr<GateState> poLive = poWeak.lock())
                    writeEndedCounts(poLive, tDue);
            });
        },
        Qt::QueuedConnection);
}

void writeEndedCounts(const std::shared_ptr<GateState>& poState, GateClock::time_point tDue)
{
    QStringList lstLines;
    {
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        if (poState->tTimerDue == tDue)
            poState->bTimerPending = false;
        const auto tNow = poState->fnNow();
        scheduleCounts(poState, tNow, takeEndedCounts(*poState, tNow, lstLines));
    }
    for (const QString& strLine : qAsConst(lstLines))
        poState->fnWrite(strLine);
}

} // namespace

CPeerLineGate::CPeerLineGate(int nLines, int nIntervalMs, Writer fnWrite, Clock fnNow)
    : m_poState(std::make_shared<State>(nLines, nIntervalMs, std::move(fnWrite), std::move(fnNow)))
{
}

bool CPeerLineGate::admit(PeerRoad eRoad, PeerSender eSender, const QString& strLine)
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return false;
    QStringList lstLines;
    bool bAdmitted = false;
    {
        const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
        const auto tNow = m_poState->fnNow();
        const qint64 nNextMs = takeEndedCounts(*m_poState, tNow, lstLines);
        State::Bucket& oBucket = m_poState->aBuckets[nRoad][eSender == PeerSender::Followed ? 0 : 1];
        if (!oBucket.bOpen) {
            // A pause of an interval ends a flood.
            if (tNow - oBucket.tLastEnd >= m_poState->oInterval) {
                oBucket.nFloodedIntervals = 0;
                oBucket.bSustained = false;
            }
            oBucket.bOpen = true;
            oBucket.tStart = tNow;
            oBucket.nInInterval = 0;
        }
        if (oBucket.nInInterval < m_poState->linesOf(oBucket)) {
            ++oBucket.nInInterval;
            ++oBucket.oTotals.nWritten;
            bAdmitted = true;
            scheduleCounts(m_poState, tNow, nNextMs);
        } else {
            ++oBucket.nHeldBack;
            ++oBucket.oTotals.nHeldBack;
            if (eSender == PeerSender::Other)
                oBucket.oHeldHosts.add(t_strLineAddress);
            if (!strLine.isEmpty())
                holdLastOfKind(oBucket, lineClassKey(nRoad, 0, strLine), heldText(strLine), tNow);
            oBucket.bHeldInInterval = true;
            oBucket.tLastHeld = tNow;
            const auto tEnd = oBucket.bSustained ? std::min(oBucket.tStart + m_poState->intervalOf(oBucket), tNow + m_poState->oInterval)
                                                 : oBucket.tStart + m_poState->intervalOf(oBucket);
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
            scheduleCounts(m_poState, tNow, nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs));
        }
    }
    // The counts of the intervals that ended come before this line.
    for (const QString& strLine : qAsConst(lstLines))
        m_poState->fnWrite(strLine);
    return bAdmitted;
}

bool CPeerLineGate::admitRepeat(PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strAddress)
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return false;
    const int nSender = eSender == PeerSender::Followed ? 0 : 1;
    const QString strKey = lineClassKey(nRoad, nSender, strLine);
    QStringList lstLines;
    bool bAdmitted = false;
    {
        State& oState = *m_poState;
        const std::lock_guard<std::mutex> oLock(oState.oMutex);
        const auto tNow = oState.fnNow();
        const qint64 nNextMs = takeEndedCounts(oState, tNow, lstLines);
        auto it = oState.hashClasses.find(strKey);
        if (it == oState.hashClasses.end()) {
            if (oState.hashClasses.size() >= kMaxLineClasses) {
                // The class seen least recently makes room, its count said now.
                auto itOldest = oState.hashClasses.begin();
                for (auto itClass = oState.hashClasses.begin(); itClass != oState.hashClasses.end(); ++itClass)
                    if (itClass->tLastSeen < itOldest->tLastSeen)
                        itOldest = itClass;
                if (itOldest->nHeldBack > 0) {
                    lstLines << takeRepeatCount(*itOldest, tNow);
                    --oState.nClassesHolding;
                }
                oState.hashClasses.erase(itOldest);
            }
            it = oState.hashClasses.insert(strKey, State::LineClass());
            it->nRoad = nRoad;
            it->nSender = nSender;
            it->tRoom = tNow;
        }
        State::LineClass& oClass = *it;
        oClass.tLastSeen = tNow;
        refillClass(oState, oClass, tNow);
        // A class that holds lines back says them in one count when its interval is over, not
        // before each line it gains room for.
        if (oClass.dRoom >= 1 && (oClass.nHeldBack == 0 || tNow >= oClass.tFirstHeld + oState.classInterval())) {
            oClass.dRoom -= 1;
            // What the class held back came before this line.
            if (oClass.nHeldBack > 0) {
                lstLines << takeRepeatCount(oClass, tNow);
                --oState.nClassesHolding;
            }
            bAdmitted = true;
            scheduleCounts(m_poState, tNow, nNextMs);
        } else {
            ++oState.nRepeatsHeldBack;
            oClass.tLastHeld = tNow;
            if (oClass.nHeldBack++ == 0) {
                oClass.tFirstHeld = tNow;
                const auto tEnd = tNow + oState.classInterval();
                oState.tNextClassEnd = oState.nClassesHolding == 0 ? tEnd : std::min(oState.tNextClassEnd, tEnd);
                ++oState.nClassesHolding;
            }
            holdText(oClass, heldText(strLine), tNow);
            if (eSender == PeerSender::Other)
                oClass.oHeldHosts.add(strAddress);
            const auto tEnd = oClass.tFirstHeld + oState.classInterval();
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
            scheduleCounts(m_poState, tNow, nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs));
        }
    }
    for (const QString& strCount : qAsConst(lstLines))
        m_poState->fnWrite(strCount);
    return bAdmitted;
}

void CPeerLineGate::flush()
{
    QStringList lstLines;
    {
        State& oState = *m_poState;
        const std::lock_guard<std::mutex> oLock(oState.oMutex);
        const auto tNow = oState.fnNow();
        for (int nRoad = 0; nRoad < kPeerRoads; ++nRoad)
            for (int nSender = 0; nSender < 2; ++nSender) {
                State::Bucket& oBucket = oState.aBuckets[nRoad][nSender];
                if (oBucket.nHeldBack > 0)
                    lstLines << takeRoadCount(oBucket, nRoad, nSender, tNow);
            }
        std::vector<State::LineClass*> lstHolding;
        for (State::LineClass& oClass : oState.hashClasses)
            if (oClass.nHeldBack > 0)
                lstHolding.push_back(&oClass);
        lstLines << takeRepeatCounts(lstHolding, tNow);
        oState.nClassesHolding = 0;
    }
    for (const QString& strCount : qAsConst(lstLines))
        m_poState->fnWrite(strCount);
}

void CPeerLineGate::setClock(Clock fnNow)
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->fnNow = fnNow ? std::move(fnNow) : Clock([] { return GateClock::now(); });
    // A timer pending is due on the clock before: the next line schedules one on this clock.
    m_poState->bTimerPending = false;
}

std::chrono::steady_clock::time_point CPeerLineGate::now() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->fnNow();
}

quint64 CPeerLineGate::repeatsHeldBack() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->nRepeatsHeldBack;
}

CPeerLineGate::Totals CPeerLineGate::totals(PeerRoad eRoad, PeerSender eSender) const
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return {};
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->aBuckets[nRoad][eSender == PeerSender::Followed ? 0 : 1].oTotals;
}

CPeerLineGate& peerLineGate()
{
    static CPeerLineGate s_oGate(kPeerLinesPerSecond, 1000, [](const QString& strLine) {
        // No static of its own: the counts may be written in a handler of exit() (flush), when
        // the statics made after the handler was registered are gone.
        const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PeerLines"));
        // A count is never held back itself, also when a command's work wrote the line that
        // brought it.
        const CPeerWorkScope oEveryLine;
        LOG4CPLUS_WARN(oLogger, strLine.toLocal8Bit().constData());
    });
    return s_oGate;
}

bool peerLineAllowed(PeerRoad eRoad, PeerSender eSender, const QString& strLine)
{
    return peerLineGate().admit(eRoad, eSender, strLine);
}

QString cutForLog(const QString& strText, int nMax)
{
    if (strText.size() <= nMax)
        return strText;
    return strText.left(nMax) + QStringLiteral("... (%1 characters cut)").arg(strText.size() - nMax);
}

CPeerWorkScope::CPeerWorkScope(PeerSender eSender)
    : m_nPrevious(std::exchange(t_nWorkSender, static_cast<int>(eSender)))
    , m_nPreviousRoad(std::exchange(t_nLineRoad, static_cast<int>(PeerRoad::Commands)))
    , m_nPreviousSender(std::exchange(t_nLineSender, static_cast<int>(eSender)))
{
}

CPeerWorkScope::CPeerWorkScope()
    : m_nPrevious(std::exchange(t_nWorkSender, -1)), m_nPreviousRoad(std::exchange(t_nLineRoad, -1)), m_nPreviousSender(t_nLineSender)
{
}

CPeerWorkScope::~CPeerWorkScope()
{
    t_nWorkSender = m_nPrevious;
    t_nLineRoad = m_nPreviousRoad;
    t_nLineSender = m_nPreviousSender;
}

bool peerWorkLineAllowed()
{
    return t_nWorkSender < 0 || peerLineAllowed(PeerRoad::Commands, static_cast<PeerSender>(t_nWorkSender));
}

CPeerLineScope::CPeerLineScope(PeerRoad eRoad, PeerSender eSender, const QString& strAddress)
    : m_nPreviousRoad(std::exchange(t_nLineRoad, static_cast<int>(eRoad)))
    , m_nPreviousSender(std::exchange(t_nLineSender, static_cast<int>(eSender)))
    , m_strPreviousAddress(std::exchange(t_strLineAddress, strAddress))
{
}

CPeerLineScope::~CPeerLineScope()
{
    t_nLineRoad = m_nPreviousRoad;
    t_nLineSender = m_nPreviousSender;
    t_strLineAddress = m_strPreviousAddress;
}

bool peerLineRepeatAllowed(const QString& strLine)
{
    return t_nLineRoad < 0
           || peerLineGate().admitRepeat(static_cast<PeerRoad>(t_nLineRoad), static_cast<PeerSender>(t_nLineSender), strLine, t_strLineAddress);
}
