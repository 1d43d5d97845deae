// The main station's plan notice ("$QELPLANFILE") at each stage of the program's start, from its
// own address to the window with the viewer-server stand-in: the window made and not yet shown
// (no view, the GUI thread not yet serving), before the first position (no station followed),
// behind projection texts that wait for their bound, while a survey opens, with the first
// position, once the station's link runs. Each notice opens the station's plan; a request the
// program cannot carry out (no plan file, a plan file the planning library refuses, a line the
// plan does not hold, a grid or plan the link brings instead) leaves a line in Corv.log, and in
// the Output pane when the followed station asked. A process of its own: the start happens once.
#include "CorvMainWindow.h"
#include "PeerStation.h"
#include "PositionDatagram.h"

#include "Common/CorvPaths.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_loopback_sender.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

constexpr int PortAdd = 2900;
constexpr quint16 PositionPort = 25125 + PortAdd;
constexpr quint16 ControlPort = 25135 + PortAdd;
constexpr quint16 LinkPort = 16655;
const char* const Station = "127.0.0.2";
// What the program does for a notice is done within this, on a loaded machine too.
constexpr int StageMs = 20000;

QString remotePlan()
{
    return programDataPath() + QStringLiteral("plans/_remote.asciiplan");
}

QString stationSurvey()
{
    return QStringLiteral("C:/qeldata/Grids/station/A");
}

QByteArray projection(int nZone)
{
    return "$PQQEL,CVN_PROJECTION,<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=" + QByteArray::number(nZone)
           + " +north +ellps=WGS84 +units=cm\r\n";
}

CPlanningLib* planning()
{
    COrlexViewer* poViewer = COrlexViewer::existingInstance();
    CPlanningInterf* poInterf = poViewer ? poViewer->getPlanningInterf() : nullptr;
    return poInterf ? poInterf->getPlanningLib().get() : nullptr;
}

// The plan's line, or 0 when the plan holds none of the stages' lines.
int planLine()
{
    CPlanningLib* poPlanning = planning();
    for (int nLine = 31; poPlanning && nLine < 60; ++nLine)
        if (poPlanning->isPlanObject(static_cast<std::uint64_t>(nLine)) == 0)
            return nLine;
    return 0;
}

// A stage of the start: what brings the program there (empty when it is there, else what is not
// as the stage needs it), the datagrams the station sends then, and what the program must do:
// open the plan whose line is nLine, or write a line in Corv.log holding each of lstRefused and
// leave the plan as it was (bCleared: cleared, as a notice clears the plan before it opens the
// station's); fnAlso says what else is not as the stage's datagrams asked (empty: all is).
struct Stage {
    const char* szName;
    std::function<QString()> fnReach;
    std::function<void()> fnSend;
    int nLine = 0;
    QStringList lstRefused;
    std::function<QString()> fnAlso;
    bool bCleared = false;
};

class StationRequestsAtStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        initCorvResources();
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        // No pin: the station is followed once it sends the first position.
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("gui.ini"),
                                               "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + QByteArray::number(PortAdd) + "\n"));
        QDir().mkpath(platform::toNativePath(stationSurvey() + QStringLiteral("/Terrain")));
        ASSERT_TRUE(corvtest::writeWindowsFile(stationSurvey() + QStringLiteral("/qel_projv6.txt"), projection(31).mid(22)));
        ASSERT_TRUE(m_oStation.bound());
    }

    static QByteArray planText(int nLine) { return "ASCIIPLAN 1\nLINE " + QByteArray::number(nLine) + "\nP 0 0\nP 50 50\nEND\n"; }
    static bool writePlan(int nLine) { return corvtest::writeWindowsFile(remotePlan(), planText(nLine)); }

    // Nothing of the station's waits for the runtime link's bounds or the GUI thread: a notice
    // still waiting would read the next stage's plan file.
    bool idle() const
    {
        return !m_oUnderTest.window() || corvtest::nothingWaits(*m_oUnderTest.window());
    }

    void send(const QByteArray& baDatagram) { EXPECT_TRUE(m_oStation.send(baDatagram)) << baDatagram.constData(); }

    void sendFirstPosition()
    {
        corvtest::PositionFix oFix;
        oFix.nLatitude = 1200000000;
        oFix.nLongitude = 100000000;
        EXPECT_TRUE(m_oStation.sendTo(corvtest::positionDatagram(oFix), PositionPort));
    }

    QString followedStation() const { return corvtest::followedStationEntry(*m_oUnderTest.window()); }

    // Whether a line holding each of the parts went to Corv.log since t.
    bool logged(const QStringList& lstParts, corvtest::PeerClock::time_point t) const
    {
        for (const corvtest::ProgramLines::Line& oLine : m_poLines->since(t))
            if (oLine.bLog && std::all_of(lstParts.begin(), lstParts.end(), [&oLine](const QString& strPart) { return oLine.text.contains(strPart); }))
                return true;
        return false;
    }

    // Whether a line of the Output pane holds each of the parts.
    bool inOutputPane(const QStringList& lstParts) const
    {
        auto* poPane = m_oUnderTest.window()->findChild<COutputWindow*>(QStringLiteral("OutputGeneral"));
        for (const QString& strLine : poPane ? poPane->textEdit()->toPlainText().split(QLatin1Char('\n')) : QStringList())
            if (std::all_of(lstParts.begin(), lstParts.end(), [&strLine](const QString& strPart) { return strLine.contains(strPart); }))
                return true;
        return false;
    }
    std::function<QString()> saidInOutputPane(const QStringList& lstParts) const
    {
        return [this, lstParts] { return inOutputPane(lstParts) ? QString() : QStringLiteral("not in the Output pane"); };
    }

    // Whether the viewer server holds the plan's line.
    bool lineInView(int nLine)
    {
        for (const QJsonValue& vObject : m_oControl.state().value(QStringLiteral("objects")).toArray())
            if (vObject.toObject().value(QStringLiteral("id")).toString() == QString::number(nLine)
                && vObject.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("Line"))
                return true;
        return false;
    }

    corvtest::LoopbackSender m_oStation{Station, ControlPort};
    corvtest::WindowWithViewer m_oUnderTest;
    orlex_standin::StandinControl m_oControl;
    // From the window's start on (its logging), gone before the window.
    std::unique_ptr<corvtest::ProgramLines> m_poLines;
    // The station's end of its link, once a stage needs it.
    std::unique_ptr<corvtest::LinkServer> m_poLink;
};

// Each stage in turn, as a start goes through them. Before, a notice that found no plan file, a
// plan file the planning library refused, an activation of a line the plan does not hold and a
// grid or plan name the link brings instead were dropped without a line.
TEST_F(StationRequestsAtStart, EachStageOpensTheStationsPlanOrSaysWhyNot)
{
    const auto notice = [this] { send("$QELPLANFILE"); };
    // The station's plan file as the planning library refuses it, with a projection beside it or none.
    const auto remotePlanHolds = [](const QByteArray& baContent, const QByteArray& baBeside = QByteArray()) {
        return [baContent, baBeside] {
            const QString strBeside = QString(remotePlan()).replace(QLatin1String(".asciiplan"), QLatin1String(".projection"));
            QFile::remove(platform::toNativePath(strBeside));
            const bool bWritten =
                corvtest::writeWindowsFile(remotePlan(), baContent) && (baBeside.isEmpty() || corvtest::writeWindowsFile(strBeside, baBeside));
            return bWritten ? QString() : QStringLiteral("the plan file was not written");
        };
    };
    const QString strRefusedNotice = QStringLiteral("Plan notice of the main station 127.0.0.2 not carried out: ");
    const QStringList lstNoFile{strRefusedNotice + QStringLiteral("there is no plan file")};
    const QStringList lstNotALine{QStringLiteral("CVN_ACT_LINE of the main station 127.0.0.2 not carried out: the plan holds no line 77")};
    const QStringList lstDamaged{strRefusedNotice + QStringLiteral("Job "), QStringLiteral("_remote.asciiplan refused: line 4: bad point")};
    const QStringList lstTooLarge{strRefusedNotice + QStringLiteral("Cannot read "), QStringLiteral("_remote.asciiplan: too large")};
    const QStringList lstUnconvertible{strRefusedNotice + QStringLiteral("Job "), QStringLiteral("_remote.asciiplan refused: "),
                                       QStringLiteral("no coordinate system PROJ knows")};
    const QStringList lstLinkPlan{QStringLiteral("Plan received over the link of the main station not carried out: Job "),
                                  QStringLiteral("_default.asciiplan refused: line 3: bad point")};
    // No station is followed yet: the sender is named by its address alone.
    const QStringList lstOthersPlan{QStringLiteral("CVN_SHOW_PLAN of 127.0.0.2 not carried out: Job "), QStringLiteral("D.asciiplan refused: line 3: bad point")};
    const std::vector<Stage> lstStages = {
        // The runtime link reads; the GUI thread has not served yet and there is no view.
        {"window made, not shown",
         [this] {
             if (!m_oUnderTest.start(false))
                 return QStringLiteral("the viewer server did not start");
             m_poLines = std::make_unique<corvtest::ProgramLines>();
             return COrlexViewer::existingInstance()->isViewerCreated() ? QStringLiteral("a view exists") : QString();
         },
         notice, 31, {}, nullptr},
        {"shown and set up, no position yet",
         [this] {
             // The plan opened before there was a view is in it once there is one.
             m_oUnderTest.window()->show();
             if (!m_oControl.connectTo(m_oUnderTest.server()->controlPath()))
                 return QStringLiteral("no control of the viewer server");
             if (!corvtest::waitUntil([this] { return m_oUnderTest.window()->isInitialised() && lineInView(31); }, StageMs))
                 return QStringLiteral("the view was not set up with the plan opened before it");
             return followedStation().contains(QLatin1String(Station)) ? QStringLiteral("a station is followed") : QString();
         },
         notice, 32, {}, nullptr},
        // The fifth text of a second waits for the bound; the notice waits behind it.
        {"behind projection texts waiting for their bound", [] { return QString(); },
         [this, notice] {
             for (int n = 0; n < 6; ++n)
                 send(projection(31 + n % 2));
             notice();
         },
         33, {},
         [] {
             // The texts' order held: the last one is the view's.
             const std::string& strTarget = CProjection::instance()->targetCrs();
             return strTarget.find("zone=32") != std::string::npos ? QString() : QString::fromStdString(strTarget);
         }},
        {"while a survey opens", [] { return QString(); },
         [this, notice] {
             send("$PQQEL,CVN_OPEN_GRID," + stationSurvey().toLatin1());
             notice();
         },
         34, {},
         [] {
             for (const QString& strSurvey : COrlexViewer::existingInstance()->getDataManager()->getSurveys())
                 if (strSurvey.endsWith(QLatin1String("station/A"), Qt::CaseInsensitive))
                     return QString();
             return QStringLiteral("the survey did not open");
         }},
        // The planning library refuses the plan file another host names: the open clears the plan
        // first, as a notice does.
        {"a damaged plan named before any station is followed",
         [] {
             return corvtest::writeWindowsFile(QStringLiteral("C:/qeldata/Grids/station/plans/D.asciiplan"), "ASCIIPLAN 1\nLINE 5\nP 0\nEND\n")
                        ? QString()
                        : QStringLiteral("the plan file was not written");
         },
         [this] { send("$PQQEL,CVN_SHOW_PLAN,C:/qeldata/Grids/station/plans/D.asciiplan"); }, 0, lstOthersPlan, nullptr, true},
        // The notice waits as another host's until the position makes its sender the station.
        {"with the first position", [] { return QString(); },
         [this, notice] {
             notice();
             sendFirstPosition();
         },
         35, {}, nullptr},
        {"the station's link running",
         [this] {
             return corvtest::waitUntil([this] { return followedStation().contains(QLatin1String(Station)); }, StageMs)
                        ? QString()
                        : QStringLiteral("the station is not followed");
         },
         notice, 36, {}, nullptr},
        {"no plan file",
         [] { return QFile::remove(platform::toNativePath(remotePlan())) ? QString() : QStringLiteral("the plan file stayed"); },
         notice, 0, lstNoFile, saidInOutputPane(lstNoFile)},
        // The link brings the station's grids and plans: their names are not followed.
        {"a plan named while the link runs", [] { return QString(); },
         [this] { send("$PQQEL,CVN_SHOW_PLAN,C:/qeldata/Grids/station/plans/P.asciiplan"); }, 0,
         {QStringLiteral("CVN_SHOW_PLAN of the main station 127.0.0.2 not taken while the station's link runs")}, nullptr},
        {"a grid named while the link runs", [] { return QString(); },
         [this] { send("$PQQEL,CVN_OPEN_GRID," + stationSurvey().toLatin1()); }, 0,
         {QStringLiteral("CVN_OPEN_GRID of the main station 127.0.0.2 not taken while the station's link runs")}, nullptr},
        // The library refuses to activate a line it does not hold in its own log alone.
        {"a line the plan does not hold activated", [] { return QString(); }, [this] { send("$PQQEL,CVN_ACT_LINE,77"); }, 0, lstNotALine,
         saidInOutputPane(lstNotALine)},
        // Plan files the planning library refuses; it says those of names beginning with "_" in
        // the Debug pane alone.
        {"a damaged plan file", remotePlanHolds("ASCIIPLAN 1\nLINE 36\nP 0 0\nP 50\nEND\n"), notice, 0, lstDamaged,
         saidInOutputPane(lstDamaged), true},
        {"a plan file beyond the size of a job",
         [] {
             QFile oPlan(platform::toNativePath(remotePlan()));
             return oPlan.open(QIODevice::WriteOnly | QIODevice::Truncate) && oPlan.resize(16 * 1024 * 1024 + 1)
                        ? QString()
                        : QStringLiteral("the plan file was not made");
         },
         notice, 0, lstTooLarge, saidInOutputPane(lstTooLarge), true},
        {"a plan file in a projection that cannot be converted", remotePlanHolds(planText(36), "+proj=nonsense +units=m\n"), notice, 0,
         lstUnconvertible, saidInOutputPane(lstUnconvertible), true},
        // The same refusal on the other road of the station's plans: the plan it shares, under
        // the name it has there.
        {"a damaged plan over the station's link",
         [this] {
             m_poLink = std::make_unique<corvtest::LinkServer>(Station, LinkPort);
             return m_poLink->listening() && corvtest::waitUntil([this] { return m_poLink->connected(); }, StageMs)
                        ? QString()
                        : QStringLiteral("the station's link did not come");
         },
         [this] {
             EXPECT_TRUE(m_poLink->send(corvtest::linkRecord(QStringLiteral("_default.asciiplan"), QStringLiteral("C:/plans"), "ASCIIPLAN 1\nLINE 40\nP 0\nEND\n")));
         },
         0, lstLinkPlan, saidInOutputPane(lstLinkPlan), true},
    };
    for (const Stage& oStage : lstStages) {
        SCOPED_TRACE(oStage.szName);
        ASSERT_TRUE(corvtest::waitUntil([this] { return idle(); }, StageMs)) << "the stage before still runs";
        if (oStage.nLine > 0) {
            ASSERT_TRUE(writePlan(oStage.nLine));
        }
        const QString strOff = oStage.fnReach();
        ASSERT_TRUE(strOff.isEmpty()) << strOff.toStdString();
        const int nLineBefore = planLine();
        const auto tSent = corvtest::PeerClock::now();
        oStage.fnSend();
        if (oStage.nLine > 0) {
            EXPECT_TRUE(corvtest::waitUntil([&] { return planLine() == oStage.nLine; }, StageMs)) << "the plan holds line " << planLine();
        } else {
            EXPECT_TRUE(corvtest::waitUntil([&] { return logged(oStage.lstRefused, tSent); }, StageMs))
                << "no line in Corv.log holding " << oStage.lstRefused.join(QStringLiteral(" ... ")).toStdString();
            EXPECT_EQ(planLine(), oStage.bCleared ? 0 : nLineBefore) << "the plan";
        }
        if (oStage.fnAlso) {
            QString strAlso;
            EXPECT_TRUE(corvtest::waitUntil([&] { return (strAlso = oStage.fnAlso()).isEmpty(); }, StageMs)) << strAlso.toStdString();
        }
    }
}

} // namespace
