#include "QtAppFramework/PeerLineGate.h"

#include "QtAppFramework/LogConfig.h"
#include "platform/steady_clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <map>
#include <condition_variable>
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
// Within the log's appenders (CPeerInLogScope): the thread holds their locks.
thread_local int t_nInLog = 0;
// The thread writes the counts of a gate now (writePending).
thread_local bool t_bWritingCounts = false;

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

    // nMax: the hosts named at most.
    void add(const QString& strAddress, int nMax)
    {
        if (strAddress.isEmpty() || setNamed.contains(strAddress))
            return;
        if (lstNamed.size() < nMax) {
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
    // Whether lines of strHost may be among them: named, or of the hosts beyond.
    bool holds(const QString& strHost) const { return nFurther > 0 || setNamed.contains(strHost); }
    // Whether a count names them: always another host's; the followed station's lines when any
    // of them came from a host that is not the station followed now.
    bool named(int nSender, const QString& strFollowed) const
    {
        return nSender != 0 || nFurther > 0
               || std::any_of(lstNamed.begin(), lstNamed.end(), [&strFollowed](const QString& strHost) { return strHost != strFollowed; });
    }
};

// Lines of counts to write, each with its road and sender when it is a road's count.
struct CountLine {
    QString strLine;
    int nRoad = -1; // a class's count
    int nSender = 0;
};
using CountLines = std::vector<CountLine>;

void addCount(CountLines& lstCounts, const QStringList& lstLines, int nRoad = -1, int nSender = 0)
{
    for (const QString& strLine : lstLines)
        lstCounts.push_back({strLine, nRoad, nSender});
}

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
    // A text held back, with when it came first and last, and the stretch of its class's lines
    // it is of.
    struct HeldText {
        QString strKey;  // the whole text, kept bounded (textKey)
        QString strText; // its start, as far as it is kept
        quint64 nTimes = 0;
        GateClock::time_point tFirst{};
        GateClock::time_point tLast{};
        quint64 nStretch = 0;
    };
    // A stretch of a class's held lines, no pause longer than kStretchGapIntervals between them:
    // its lines, and the text held last when it is none of the class's first texts (nTimes 0:
    // none).
    struct Stretch {
        quint64 nStretch = 0;
        quint64 nLines = 0;
        HeldText oLast;
    };
    // A kind of line a road held back and has not named yet: its own text of one host, and its
    // lines not yet counted.
    struct HeldKind {
        QString strText; // its start, as far as it is kept
        QString strHost;
        QString strClass; // the class of its text, of its host
        quint64 nLinesNow = 0; // held back since the last count
        GateClock::time_point tLast{};
        quint64 nOrder = 0; // of its last line among the bucket's
    };
    struct Bucket {
        GateClock::time_point tStart{};
        GateClock::time_point tLastEnd{};
        GateClock::time_point tLastHeld{};
        bool bOpen = false; // an interval has begun and not yet ended
        int nInInterval = 0;
        bool bHeldInInterval = false; // beyond the bound
        quint64 nHeldBack = 0;     // not yet said in a count
        HeldHosts oHeldHosts;      // of those, and of the kinds the next count names, the hosts
        // Of the lines that came with their text, the kinds not named yet: at most kMaxHeldKinds;
        // of those not yet counted, the lines of the kinds that lose or find no place.
        QHash<QString, HeldKind> hashKinds;
        QHash<QString, int> hashHostKinds; // of each host, its kinds waiting
        quint64 nOtherKinds = 0;
        quint64 nKindOrder = 0;
        int nFloodedIntervals = 0; // intervals in a row that held lines back
        int nEndedNamesLeft = CPeerLineGate::kEndedNames; // the flood's names of kinds that ended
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
        // text held last of each of the last kNamedStretches stretches.
        quint64 nHeldBack = 0;
        GateClock::time_point tCountDue{}; // of its count
        GateClock::time_point tLastHeld{};
        QVector<HeldText> lstHeld;
        std::vector<Stretch> lstStretches;
        quint64 nStretches = 0;
        HeldHosts oHeldHosts;
    };
    State(int nLinesIn, int nIntervalMs, Writer fnWriteIn, Clock fnNowIn)
        : nLines(nLinesIn), oInterval(nIntervalMs), fnWrite(std::move(fnWriteIn)), fnNow(std::move(fnNowIn))
    {
        if (!fnNow)
            fnNow = &platform::steadyNow;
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
    // The counts taken and not yet written, in the order they were taken. One thread at a time
    // writes them all, holding no lock while it does (the log has locks of its own): the lines of
    // one count follow each other, and counts read in the order they were taken.
    CountLines lstPending;
    quint64 nTakenLines = 0;
    quint64 nWrittenLines = 0;
    bool bWriting = false;
    std::condition_variable oWritten;
    Bucket aBuckets[kPeerRoads][2];
    QHash<QString, LineClass> hashClasses;
    int nClassesHolding = 0; // classes with lines held back
    GateClock::time_point tNextClassEnd{}; // the first end of their intervals
    // Of each road and sender, when its classes' counts may next come early (before a line of a
    // host whose lines they hold).
    GateClock::time_point aEarlyNext[kPeerRoads][2]{};
    quint64 nRepeatsHeldBack = 0;
    QString strFollowed; // the station followed now
    CPeerLineGate::RoadCountWriter fnRoadCount;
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

// The characters of a held text that are kept; a longer text is told from others by a digest of
// the whole.
constexpr int kKeptChars = 400;
// The characters a count names of a text.
constexpr int kNamedChars = 100;

// What a held text is told by: the whole text, kept bounded.
QString textKey(const QString& strText)
{
    if (strText.size() <= kKeptChars)
        return strText;
    return strText.left(kKeptChars) + QLatin1Char('\n')
           + QString::fromLatin1(QCryptographicHash::hash(strText.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A held text as a count names it: whole up to kNamedChars characters; a longer one by its start
// and, when texts named beside it begin alike, by where it differs from them.
QString namedText(const QString& strText, const QStringList& lstBeside)
{
    if (strText.size() <= kNamedChars)
        return strText;
    int nDiffer = -1;
    for (const QString& strOther : lstBeside) {
        if (strOther == strText || strOther.size() < kNamedChars || !strText.startsWith(QStringView(strOther).left(kNamedChars)))
            continue;
        int n = kNamedChars;
        while (n < strText.size() && n < strOther.size() && strText.at(n) == strOther.at(n))
            ++n;
        nDiffer = std::max(nDiffer, n);
    }
    if (nDiffer < 0)
        return strText.left(kNamedChars) + QStringLiteral("...");
    const int nFrom = nDiffer - 30;
    return strText.left(40) + QStringLiteral("...") + strText.mid(nFrom, 60) + (nFrom + 60 < strText.size() ? QStringLiteral("...") : QString());
}

// Which of the kinds a road has not named yet its count names.
enum class Naming {
    Burst, // kNamedKinds of them, the oldest first: the burst goes on
    Ended, // every one: the burst is over
    Flood, // those that ended, the oldest first, within the flood's allowance
    All,   // every one: the program ends
};

// Whether the summary of classes keeps the order of a host's lines of this road: a line of the
// host is written, and the road's count names the host's kinds, only after what the summary holds
// of the host is named (the window's lines about runtime events, each a state of a unit).
bool keepsHostsOrder(int nRoad)
{
    return nRoad == static_cast<int>(PeerRoad::Events);
}

// Under the lock: the classes of a road and sender but poExcept that hold lines of strHost (or of
// hosts they do not name).
std::vector<GateState::LineClass*> classesHolding(GateState& oState, int nRoad, int nSender, const QString& strHost,
                                                  const GateState::LineClass* poExcept = nullptr)
{
    std::vector<GateState::LineClass*> lstHolding;
    if (oState.nClassesHolding == 0 || strHost.isEmpty() || !keepsHostsOrder(nRoad))
        return lstHolding;
    for (GateState::LineClass& oClass : oState.hashClasses)
        if (&oClass != poExcept && oClass.nHeldBack > 0 && oClass.nRoad == nRoad && oClass.nSender == nSender && oClass.oHeldHosts.holds(strHost))
            lstHolding.push_back(&oClass);
    return lstHolding;
}

QStringList takeRepeatCount(GateState::LineClass& oClass, GateClock::time_point tNow, const QString& strFollowed);

// Under the lock: the counts of these classes, in the order their lines came last.
void takeRepeatCounts(GateState& oState, std::vector<GateState::LineClass*>& lstClasses, GateClock::time_point tNow, CountLines& lstCounts)
{
    std::stable_sort(lstClasses.begin(), lstClasses.end(),
                     [](const GateState::LineClass* poA, const GateState::LineClass* poB) { return poA->tLastHeld < poB->tLastHeld; });
    for (GateState::LineClass* poClass : lstClasses) {
        addCount(lstCounts, takeRepeatCount(*poClass, tNow, oState.strFollowed));
        --oState.nClassesHolding;
    }
}

// Under the lock: the classes in lstHolding hold lines of a host whose later line is to be written:
// their counts now, when the road and sender's counts may come early (once in a class's
// interval); false when they may not.
bool takeEarlyCounts(GateState& oState, int nRoad, int nSender, std::vector<GateState::LineClass*>& lstHolding, GateClock::time_point tNow,
                     CountLines& lstCounts)
{
    if (lstHolding.empty())
        return true;
    if (tNow < oState.aEarlyNext[nRoad][nSender])
        return false;
    oState.aEarlyNext[nRoad][nSender] = tNow + oState.classInterval();
    takeRepeatCounts(oState, lstHolding, tNow, lstCounts);
    lstHolding.clear();
    return true;
}

// The kinds of a host leave the road's kinds waiting.
void dropKind(GateState::Bucket& oBucket, QHash<QString, GateState::HeldKind>::iterator itKind)
{
    auto itHost = oBucket.hashHostKinds.find(itKind->strHost);
    if (itHost != oBucket.hashHostKinds.end() && --*itHost <= 0)
        oBucket.hashHostKinds.erase(itHost);
    oBucket.hashKinds.erase(itKind);
}

// The count of a road's lines held back since the count before: a line with their number and the
// hosts they came from (when none: a line saying which lines the kinds named are of), then a line
// for each kind it names, the last line of the kind by the kind's own text and its time, of
// another host than the station followed: with the host, in the order their lines came, from the
// oldest. What the road's summary of classes holds of the hosts it names is counted before it. The
// kinds it does not name wait for a later count. Adds what it says to lstCounts.
void takeRoadCount(GateState& oState, GateState::Bucket& oBucket, int nRoad, int nSender, GateClock::time_point tNow, Naming eNaming,
                   CountLines& lstCounts)
{
    std::vector<QHash<QString, GateState::HeldKind>::iterator> lstKinds;
    lstKinds.reserve(static_cast<std::size_t>(oBucket.hashKinds.size()));
    for (auto it = oBucket.hashKinds.begin(); it != oBucket.hashKinds.end(); ++it) {
        it->nLinesNow = 0;
        lstKinds.push_back(it);
    }
    std::sort(lstKinds.begin(), lstKinds.end(), [](const auto& itA, const auto& itB) { return itA->nOrder < itB->nOrder; });
    const std::size_t nKinds = lstKinds.size();
    // The kinds it would name: every one, or of a flood those that ended (the oldest first).
    std::size_t nMax = nKinds;
    if (eNaming == Naming::Burst)
        nMax = std::min<std::size_t>(nKinds, CPeerLineGate::kNamedKinds);
    if (eNaming == Naming::Flood) {
        nMax = std::min<std::size_t>(CPeerLineGate::kNamedEndedKinds, static_cast<std::size_t>(std::max(0, oBucket.nEndedNamesLeft)));
        nMax = std::min<std::size_t>(
            nMax, static_cast<std::size_t>(std::find_if(lstKinds.begin(), lstKinds.end(), [&](const auto& it) { return tNow - it->tLast < oState.oInterval; })
                                           - lstKinds.begin()));
    }
    // What the summary of classes holds of the hosts named is counted first: it came before.
    if (eNaming != Naming::All && keepsHostsOrder(nRoad)) {
        std::vector<GateState::LineClass*> lstHolding;
        QSet<QString> setHosts;
        for (std::size_t n = 0; n < nMax; ++n)
            if (!setHosts.contains(lstKinds[n]->strHost)) {
                setHosts.insert(lstKinds[n]->strHost);
                for (GateState::LineClass* poClass : classesHolding(oState, nRoad, nSender, lstKinds[n]->strHost))
                    if (std::find(lstHolding.begin(), lstHolding.end(), poClass) == lstHolding.end())
                        lstHolding.push_back(poClass);
            }
        takeRepeatCounts(oState, lstHolding, tNow, lstCounts);
    }
    std::vector<char> abNamed(nKinds, 0);
    const std::size_t nNamed = nMax;
    std::fill(abNamed.begin(), abNamed.begin() + static_cast<std::ptrdiff_t>(nMax), 1);
    if (eNaming == Naming::Flood)
        oBucket.nEndedNamesLeft -= static_cast<int>(nNamed);
    const quint64 nHeldBack = std::exchange(oBucket.nHeldBack, 0);
    const quint64 nOthers = std::exchange(oBucket.nOtherKinds, 0);
    if (nHeldBack == 0 && nNamed == 0)
        return;
    for (std::size_t n = 0; n < nKinds; ++n)
        if (abNamed[n])
            oBucket.oHeldHosts.add(lstKinds[n]->strHost, nSender == 1 ? CPeerLineGate::kNamedHosts : CPeerLineGate::kNamedStations);
    const QString strRoad = peerRoadText(static_cast<PeerRoad>(nRoad), static_cast<PeerSender>(nSender));
    // Kinds named after their lines were counted say which lines they are of.
    QStringList lstLines{nHeldBack > 0 ? QStringLiteral("... %1 about %2 held back").arg(lineCount(nHeldBack), strRoad)
                                       : QStringLiteral("... the lines about %1 held back before").arg(strRoad)};
    if (oBucket.oHeldHosts.named(nSender, oState.strFollowed))
        lstLines = oBucket.oHeldHosts.lines(lstLines.first(), nHeldBack > 0 ? sameLines(nHeldBack, nRoad, nSender)
                                                                            : QStringLiteral("... the same lines about %1 held back before").arg(strRoad));
    oBucket.oHeldHosts.clear();
    if (nNamed == 0) {
        if (nOthers > 0)
            lstLines.last() += QStringLiteral(", %1 of other kinds").arg(lineCount(nOthers));
        addCount(lstCounts, lstLines, nRoad, nSender);
        return;
    }
    QStringList lstTexts;
    for (const auto& it : lstKinds)
        lstTexts << it->strText;
    const QDateTime dtNow = QDateTime::currentDateTime();
    for (std::size_t n = 0; n < nKinds; ++n) {
        if (!abNamed[n])
            continue;
        const GateState::HeldKind& oKind = *lstKinds[n];
        QString strNamed = QStringLiteral("...   last \"%1\" at %2").arg(namedText(oKind.strText, lstTexts), wallTime(oKind.tLast, tNow, dtNow));
        if (!oKind.strHost.isEmpty() && (nSender != 0 || oKind.strHost != oState.strFollowed))
            strNamed += QStringLiteral(" (from %1)").arg(oKind.strHost);
        lstLines << strNamed;
        dropKind(oBucket, lstKinds[n]);
    }
    if (nOthers > 0)
        lstLines << QStringLiteral("...   and %1 of other kinds").arg(lineCount(nOthers));
    addCount(lstCounts, lstLines, nRoad, nSender);
}

// A text a class holds back, of the stretch it comes in: the first texts of the class by name (a
// text again in a later stretch is named again); another is the text held last of its stretch, the
// one held last before it going among the others. The class keeps the last kNamedStretches
// stretches.
void holdText(const GateState& oState, GateState::LineClass& oClass, const QString& strLine, GateClock::time_point tNow)
{
    if (oClass.lstStretches.empty() || tNow - oClass.tLastHeld > oState.oInterval * CPeerLineGate::kStretchGapIntervals) {
        oClass.lstStretches.push_back({++oClass.nStretches, 0, {}});
        if (oClass.lstStretches.size() > static_cast<std::size_t>(CPeerLineGate::kNamedStretches))
            oClass.lstStretches.erase(oClass.lstStretches.begin());
    }
    GateState::Stretch& oStretch = oClass.lstStretches.back();
    ++oStretch.nLines;
    const QString strKey = textKey(strLine);
    const auto itHeld = std::find_if(oClass.lstHeld.begin(), oClass.lstHeld.end(), [&](const GateState::HeldText& oHeld) {
        return oHeld.nStretch == oStretch.nStretch && oHeld.strKey == strKey;
    });
    GateState::HeldText* poHeld = itHeld != oClass.lstHeld.end() ? &*itHeld : nullptr;
    if (!poHeld && oClass.lstHeld.size() < CPeerLineGate::kNamedLines - 1) {
        oClass.lstHeld.append({strKey, strLine.left(kKeptChars), 0, tNow, tNow, oStretch.nStretch});
        poHeld = &oClass.lstHeld.last();
    }
    if (!poHeld) {
        if (oStretch.oLast.nTimes == 0 || oStretch.oLast.strKey != strKey)
            oStretch.oLast = {strKey, strLine.left(kKeptChars), 0, tNow, tNow, oStretch.nStretch};
        poHeld = &oStretch.oLast;
    }
    ++poHeld->nTimes;
    poHeld->tLast = tNow;
    oClass.tLastHeld = tNow;
}

// The count of a class's held-back lines, naming each text it keeps with its times in the order
// they came last, the others of a stretch counted before the text held last of it, and takes them.
QStringList takeRepeatCount(GateState::LineClass& oClass, GateClock::time_point tNow, const QString& strFollowed)
{
    std::vector<const GateState::HeldText*> lstHeld;
    for (const GateState::HeldText& oHeld : qAsConst(oClass.lstHeld))
        lstHeld.push_back(&oHeld);
    for (const GateState::Stretch& oStretch : oClass.lstStretches)
        if (oStretch.oLast.nTimes > 0)
            lstHeld.push_back(&oStretch.oLast);
    std::stable_sort(lstHeld.begin(), lstHeld.end(), [](const GateState::HeldText* poA, const GateState::HeldText* poB) { return poA->tLast < poB->tLast; });
    // The lines of other texts: of each stretch kept, those its named texts leave; of the stretches
    // no longer kept, the rest, counted with the first stretch kept.
    quint64 nNamed = 0;
    for (const GateState::HeldText* poHeld : lstHeld)
        nNamed += poHeld->nTimes;
    quint64 nOthers = oClass.nHeldBack > nNamed ? oClass.nHeldBack - nNamed : 0;
    std::map<quint64, quint64> mapOthers;
    for (const GateState::Stretch& oStretch : oClass.lstStretches) {
        quint64 nOfStretch = oStretch.nLines;
        for (const GateState::HeldText* poHeld : lstHeld)
            if (poHeld->nStretch == oStretch.nStretch)
                nOfStretch -= std::min(nOfStretch, poHeld->nTimes);
        nOfStretch = std::min(nOfStretch, nOthers);
        mapOthers[oStretch.nStretch] = nOfStretch;
        nOthers -= nOfStretch;
    }
    if (nOthers > 0 && !oClass.lstStretches.empty())
        mapOthers[oClass.lstStretches.front().nStretch] += nOthers;
    QStringList lstTexts;
    for (const GateState::HeldText* poHeld : lstHeld)
        lstTexts << poHeld->strText;
    QStringList lstNamed;
    const QDateTime dtNow = QDateTime::currentDateTime();
    for (const GateState::HeldText* poHeld : lstHeld) {
        // Before the text held last of a stretch, or the first of a stretch that has none.
        const auto itOthers = mapOthers.find(poHeld->nStretch);
        if (itOthers != mapOthers.end() && itOthers->second > 0) {
            const bool bLastOfStretch = std::any_of(oClass.lstStretches.begin(), oClass.lstStretches.end(),
                                                    [poHeld](const GateState::Stretch& oStretch) { return poHeld == &oStretch.oLast; });
            const bool bStretchHasLast = std::any_of(oClass.lstStretches.begin(), oClass.lstStretches.end(), [poHeld](const GateState::Stretch& oStretch) {
                return oStretch.nStretch == poHeld->nStretch && oStretch.oLast.nTimes > 0;
            });
            if (bLastOfStretch || !bStretchHasLast) {
                lstNamed << QStringLiteral("%1 more %2 of other texts").arg(itOthers->second).arg(QLatin1String(itOthers->second == 1 ? "line" : "lines"));
                itOthers->second = 0;
            }
        }
        QString strNamed = QLatin1Char('"') + namedText(poHeld->strText, lstTexts) + QLatin1Char('"');
        if (poHeld->nTimes == 1)
            strNamed += QStringLiteral(" at ") + wallTime(poHeld->tFirst, tNow, dtNow);
        else
            strNamed += QStringLiteral(" %1 times from %2 to %3")
                            .arg(poHeld->nTimes)
                            .arg(wallTime(poHeld->tFirst, tNow, dtNow), wallTime(poHeld->tLast, tNow, dtNow));
        lstNamed << strNamed;
    }
    const QString strCount = QStringLiteral("... %1 alike about %2 held back: %3")
                                 .arg(lineCount(oClass.nHeldBack),
                                      peerRoadText(static_cast<PeerRoad>(oClass.nRoad), static_cast<PeerSender>(oClass.nSender)),
                                      lstNamed.join(QStringLiteral(", ")));
    const QStringList lstLines = oClass.oHeldHosts.named(oClass.nSender, strFollowed)
                                     ? oClass.oHeldHosts.lines(strCount, sameLines(oClass.nHeldBack, oClass.nRoad, oClass.nSender))
                                     : QStringList{strCount};
    oClass.nHeldBack = 0;
    oClass.lstHeld.clear();
    oClass.lstStretches.clear();
    oClass.oHeldHosts.clear();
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

// A line a road held back of the kind of strText, from strHost: its kind's last line. A new kind
// when the road keeps as many as it may takes the place of the kind whose last line came first of
// the class that keeps the most kinds (its own when it keeps as many), when that one keeps more
// than one, else of the kind of its own class: units numbered alike keep their places while a
// class numbered as a counter gives way, and each class keeps its last line. Else its line is
// counted with the other kinds.
void holdKind(GateState::Bucket& oBucket, const QString& strText, const QString& strHost, GateClock::time_point tNow)
{
    const QString strKey = textKey(strText) + QLatin1Char('\n') + strHost;
    auto it = oBucket.hashKinds.find(strKey);
    if (it == oBucket.hashKinds.end()) {
        const QString strClass = lineClassKey(0, 0, strText) + QLatin1Char('\n') + strHost;
        if (oBucket.hashKinds.size() >= CPeerLineGate::kMaxHeldKinds) {
            // Of each class: how many kinds, and the one whose last line came first.
            QHash<QString, std::pair<int, QHash<QString, GateState::HeldKind>::iterator>> hashClasses;
            for (auto itKind = oBucket.hashKinds.begin(); itKind != oBucket.hashKinds.end(); ++itKind) {
                auto itClass = hashClasses.find(itKind->strClass);
                if (itClass == hashClasses.end())
                    hashClasses.insert(itKind->strClass, {1, itKind});
                else if (++itClass->first, itKind->nOrder < itClass->second->nOrder)
                    itClass->second = itKind;
            }
            auto itGone = hashClasses.find(strClass);
            for (auto itClass = hashClasses.begin(); itClass != hashClasses.end(); ++itClass)
                if (itClass->first > 1 && (itGone == hashClasses.end() || itClass->first > itGone->first))
                    itGone = itClass;
            if (itGone == hashClasses.end()) {
                ++oBucket.nOtherKinds;
                return;
            }
            oBucket.nOtherKinds += itGone->second->nLinesNow;
            dropKind(oBucket, itGone->second);
        }
        it = oBucket.hashKinds.insert(strKey, GateState::HeldKind());
        it->strText = strText.left(kKeptChars);
        it->strHost = strHost;
        it->strClass = strClass;
        ++oBucket.hashHostKinds[strHost];
    }
    ++it->nLinesNow;
    it->tLast = tNow;
    it->nOrder = ++oBucket.nKindOrder;
}

// A road and sender's flood is over: its next lines are a burst again.
void endFlood(GateState::Bucket& oBucket)
{
    oBucket.nFloodedIntervals = 0;
    oBucket.bSustained = false;
    oBucket.nEndedNamesLeft = CPeerLineGate::kEndedNames;
}

// Under the lock: ends the intervals that are over, taking the counts of those that held lines
// back, the classes' before the roads' (what a class holds of a host came before what a road holds
// of it since); the time until the interval of the next bucket that still holds lines back ends
// (0 when none does).
qint64 takeEndedCounts(GateState& oState, GateClock::time_point tNow, CountLines& lstCounts)
{
    qint64 nNextMs = 0;
    if (oState.nClassesHolding > 0) {
        if (tNow >= oState.tNextClassEnd) {
            oState.tNextClassEnd = GateClock::time_point::max();
            std::vector<GateState::LineClass*> lstEnded;
            for (GateState::LineClass& oClass : oState.hashClasses) {
                if (oClass.nHeldBack == 0)
                    continue;
                if (tNow < oClass.tCountDue) {
                    oState.tNextClassEnd = std::min(oState.tNextClassEnd, oClass.tCountDue);
                    continue;
                }
                lstEnded.push_back(&oClass);
            }
            takeRepeatCounts(oState, lstEnded, tNow, lstCounts);
        }
        if (oState.nClassesHolding > 0) {
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(oState.tNextClassEnd - tNow).count() + 1;
            nNextMs = nLeftMs;
        }
    }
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
                if (oBucket.nHeldBack > 0 || !oBucket.hashKinds.isEmpty()) {
                    const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
                    nNextMs = nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs);
                }
                continue;
            }
            // A flood that goes on gets its summary, not its lines; the count after it names as
            // after a burst. A count taken an interval or more after its interval's end (no line
            // came to take it sooner) is after the flood.
            const bool bFloodGoesOn = oBucket.bHeldInInterval && !bQuiet && tNow - tEnd < oState.oInterval;
            if (!bFloodGoesOn)
                endFlood(oBucket);
            takeRoadCount(oState, oBucket, nRoad, nSender, tNow,
                          !bFloodGoesOn                                              ? Naming::Ended
                          : oBucket.nFloodedIntervals < CPeerLineGate::kBurstIntervals ? Naming::Burst
                                                                                       : Naming::Flood,
                          lstCounts);
            if (bFloodGoesOn && ++oBucket.nFloodedIntervals >= CPeerLineGate::kSustainedAfter)
                oBucket.bSustained = true;
            oBucket.bOpen = false;
            oBucket.bHeldInInterval = false;
            oBucket.nInInterval = 0;
            oBucket.tLastEnd = tEnd;
            // The kinds not named yet are named at the end of the next interval, whether it holds
            // lines back or not.
            if (!oBucket.hashKinds.isEmpty()) {
                oBucket.bOpen = true;
                oBucket.tStart = tNow;
                const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(oState.intervalOf(oBucket)).count() + 1;
                nNextMs = nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs);
            }
        }
    return nNextMs;
}

void writeEndedCounts(const std::shared_ptr<GateState>& poState, GateClock::time_point tDue);

// Under the lock: the counts taken go to be written, after those taken before; how many lines
// have been taken so far.
quint64 pendCounts(GateState& oState, CountLines& lstCounts)
{
    oState.nTakenLines += lstCounts.size();
    oState.lstPending.insert(oState.lstPending.end(), std::make_move_iterator(lstCounts.begin()), std::make_move_iterator(lstCounts.end()));
    lstCounts.clear();
    return oState.nTakenLines;
}

// Outside the lock: the counts taken up to nUpTo are written when this returns, a road's also to
// the writer of road counts, so that a line let through after them follows them. One thread writes
// what is pending, without a lock held; another waits for it, unless it is within the log's
// appenders (whose locks the writer may need): its counts are then left to the writer.
void writePending(GateState& oState, quint64 nUpTo)
{
    if (t_bWritingCounts)
        return; // a line the writer causes: its counts follow in the writer's turn
    std::unique_lock<std::mutex> oLock(oState.oMutex);
    while (oState.nWrittenLines < nUpTo) {
        if (oState.bWriting) {
            if (t_nInLog > 0)
                return;
            oState.oWritten.wait(oLock);
            continue;
        }
        oState.bWriting = true;
        t_bWritingCounts = true;
        std::size_t nBatch = 0;
        // Whatever a writer throws, the others do not wait for it for ever.
        const auto endWriting = qScopeGuard([&] {
            if (!oLock.owns_lock())
                oLock.lock();
            oState.nWrittenLines += nBatch;
            t_bWritingCounts = false;
            oState.bWriting = false;
            oState.oWritten.notify_all();
        });
        while (!oState.lstPending.empty()) {
            const CountLines lstLines = std::exchange(oState.lstPending, {});
            const CPeerLineGate::RoadCountWriter fnRoadCount = oState.fnRoadCount;
            nBatch = lstLines.size();
            oLock.unlock();
            for (const CountLine& oCount : lstLines) {
                oState.fnWrite(oCount.strLine);
                if (oCount.nRoad >= 0 && fnRoadCount)
                    fnRoadCount(static_cast<PeerRoad>(oCount.nRoad), static_cast<PeerSender>(oCount.nSender), oCount.strLine);
            }
            oLock.lock();
            oState.nWrittenLines += std::exchange(nBatch, 0);
        }
        // Everything taken is written.
        break;
    }
}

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
    CountLines lstCounts;
    quint64 nUpTo = 0;
    {
        const std::lock_guard<std::mutex> oLock(poState->oMutex);
        if (poState->tTimerDue == tDue)
            poState->bTimerPending = false;
        const auto tNow = poState->fnNow();
        scheduleCounts(poState, tNow, takeEndedCounts(*poState, tNow, lstCounts));
        nUpTo = pendCounts(*poState, lstCounts);
    }
    writePending(*poState, nUpTo);
}

} // namespace

CPeerLineGate::CPeerLineGate(int nLines, int nIntervalMs, Writer fnWrite, Clock fnNow)
    : m_poState(std::make_shared<State>(nLines, nIntervalMs, std::move(fnWrite), std::move(fnNow)))
{
}

bool CPeerLineGate::admit(PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strKindOf)
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return false;
    CountLines lstCounts;
    quint64 nUpTo = 0;
    bool bAdmitted = false;
    {
        const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
        const auto tNow = m_poState->fnNow();
        const qint64 nNextMs = takeEndedCounts(*m_poState, tNow, lstCounts);
        State::Bucket& oBucket = m_poState->aBuckets[nRoad][eSender == PeerSender::Followed ? 0 : 1];
        if (!oBucket.bOpen) {
            // A pause of an interval ends a flood.
            if (tNow - oBucket.tLastEnd >= m_poState->oInterval)
                endFlood(oBucket);
            oBucket.bOpen = true;
            oBucket.tStart = tNow;
            oBucket.nInInterval = 0;
        }
        const bool bRoom = oBucket.nInInterval < m_poState->linesOf(oBucket);
        if (bRoom)
            ++oBucket.nInInterval;
        // A host's line follows what the road holds of the host: while kinds of it wait to be
        // named, it waits too (as a kind of its own); within the bound that is no flood.
        const bool bAfterHeld = oBucket.hashHostKinds.contains(t_strLineAddress);
        if (bRoom && !bAfterHeld) {
            ++oBucket.oTotals.nWritten;
            bAdmitted = true;
            scheduleCounts(m_poState, tNow, nNextMs);
        } else {
            ++oBucket.nHeldBack;
            ++oBucket.oTotals.nHeldBack;
            oBucket.oHeldHosts.add(t_strLineAddress, eSender == PeerSender::Other ? kNamedHosts : kNamedStations);
            // Each host's kinds are its own.
            if (!strLine.isEmpty())
                holdKind(oBucket, strKindOf.isEmpty() ? strLine : strKindOf, t_strLineAddress, tNow);
            if (!bRoom) {
                oBucket.bHeldInInterval = true;
                oBucket.tLastHeld = tNow;
            }
            const auto tEnd = oBucket.bSustained ? std::min(oBucket.tStart + m_poState->intervalOf(oBucket), tNow + m_poState->oInterval)
                                                 : oBucket.tStart + m_poState->intervalOf(oBucket);
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count() + 1;
            scheduleCounts(m_poState, tNow, nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs));
        }
        nUpTo = pendCounts(*m_poState, lstCounts);
    }
    // The counts taken so far come before this line.
    writePending(*m_poState, nUpTo);
    return bAdmitted;
}

bool CPeerLineGate::admitRepeat(PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strAddress)
{
    const int nRoad = static_cast<int>(eRoad);
    if (nRoad < 0 || nRoad >= kPeerRoads)
        return false;
    const int nSender = eSender == PeerSender::Followed ? 0 : 1;
    const QString strKey = lineClassKey(nRoad, nSender, strLine);
    CountLines lstCounts;
    quint64 nUpTo = 0;
    bool bAdmitted = false;
    {
        State& oState = *m_poState;
        const std::lock_guard<std::mutex> oLock(oState.oMutex);
        const auto tNow = oState.fnNow();
        const qint64 nNextMs = takeEndedCounts(oState, tNow, lstCounts);
        auto it = oState.hashClasses.find(strKey);
        if (it == oState.hashClasses.end()) {
            if (oState.hashClasses.size() >= kMaxLineClasses) {
                // The class seen least recently makes room, its count said now.
                auto itOldest = oState.hashClasses.begin();
                for (auto itClass = oState.hashClasses.begin(); itClass != oState.hashClasses.end(); ++itClass)
                    if (itClass->tLastSeen < itOldest->tLastSeen)
                        itOldest = itClass;
                if (itOldest->nHeldBack > 0) {
                    addCount(lstCounts, takeRepeatCount(*itOldest, tNow, oState.strFollowed));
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
        // What the class held back came before this line: said when its time is over.
        if (oClass.nHeldBack > 0 && tNow >= oClass.tCountDue) {
            addCount(lstCounts, takeRepeatCount(oClass, tNow, oState.strFollowed));
            --oState.nClassesHolding;
        }
        // A class that holds lines back says them in one count when its interval is over, not
        // before each line it gains room for. A host's line follows what the other classes hold
        // of the host: their counts come first when they may come early, else it waits with them.
        bool bRoom = oClass.dRoom >= 1 && oClass.nHeldBack == 0;
        std::vector<State::LineClass*> lstHolding = classesHolding(oState, nRoad, nSender, strAddress, &oClass);
        if (bRoom && !takeEarlyCounts(oState, nRoad, nSender, lstHolding, tNow, lstCounts))
            bRoom = false;
        if (bRoom) {
            oClass.dRoom -= 1;
            bAdmitted = true;
            scheduleCounts(m_poState, tNow, nNextMs);
        } else {
            ++oState.nRepeatsHeldBack;
            if (oClass.nHeldBack++ == 0) {
                // Its count comes with those of the classes that hold the host's lines before it.
                oClass.tCountDue = tNow + oState.classInterval();
                for (const State::LineClass* poHolding : lstHolding)
                    oClass.tCountDue = std::min(oClass.tCountDue, poHolding->tCountDue);
                oState.tNextClassEnd = oState.nClassesHolding == 0 ? oClass.tCountDue : std::min(oState.tNextClassEnd, oClass.tCountDue);
                ++oState.nClassesHolding;
            }
            holdText(oState, oClass, strLine, tNow);
            oClass.oHeldHosts.add(strAddress, eSender == PeerSender::Other ? kNamedHosts : kNamedStations);
            const qint64 nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(oClass.tCountDue - tNow).count() + 1;
            scheduleCounts(m_poState, tNow, nNextMs == 0 ? nLeftMs : std::min(nNextMs, nLeftMs));
        }
        nUpTo = pendCounts(oState, lstCounts);
    }
    writePending(*m_poState, nUpTo);
    return bAdmitted;
}

namespace {

// Under the lock: the counts of every line held back so far, whether their intervals have ended or
// not, every kind named; the classes' first.
void takeAllCounts(GateState& oState, GateClock::time_point tNow, CountLines& lstCounts)
{
    std::vector<GateState::LineClass*> lstHolding;
    for (GateState::LineClass& oClass : oState.hashClasses)
        if (oClass.nHeldBack > 0)
            lstHolding.push_back(&oClass);
    takeRepeatCounts(oState, lstHolding, tNow, lstCounts);
    oState.nClassesHolding = 0;
    for (int nRoad = 0; nRoad < kPeerRoads; ++nRoad)
        for (int nSender = 0; nSender < 2; ++nSender)
            takeRoadCount(oState, oState.aBuckets[nRoad][nSender], nRoad, nSender, tNow, Naming::All, lstCounts);
}

} // namespace

void CPeerLineGate::flush()
{
    CountLines lstCounts;
    quint64 nUpTo = 0;
    {
        State& oState = *m_poState;
        const std::lock_guard<std::mutex> oLock(oState.oMutex);
        takeAllCounts(oState, oState.fnNow(), lstCounts);
        nUpTo = pendCounts(oState, lstCounts);
    }
    writePending(*m_poState, nUpTo);
}

void CPeerLineGate::setClock(Clock fnNow)
{
    CountLines lstCounts;
    quint64 nUpTo = 0;
    {
        State& oState = *m_poState;
        const std::lock_guard<std::mutex> oLock(oState.oMutex);
        // What began on the clock before ends with it: its counts are written now, and the
        // intervals and the classes' room begin again on this clock.
        takeAllCounts(oState, oState.fnNow(), lstCounts);
        oState.fnNow = fnNow ? std::move(fnNow) : Clock(&platform::steadyNow);
        const auto tNow = oState.fnNow();
        for (auto& aSenders : oState.aBuckets)
            for (State::Bucket& oBucket : aSenders) {
                oBucket.bOpen = false;
                oBucket.bHeldInInterval = false;
                oBucket.nInInterval = 0;
                oBucket.tStart = oBucket.tLastEnd = oBucket.tLastHeld = tNow;
                endFlood(oBucket);
            }
        for (State::LineClass& oClass : oState.hashClasses)
            oClass.tRoom = oClass.tLastSeen = tNow;
        // A timer pending is due on the clock before: the next line schedules one on this clock.
        oState.bTimerPending = false;
        nUpTo = pendCounts(oState, lstCounts);
    }
    writePending(*m_poState, nUpTo);
}

void CPeerLineGate::setFollowedStation(const QString& strAddress)
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->strFollowed = strAddress;
}

QString CPeerLineGate::followedStation() const
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    return m_poState->strFollowed;
}

void CPeerLineGate::setRoadCountWriter(RoadCountWriter fnWrite)
{
    const std::lock_guard<std::mutex> oLock(m_poState->oMutex);
    m_poState->fnRoadCount = std::move(fnWrite);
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
        if (!oLogger.isEnabledFor(log4cplus::WARN_LOG_LEVEL))
            return;
        // An event of its own: a count written within the log's appenders, brought by the line
        // they are writing, must leave that line's event (the thread's, which the log's macros
        // reuse) as it is.
        const log4cplus::spi::InternalLoggingEvent oEvent(oLogger.getName(), log4cplus::WARN_LOG_LEVEL,
                                                           LOG4CPLUS_STRING_TO_TSTRING(strLine.toLocal8Bit().toStdString()), __FILE__,
                                                           __LINE__, "");
        oLogger.forcedLog(oEvent);
    });
    return s_oGate;
}

bool peerLineAllowed(PeerRoad eRoad, PeerSender eSender, const QString& strLine, const QString& strKindOf)
{
    return peerLineGate().admit(eRoad, eSender, strLine, strKindOf);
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

CPeerInLogScope::CPeerInLogScope()
{
    ++t_nInLog;
}

CPeerInLogScope::~CPeerInLogScope()
{
    --t_nInLog;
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
