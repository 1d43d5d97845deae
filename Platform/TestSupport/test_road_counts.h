// The counts of a road's held-back lines as the line gate writes them, read back: the number of
// lines and the road, the hosts named, the lines of other kinds and the last line of each kind
// named ("...   last "<text>" at <time> (from <host>)": its own text, its time, its host).
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace corvtest {

struct RoadCount {
    struct Named {
        QString strText;
        QString strTime; // HH:mm:ss.zzz
        QString strHost; // empty: none named
    };
    quint64 nLines = 0; // none: the kinds it names are of lines counted before
    QString strRoad; // "runtime events from the main station"
    QStringList lstHosts;
    std::vector<Named> lstNamed;
    quint64 nOthers = 0;
    QStringList lstText; // the lines as written
};

// The road counts among these lines, in order; other lines are passed over. A line of a count
// (its hosts going on, a kind named, the other kinds) belongs to the count before it.
inline std::vector<RoadCount> roadCounts(const QStringList& lstLines)
{
    static const QRegularExpression s_oHeader(QStringLiteral("^\\.\\.\\. (?:(\\d+) lines?|the lines) about (.+?) held back(?: before)?(?: \\(from ([^)]*)\\))?"
                                                            "(?:, (\\d+) lines? of other kinds)?$"));
    static const QRegularExpression s_oSame(QStringLiteral("^\\.\\.\\. the same (?:\\d+ )?lines? about .+? held back(?: before)? \\(from ([^)]*)\\)"
                                                          "(?:, (\\d+) lines? of other kinds)?$"));
    static const QRegularExpression s_oNamed(QStringLiteral("^\\.\\.\\.   last \"(.*)\" at (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})(?: \\(from ([^)]*)\\))?$"));
    static const QRegularExpression s_oOthers(QStringLiteral("^\\.\\.\\.   and (\\d+) lines? of other kinds$"));
    const auto hosts = [](const QString& strHosts) {
        // "a, b and N lines of further hosts"
        return strHosts.section(QStringLiteral(" and "), 0, 0).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    };
    std::vector<RoadCount> lstCounts;
    for (const QString& strLine : lstLines) {
        if (const QRegularExpressionMatch oHeader = s_oHeader.match(strLine); oHeader.hasMatch()) {
            RoadCount oCount;
            oCount.nLines = oHeader.captured(1).toULongLong();
            oCount.strRoad = oHeader.captured(2);
            oCount.lstHosts = hosts(oHeader.captured(3));
            oCount.nOthers = oHeader.captured(4).toULongLong();
            oCount.lstText << strLine;
            lstCounts.push_back(oCount);
            continue;
        }
        if (lstCounts.empty())
            continue;
        RoadCount& oCount = lstCounts.back();
        if (const QRegularExpressionMatch oSame = s_oSame.match(strLine); oSame.hasMatch()) {
            oCount.lstHosts += hosts(oSame.captured(1));
            oCount.nOthers += oSame.captured(2).toULongLong();
        } else if (const QRegularExpressionMatch oNamed = s_oNamed.match(strLine); oNamed.hasMatch()) {
            oCount.lstNamed.push_back({oNamed.captured(1), oNamed.captured(2), oNamed.captured(3)});
        } else if (const QRegularExpressionMatch oOthers = s_oOthers.match(strLine); oOthers.hasMatch()) {
            oCount.nOthers += oOthers.captured(1).toULongLong();
        } else {
            continue;
        }
        oCount.lstText << strLine;
    }
    return lstCounts;
}

} // namespace corvtest
