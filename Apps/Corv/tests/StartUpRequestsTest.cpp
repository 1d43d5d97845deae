// The main station's plan notice ("$QELPLANFILE") at each stage of the program's start, from its
// own address to the window with the viewer-server stand-in: the window made and not yet shown
// (no view, the GUI thread not yet serving), before the first position (no station followed),
// behind projection texts that wait for their bound, while a survey opens, with the first
// position, once the station's link runs. Each notice opens the station's plan; one the program
// cannot carry out (no plan file, or a grid or plan the link brings instead) leaves a line in
// Corv.log. A process of its own: the start happens once.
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
// open the plan whose line is nLine, or write a line in Corv.log holding strLine; fnAlso says
// what else is not as the stage's datagrams asked (empty: all is).
struct Stage {
    const char* szName;
    std::function<QString()> fnReach;
    std::function<void()> fnSend;
    int nLine = 0;
    QString strLine;
    std::function<QString()> fnAlso;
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

    static bool writePlan(int nLine)
    {
        return corvtest::writeWindowsFile(remotePlan(), "ASCIIPLAN 1\nLINE " + QByteArray::number(nLine) + "\nP 0 0\nP 50 50\nEND\n");
    }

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
};

// Each stage in turn, as a start goes through them. Before, a notice that found no plan file
// and a grid or plan name the link brings instead were dropped without a line.
TEST_F(StationRequestsAtStart, EachStageOpensTheStationsPlanOrSaysWhyNot)
{
    const auto notice = [this] { send("$QELPLANFILE"); };
    const std::vector<Stage> lstStages = {
        // The runtime link reads; the GUI thread has not served yet and there is no view.
        {"window made, not shown",
         [this] {
             if (!m_oUnderTest.start(false))
                 return QStringLiteral("the viewer server did not start");
             m_poLines = std::make_unique<corvtest::ProgramLines>();
             return COrlexViewer::existingInstance()->isViewerCreated() ? QStringLiteral("a view exists") : QString();
         },
         notice, 31, QString(), nullptr},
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
         notice, 32, QString(), nullptr},
        // The fifth text of a second waits for the bound; the notice waits behind it.
        {"behind projection texts waiting for their bound", [] { return QString(); },
         [this, notice] {
             for (int n = 0; n < 6; ++n)
                 send(projection(31 + n % 2));
             notice();
         },
         33, QString(),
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
         34, QString(),
         [] {
             for (const QString& strSurvey : COrlexViewer::existingInstance()->getDataManager()->getSurveys())
                 if (strSurvey.endsWith(QLatin1String("station/A"), Qt::CaseInsensitive))
                     return QString();
             return QStringLiteral("the survey did not open");
         }},
        // The notice waits as another host's until the position makes its sender the station.
        {"with the first position", [] { return QString(); },
         [this, notice] {
             notice();
             sendFirstPosition();
         },
         35, QString(), nullptr},
        {"the station's link running",
         [this] {
             return corvtest::waitUntil([this] { return followedStation().contains(QLatin1String(Station)); }, StageMs)
                        ? QString()
                        : QStringLiteral("the station is not followed");
         },
         notice, 36, QString(), nullptr},
        {"no plan file",
         [] { return QFile::remove(platform::toNativePath(remotePlan())) ? QString() : QStringLiteral("the plan file stayed"); },
         notice, 0, QStringLiteral("Plan notice of the main station 127.0.0.2 not carried out: there is no plan file"), nullptr},
        // The link brings the station's grids and plans: their names are not followed.
        {"a plan named while the link runs", [] { return QString(); },
         [this] { send("$PQQEL,CVN_SHOW_PLAN,C:/qeldata/Grids/station/plans/P.asciiplan"); }, 0,
         QStringLiteral("CVN_SHOW_PLAN of the main station 127.0.0.2 not taken while the station's link runs"), nullptr},
        {"a grid named while the link runs", [] { return QString(); },
         [this] { send("$PQQEL,CVN_OPEN_GRID," + stationSurvey().toLatin1()); }, 0,
         QStringLiteral("CVN_OPEN_GRID of the main station 127.0.0.2 not taken while the station's link runs"), nullptr},
    };
    for (const Stage& oStage : lstStages) {
        SCOPED_TRACE(oStage.szName);
        ASSERT_TRUE(corvtest::waitUntil([this] { return idle(); }, StageMs)) << "the stage before still runs";
        if (oStage.nLine > 0) {
            ASSERT_TRUE(writePlan(oStage.nLine));
        }
        const QString strOff = oStage.fnReach();
        ASSERT_TRUE(strOff.isEmpty()) << strOff.toStdString();
        const auto tSent = corvtest::PeerClock::now();
        oStage.fnSend();
        if (oStage.nLine > 0) {
            EXPECT_TRUE(corvtest::waitUntil([&] { return planLine() == oStage.nLine; }, StageMs)) << "the plan holds line " << planLine();
        } else {
            EXPECT_TRUE(corvtest::waitUntil([&] { return m_poLines->logged(oStage.strLine, tSent); }, StageMs)) << "no line in Corv.log";
            EXPECT_EQ(planLine(), 36) << "the plan changed";
        }
        if (oStage.fnAlso) {
            QString strAlso;
            EXPECT_TRUE(corvtest::waitUntil([&] { return (strAlso = oStage.fnAlso()).isEmpty(); }, StageMs)) << strAlso.toStdString();
        }
    }
}

} // namespace
