#include "MainWindowText.h"

#include "QtAppFramework/TypedNumbers.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const char* const s_szQaTimeFormat = "yyyyMMdd - hh:mm:ss:zzz";

} // namespace

QString qaLogEntry(const QString& strMsg, const QDateTime& dtNow, const QDateTime& dtLast, bool bNewSession)
{
    const QString strNow = dtNow.toString(QLatin1String(s_szQaTimeFormat));
    QString strLine = QStringLiteral("%1 - %2").arg(strNow, strMsg);
    strLine.remove(QLatin1Char('\n'));
    if (bNewSession) {
        const QString strDashes = QString(40, QLatin1Char('-')) + QLatin1Char('\n');
        return QStringLiteral("\n\n%1%2%3\n%1\n\n%4").arg(strDashes, QStringLiteral("QELQA New Session\n"), strNow, strLine);
    }
    if (strNow != dtLast.toString(QLatin1String(s_szQaTimeFormat)))
        strLine += QLatin1Char('\n');
    return strLine;
}

bool scaleFromText(const QString& strText, int& nScale)
{
    if (strText.isEmpty())
        return false;
    const QString strNumber = strText.contains(QLatin1Char(':')) ? strText.section(QLatin1Char(':'), 1, 1) : strText;
    int nValue = 0;
    // The controller reads -1 and 1 as zoom steps and 0 as nothing: no scale is 1:1 or less.
    if (!typedWholeNumber(strNumber, nValue) || nValue <= 1)
        return false;
    nScale = nValue;
    return true;
}

QString lineOfSender(const QString& strLine, const QString& strSender, const QString& strFollowed)
{
    if (strSender.isEmpty() || strSender == strFollowed)
        return strLine;
    return strLine + QStringLiteral(" (from ") + strSender + QLatin1Char(')');
}

CRuntimeEventLines::CRuntimeEventLines(Clock fnNow) : m_fnNow(std::move(fnNow))
{
    if (!m_fnNow)
        m_fnNow = [] { return std::chrono::steady_clock::now(); };
}

CRuntimeEventLines::Said& CRuntimeEventLines::saidBy(const QString& strSender, PeerSender eSender)
{
    const bool bFollowed = eSender == PeerSender::Followed;
    const auto itFound = m_hashSaid.find(strSender);
    if (itFound != m_hashSaid.end()) {
        m_lstSaid.splice(m_lstSaid.begin(), m_lstSaid, itFound.value());
        m_lstSaid.front().bFollowed = bFollowed;
        return m_lstSaid.front();
    }
    if (static_cast<int>(m_lstSaid.size()) >= kMaxSenders) {
        // A flood of addresses forgets other hosts first.
        auto itGone = std::prev(m_lstSaid.end());
        const auto itOther = std::find_if(m_lstSaid.rbegin(), m_lstSaid.rend(), [](const Said& oSaid) { return !oSaid.bFollowed; });
        if (itOther != m_lstSaid.rend())
            itGone = std::prev(itOther.base());
        m_hashSaid.remove(itGone->strSender);
        m_lstSaid.erase(itGone);
    }
    m_lstSaid.push_front(Said());
    m_lstSaid.front().strSender = strSender;
    m_lstSaid.front().bFollowed = bFollowed;
    m_hashSaid.insert(strSender, m_lstSaid.begin());
    return m_lstSaid.front();
}

CRuntimeEventLines::Pane CRuntimeEventLines::paneFor(int nCode, const QString& strParams, const QString& strSender, PeerSender eSender,
                                                     const std::function<bool()>& fnAdmit)
{
    if (strParams.trimmed().isEmpty())
        return Pane::Debug;
    Said& oSaid = saidBy(strSender, eSender);
    const auto tNow = m_fnNow();
    if (nCode == kStatusCode) {
        if (oSaid.bStatusSaid && oSaid.strStatus == strParams)
            return Pane::Debug;
        if (!fnAdmit()) {
            // Held back: not said, but it came between.
            oSaid.nCode = -1;
            return Pane::None;
        }
        oSaid.strStatus = strParams;
        oSaid.bStatusSaid = true;
        // A changed status comes between the sender's lines.
        oSaid.nCode = -1;
        return Pane::Output;
    }
    const auto oWindow = std::chrono::milliseconds(kRepeatWithinMs);
    const bool bAlarm = nCode == kAlarmCode;
    const bool bReply = nCode >= kFirstReplyCode && nCode <= kLastReplyCode;
    // Compared as the line writes it.
    const QString strWritten = bAlarm ? QString() : cutForLog(strParams);
    // A reply's last text said is the one to compare with, whatever its text.
    const auto itLately = std::find_if(oSaid.lstLately.begin(), oSaid.lstLately.end(),
                                       [&](const Heard& oHeard) { return oHeard.nCode == nCode && (bReply || oHeard.strText == strWritten); });
    const bool bRepeat = bAlarm ? oSaid.nCode == nCode && oSaid.strText == strParams && tNow - oSaid.tLast < oWindow
                                : itLately != oSaid.lstLately.end() && itLately->strText == strWritten && tNow - itLately->tLast < oWindow;
    if (!bRepeat && !fnAdmit()) {
        // Held back (counted in the log): not said, but the sender's lines after it are judged
        // against what came, so that the same alarm again is not taken for a repeat of the one
        // said before it.
        oSaid.nCode = -1;
        if (bAlarm)
            oSaid.lstLately.clear();
        return Pane::None;
    }
    oSaid.nCode = nCode;
    oSaid.strText = strParams;
    oSaid.tLast = tNow;
    if (bAlarm) {
        // Lines said before an alarm are news again after it.
        oSaid.lstLately.clear();
    } else {
        if (itLately != oSaid.lstLately.end())
            oSaid.lstLately.erase(itLately);
        else if (static_cast<int>(oSaid.lstLately.size()) >= kRepeatTexts)
            oSaid.lstLately.erase(oSaid.lstLately.begin());
        oSaid.lstLately.push_back({nCode, strWritten, tNow});
    }
    return bRepeat ? Pane::Debug : Pane::Output;
}

QString sounderWindowTitle(int nModel)
{
    return QStringLiteral("Corvane for Ulma%1").arg(nModel);
}
