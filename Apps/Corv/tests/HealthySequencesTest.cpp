// The main station's ordinary sequences, sent from its own address to the window with the
// viewer-server stand-in: every command that changes what the window shows, as a burst and at
// 10, 50 and 200 ms intervals (the GUI thread busy or answering meanwhile), alone and while
// another host floods the position, depth and control ports. Each sequence ends as if its
// commands had run one after the other in the order sent: nothing asked for is lost, and what a
// later command undoes stays undone. One window for the suite.
#include "CorvMainWindow.h"
#include "ModalResponder.h"
#include "SettingsMapViewer.h"
#include "WindowWithViewer.h"

#include "Common/CorvPaths.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "PositionDatagram.h"
#include "RuntimeTestLink.h"
#include "Projection/Projection.h"
#include "QtAppFramework/SettingsManager.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_loopback_sender.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::WindowWithViewer;
using Clock = std::chrono::steady_clock;

constexpr int PortAdd = 2500;
const char* const MainStation = "127.0.0.2";
const char* const OtherHost = "127.0.0.3";
// A station the operator may follow instead of the main station; it sends nothing.
const char* const SilentStation = "127.0.0.5";

QByteArray projectionText(int nZone)
{
    return "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=" + QByteArray::number(nZone) + " +north +ellps=WGS84 +units=cm\r\n";
}

// Surveys below the grid root, each with its projection: W lies in zone 32, the others in 31.
QString survey(const char* szName)
{
    return QStringLiteral("C:/qeldata/Grids/station/") + QLatin1String(szName);
}

QString plan(const char* szName)
{
    return QStringLiteral("C:/qeldata/Grids/station/plans/") + QLatin1String(szName) + QStringLiteral(".asciiplan");
}

QByteArray readFile(const QString& strWindowsPath)
{
    QFile oFile(platform::toNativePath(strWindowsPath));
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

COrlexViewer* viewer()
{
    return COrlexViewer::existingInstance();
}

COrlexDataManager* surveys()
{
    return viewer()->getDataManager();
}

CPlanningLib* planning()
{
    CPlanningInterf* poInterf = viewer()->getPlanningInterf();
    return poInterf ? poInterf->getPlanningLib().get() : nullptr;
}

// One step of a sequence: a datagram of the main station, or the operator following a station.
struct Step {
    QByteArray baDatagram;
    QString strFollow;
};

Step datagram(const QByteArray& baText)
{
    return {baText, QString()};
}

Step openGrid(const char* szSurvey)
{
    return datagram("$PQQEL,CVN_OPEN_GRID," + survey(szSurvey).toLatin1());
}

const Step s_oCloseGrids = datagram("$PQQEL,CVN_CLOSE_GRID");

Step showPlan(const char* szPlan)
{
    return datagram("$PQQEL,CVN_SHOW_PLAN," + plan(szPlan).toLatin1());
}

const Step s_oHidePlan = datagram("$PQQEL,CVN_HIDE_PLAN");
const Step s_oPlanNotice = datagram("$QELPLANFILE");

Step activateLine(int nLine)
{
    return datagram("$PQQEL,CVN_ACT_LINE," + QByteArray::number(nLine));
}

const Step s_oDeactivateLine = datagram("$PQQEL,CVN_DEACT_LINE");

Step logging(bool bOn)
{
    return datagram(QByteArray("$PQQEL,CVN_LOGSTATE,") + (bOn ? "1" : "0"));
}

Step corridorWidth(int nWidth)
{
    return datagram("$PQQEL,CORR_WIDTH," + QByteArray::number(nWidth));
}

Step dynamicObject(const char* szName, int nLon, int nLat)
{
    return datagram("$PQQEL,DYN_OBJ," + QByteArray(szName) + "," + QByteArray::number(nLon) + "," + QByteArray::number(nLat) + ",-3,D");
}

Step projection(int nZone)
{
    return datagram("$PQQEL,CVN_PROJECTION," + projectionText(nZone));
}

Step contourDepth(const char* szDepth)
{
    return datagram("$TVQEL,31,a,b,c,d,e,f,g,h,i," + QByteArray(szDepth));
}

// The sounder S1 started in a survey: the survey's folder, then the start.
std::vector<Step> started(const char* szSurvey)
{
    return {datagram("$TVQEL,0,461,default:S1,f4," + survey(szSurvey).toLatin1() + ",f6"), datagram("$TVQEL,0,452,default:S1,0")};
}

Step follow(const char* szAddress)
{
    return {QByteArray(), QLatin1String(szAddress)};
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> lstParts)
{
    std::vector<Step> lstSteps;
    for (const std::vector<Step>& lstPart : lstParts)
        lstSteps.insert(lstSteps.end(), lstPart.begin(), lstPart.end());
    return lstSteps;
}

// How a sequence is sent: the pause between two steps, and whether the GUI thread answers
// meanwhile or is busy until the runtime link has taken the whole sequence.
struct Timing {
    const char* szName;
    int nIntervalMs;
    bool bGuiBusy;
};

const Timing s_aTimings[] = {
    {"burst, GUI busy", 0, true},
    {"10 ms apart", 10, false},
    {"50 ms apart, GUI busy", 50, true},
    {"200 ms apart", 200, false},
};

// Another host sending on the position, depth and control ports, a few thousand datagrams a
// second each, until it is destroyed: positions, depths and synchronisation-unit statuses, which
// the window takes from any host.
class OtherHostFlood {
public:
    explicit OtherHostFlood(const CUlmaRuntime::SocketPorts& oPorts) : m_oSender(OtherHost, oPorts.control)
    {
        if (!m_oSender.bound())
            return;
        m_oThread = std::thread([this, oPorts] {
            corvtest::PositionFix oFix;
            oFix.nLatitude = 1200000000;
            oFix.nLongitude = 100000000;
            const QByteArray baDepths = depths();
            for (int n = 0; !m_bStop; ++n) {
                // 50 of each every 10 ms.
                for (int i = 0; i < 50; ++i) {
                    ++oFix.nLatitude;
                    m_nSent += m_oSender.sendTo(corvtest::positionDatagram(oFix), oPorts.position);
                    m_nSent += m_oSender.sendTo(baDepths, oPorts.depth);
                    m_nSent += m_oSender.sendTo("$IITVQ,2,PPS," + QByteArray::number(n % 3) + ",ZDA,1", oPorts.control);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~OtherHostFlood()
    {
        m_bStop = true;
        if (m_oThread.joinable())
            m_oThread.join();
    }
    OtherHostFlood(const OtherHostFlood&) = delete;
    OtherHostFlood& operator=(const OtherHostFlood&) = delete;

    bool running() const { return m_oThread.joinable(); }
    int sent() const { return m_nSent; }

private:
    static QByteArray depths()
    {
        QByteArray baBytes = "$TVQEL,30,OTHER,1,1,0,1,";
        for (const qint32 nValue : {100, -250, 1234, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}) {
            char acBytes[4];
            qToLittleEndian(nValue, acBytes);
            baBytes.append(acBytes, 4);
        }
        return baBytes;
    }

    corvtest::LoopbackSender m_oSender;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nSent{0};
    std::thread m_oThread;
};

class HealthySequences : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(WindowWithViewer::prepareProcess());
        qputenv("CORV_OBJECTS_LOG", objectsLog().toUtf8());
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("gui.ini"),
                              "[RUNTIME]\nCorvNoMCAST=true\nCorvPortAdd=" + QByteArray::number(PortAdd) + "\nMainStationAddress="
                                  + MainStation + "\n"));
        for (const char* szSurvey : {"A", "B", "C", "D", "E", "X", "W", "S00", "S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08",
                                     "S09", "S10", "S11", "S12", "S13", "S14", "S15", "S16", "S17", "S18", "S19"}) {
            QDir().mkpath(platform::toNativePath(survey(szSurvey) + QStringLiteral("/Terrain")));
            ASSERT_TRUE(corvtest::writeWindowsFile(survey(szSurvey) + QStringLiteral("/qel_projv6.txt"), projectionText(*szSurvey == 'W' ? 32 : 31)));
        }
        ASSERT_TRUE(corvtest::writeWindowsFile(plan("P1"), "ASCIIPLAN 1\nLINE 11\nP 0 0\nP 100 0\nEND\nLINE 12\nP 0 50\nP 100 50\nEND\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(plan("P2"), "ASCIIPLAN 1\nLINE 21\nP 0 0\nP 0 100\nEND\n"));
        ASSERT_TRUE(corvtest::writeWindowsFile(programDataPath() + QStringLiteral("plans/_remote.asciiplan"), "ASCIIPLAN 1\nLINE 31\nP 0 0\nP 50 50\nEND\n"));
        s_poUnderTest = new WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poUnderTest->window()->isInitialised(); }, 30000));
        s_poControl = new orlex_standin::StandinControl();
        ASSERT_TRUE(s_poControl->connectTo(s_poUnderTest->server()->controlPath()));
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        ASSERT_NE(poRuntime, nullptr);
        ASSERT_EQ(poRuntime->boundPorts().control, 25135 + PortAdd);
        s_poStation = new corvtest::LoopbackSender(MainStation, poRuntime->boundPorts().control);
        ASSERT_TRUE(s_poStation->bound());
        // The marker that closes a sequence is the version reply, relayed in the order read.
        QObject::connect(
            poRuntime, &CUlmaRuntime::relayToMapView, poRuntime,
            [](int nCode, const QString& strText) {
                if (nCode == 1000 && strText.startsWith(QLatin1String("marker")))
                    s_nMarkerSeen = strText.mid(6).toInt();
            },
            Qt::DirectConnection);
        // The vessel's sounder, and the logging label shown so that the view says the state.
        ASSERT_TRUE(s_poStation->send("$TVQEL,0,450,x,,S1"));
        viewer()->setLoggingLabelVisibility(true);
        CSettingsManager::instance()->setValue(16, CSettingsMapViewer::SafetyCountorVisibility, true, false);
        CSettingsManager::instance()->setValue(16, CSettingsMapViewer::SafetyContourColor, QVariant(), false);
    }

    static void TearDownTestSuite()
    {
        delete s_poStation;
        s_poStation = nullptr;
        delete s_poControl;
        s_poControl = nullptr;
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
    }

    static CMainWindow& window() { return *s_poUnderTest->window(); }

    static QString objectsLog() { return corvtest::scratchDir() + QStringLiteral("/objects.jsonl"); }

    // The calls of the object library logged from byte nFrom of its log on, named szCall.
    static QList<QJsonObject> objectCalls(qint64 nFrom, const char* szCall)
    {
        QList<QJsonObject> lstCalls;
        QFile oLog(objectsLog());
        if (!oLog.open(QIODevice::ReadOnly) || !oLog.seek(nFrom))
            return lstCalls;
        for (const QByteArray& baLine : oLog.readAll().split('\n')) {
            const QJsonObject oCall = QJsonDocument::fromJson(baLine).object();
            if (oCall.value(QStringLiteral("call")).toString() == QLatin1String(szCall))
                lstCalls << oCall;
        }
        return lstCalls;
    }

    static qint64 objectsLogSize() { return QFileInfo(objectsLog()).size(); }

    // Nothing waits for the runtime link's bounds or the GUI thread, and no survey is still loading.
    static bool idle()
    {
        return CUlmaRuntime::instance(4)->controlWorkWaiting() == 0 && CPostingGuiSink::jobsWaiting() == 0
               && window().runtimeEventsWaiting() == 0 && surveys()->getPendingSurveys().isEmpty();
    }

    static bool loaded()
    {
        return corvtest::waitUntil([] { return surveys()->getPendingSurveys().isEmpty(); }, 20000);
    }

    // The states a row looks at.
    static QString openSurveys()
    {
        QStringList lstNames;
        for (const QString& strSurvey : surveys()->getSurveys())
            lstNames << QDir(strSurvey).dirName();
        lstNames.sort();
        return lstNames.join(QLatin1Char(' '));
    }

    static QString shownPlan()
    {
        CPlanningLib* poPlanning = planning();
        if (!poPlanning)
            return QStringLiteral("no planning");
        QString strPlan = QStringLiteral("none");
        const std::map<int, const char*> mapFirstLines = {{11, "P1"}, {21, "P2"}, {31, "remote"}};
        for (const auto& [nLine, szPlan] : mapFirstLines)
            if (poPlanning->isPlanObject(static_cast<std::uint64_t>(nLine)) == 0)
                strPlan = QLatin1String(szPlan);
        return strPlan + (poPlanning->m_nActiveLine == -1 ? QStringLiteral(", no line") : QStringLiteral(", line %1").arg(poPlanning->m_nActiveLine));
    }

    static QString loggingLabel()
    {
        for (const QJsonValue& vObject : s_poControl->state().value(QStringLiteral("objects")).toArray()) {
            const QString strText = vObject.toObject().value(QStringLiteral("text")).toString();
            if (strText.startsWith(QLatin1String("Logging O")))
                return strText;
        }
        return QStringLiteral("no label");
    }

    static QString safetyContour()
    {
        COrlexGrid* poGrid = surveys()->getActiveSurvey();
        ColorMap* poMap = poGrid ? poGrid->getColorMap(0, 0, 0) : nullptr;
        if (!poMap)
            return QStringLiteral("no active survey");
        return poMap->stopList().isEmpty() ? QStringLiteral("no band") : poMap->stopList().value(0).toString();
    }

    static QString viewProjection()
    {
        const QString strTarget = QString::fromStdString(CProjection::instance()->targetCrs());
        return strTarget.contains(QLatin1String("zone=32")) ? QStringLiteral("zone 32")
               : strTarget.contains(QLatin1String("zone=31")) ? QStringLiteral("zone 31")
                                                               : strTarget;
    }

    static QString dataFolderProjection()
    {
        const QByteArray baText = readFile(programDataPath() + QStringLiteral("qel_projv6.txt"));
        return baText == projectionText(31) ? QStringLiteral("zone 31") : baText == projectionText(32) ? QStringLiteral("zone 32") : QStringLiteral("other");
    }

    static QString followedStation()
    {
        for (QAction* poAction : window().findChildren<QAction*>())
            if (poAction->text().startsWith(QLatin1String("Followed Station")))
                return poAction->text();
        return QStringLiteral("no entry");
    }

    // Sends the steps as the timing says, then the marker; false when the runtime link did not
    // take them all.
    static bool sendSequence(const std::vector<Step>& lstSteps, const Timing& oTiming)
    {
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        const auto pause = [&](int nMs) {
            if (oTiming.bGuiBusy)
                std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
            else
                corvtest::waitUntil([] { return false; }, nMs);
        };
        bool bFollowed = false;
        for (std::size_t i = 0; i < lstSteps.size(); ++i) {
            if (i > 0 && oTiming.nIntervalMs > 0)
                pause(oTiming.nIntervalMs);
            const Step& oStep = lstSteps[i];
            if (!oStep.strFollow.isNull()) {
                bFollowed = true;
                const QString strAddress = oStep.strFollow;
                QMetaObject::invokeMethod(poRuntime, [poRuntime, strAddress] { poRuntime->followStation(strAddress); }, Qt::QueuedConnection);
            } else if (!s_poStation->send(oStep.baDatagram)) {
                return false;
            }
        }
        const int nMarker = ++s_nMarkerSent;
        if (bFollowed) {
            // After the operator's choices, on the runtime thread (a datagram could be read first).
            QMetaObject::invokeMethod(poRuntime, [nMarker] { s_nMarkerSeen = nMarker; }, Qt::QueuedConnection);
        } else if (!s_poStation->send("$TVQEL,1,marker" + QByteArray::number(nMarker))) {
            return false;
        }
        if (!oTiming.bGuiBusy)
            return corvtest::waitUntil([&] { return s_nMarkerSeen.load() == nMarker; }, 20000);
        const auto tEnd = Clock::now() + std::chrono::seconds(20);
        while (s_nMarkerSeen.load() != nMarker && Clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return s_nMarkerSeen.load() == nMarker;
    }

    struct Row {
        const char* szName;
        // Brings the window to the state the sequence starts from.
        std::function<void()> fnPrepare;
        std::vector<Step> lstSteps;
        // What the row looks at, after the sequence, and what it must be.
        std::function<QString()> fnState;
        QString strExpected;
    };

    static void runRows(const std::vector<Row>& lstRows)
    {
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        for (const Row& oRow : lstRows) {
            for (const bool bFlooded : {false, true}) {
                std::unique_ptr<OtherHostFlood> poFlood;
                if (bFlooded) {
                    poFlood = std::make_unique<OtherHostFlood>(poRuntime->boundPorts());
                    ASSERT_TRUE(poFlood->running());
                }
                for (const Timing& oTiming : s_aTimings) {
                    SCOPED_TRACE(std::string(oRow.szName) + "; " + oTiming.szName + (bFlooded ? "; another host flooding" : ""));
                    const auto tStart = Clock::now();
                    oRow.fnPrepare();
                    ASSERT_TRUE(corvtest::waitUntil(&idle, 20000)) << "not idle before the sequence";
                    ASSERT_TRUE(sendSequence(oRow.lstSteps, oTiming)) << "the runtime link did not take the sequence";
                    EXPECT_TRUE(corvtest::waitUntil(&idle, 20000)) << "still busy after the sequence";
                    corvtest::waitUntil([&] { return oRow.fnState() == oRow.strExpected; }, 5000);
                    EXPECT_EQ(oRow.fnState(), oRow.strExpected);
                    s_nCases++;
                    s_nCaseMs += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tStart).count();
                }
                if (poFlood) {
                    EXPECT_GT(poFlood->sent(), 0);
                }
            }
        }
    }

    static void noSurveys()
    {
        CQaSurveyManager::instance()->closeAllSurveys();
    }

    static WindowWithViewer* s_poUnderTest;
    static orlex_standin::StandinControl* s_poControl;
    static corvtest::LoopbackSender* s_poStation;
    static std::atomic<int> s_nMarkerSeen;
    static int s_nMarkerSent;
    static int s_nCases;
    static qint64 s_nCaseMs;
};

WindowWithViewer* HealthySequences::s_poUnderTest = nullptr;
orlex_standin::StandinControl* HealthySequences::s_poControl = nullptr;
corvtest::LoopbackSender* HealthySequences::s_poStation = nullptr;
std::atomic<int> HealthySequences::s_nMarkerSeen{0};
int HealthySequences::s_nMarkerSent = 0;
int HealthySequences::s_nCases = 0;
qint64 HealthySequences::s_nCaseMs = 0;

// A burst of the station's opens, then a plan: they run as fast as the GUI thread takes them, in
// the order sent, so that by the time the plan shows every open before it has been applied; and
// all of them within a few seconds (the opens at a pace of 2 a second would take 9). Before, the
// plan waited for the opens' pace, or ran with the opens still waiting behind it. It runs before
// the station's link starts (which ends the following of its grid and plan names).
TEST_F(HealthySequences, ABurstOfOpensAndAPlanRunAsFastAsTheGuiTakesThem)
{
    constexpr int kOpens = 20;
    // Far beyond what 21 jobs take on a loaded machine, far below their pace of 2 a second.
    constexpr int kBurstMs = 6000;
    noSurveys();
    viewer()->openPlanJob(QString());
    ASSERT_TRUE(corvtest::waitUntil(&idle, 20000));
    QStringList lstNames;
    for (int n = 0; n < kOpens; ++n)
        lstNames << QStringLiteral("S%1").arg(n, 2, 10, QLatin1Char('0'));
    // The opens applied so far: the surveys open or loading.
    const auto opensApplied = [&lstNames] {
        const QStringList lstOpen = surveys()->getSurveys() + surveys()->getPendingSurveys();
        return static_cast<int>(std::count_if(lstNames.begin(), lstNames.end(), [&lstOpen](const QString& strName) {
            return std::any_of(lstOpen.begin(), lstOpen.end(), [&strName](const QString& strSurvey) { return QDir(strSurvey).dirName() == strName; });
        }));
    };
    const auto tSent = Clock::now();
    for (const QString& strName : lstNames)
        ASSERT_TRUE(s_poStation->send(openGrid(strName.toLatin1().constData()).baDatagram));
    ASSERT_TRUE(s_poStation->send(showPlan("P1").baDatagram));
    int nAppliedWhenPlanShown = -1;
    const bool bAll = corvtest::waitUntil(
        [&] {
            const int nApplied = opensApplied();
            if (nAppliedWhenPlanShown < 0 && shownPlan() == QLatin1String("P1, no line"))
                nAppliedWhenPlanShown = nApplied;
            return nAppliedWhenPlanShown >= 0 && nApplied == kOpens;
        },
        kBurstMs);
    std::cout << "plan shown with " << nAppliedWhenPlanShown << " opens applied; " << opensApplied() << " opens applied after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tSent).count() << " ms" << std::endl;
    EXPECT_TRUE(bAll) << "not applied in " << kBurstMs << " ms: " << opensApplied() << " opens, plan " << shownPlan().toStdString();
    EXPECT_EQ(nAppliedWhenPlanShown, kOpens) << "the plan ran before the opens sent before it";
    EXPECT_TRUE(corvtest::waitUntil(&idle, 60000));
    lstNames.sort();
    EXPECT_EQ(openSurveys(), lstNames.join(QLatin1Char(' ')));
}

// One test: the operator's choice of the followed station, last, starts the link to the main
// station, after which the station's grid and plan commands are no longer followed.
TEST_F(HealthySequences, EveryKindEndsAsSent)
{
    // Surveys opened and closed, also with projections between them that close the surveys of
    // another projection.
    const auto openedFirst = [](const char* szSurvey) {
        return [szSurvey] {
            noSurveys();
            CQaSurveyManager::instance()->surveyLoadGrid(survey(szSurvey), false);
            loaded();
        };
    };
    const auto zone32InUse = [] {
        noSurveys();
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        const std::string strFile = survey("W").toStdString() + "/qel_projv6.txt";
        QMetaObject::invokeMethod(poRuntime, [poRuntime, strFile] { poRuntime->setProjFile(strFile); }, Qt::BlockingQueuedConnection);
    };
    const std::vector<Row> lstSurveyRows = {
        {"open A, close all, open B", &noSurveys, {openGrid("A"), s_oCloseGrids, openGrid("B")}, &openSurveys, "B"},
        {"open A, then three times close all and open the next", &noSurveys,
         {openGrid("A"), s_oCloseGrids, openGrid("B"), s_oCloseGrids, openGrid("C"), s_oCloseGrids, openGrid("D")}, &openSurveys, "D"},
        {"open C, D, E, then close all", &noSurveys, {openGrid("C"), openGrid("D"), openGrid("E"), s_oCloseGrids}, &openSurveys, ""},
        {"three surveys opened", &noSurveys, {openGrid("A"), openGrid("B"), openGrid("C")}, &openSurveys, "A B C"},
        {"a survey opened again after another", &noSurveys, {openGrid("A"), openGrid("B"), openGrid("A")}, &openSurveys, "A B"},
        // The runtime link's projection set to zone 32 by other means: the text is new each time.
        {"a projection text between two opens", zone32InUse, {openGrid("W"), projection(31), openGrid("B")}, &openSurveys, "B"},
        // The open dropped before the close leaves its projection, as it would have run.
        {"open A, close all, W's zone in use before",
         [] {
             noSurveys();
             CQaSurveyManager::instance()->surveyLoadGrid(survey("W"), false);
             loaded();
             noSurveys();
         },
         {openGrid("A"), s_oCloseGrids}, &viewProjection, "zone 31"},
        {"projection texts alone", &noSurveys, {projection(32), projection(31), projection(32)}, &viewProjection, "zone 32"},
        // More texts than the link tries in a second: the open waits behind the last one.
        {"five projection texts, then an open", &noSurveys,
         {projection(32), projection(31), projection(32), projection(31), projection(32), openGrid("B")},
         [] { return openSurveys() + " | " + viewProjection(); }, "B | zone 31"},
        {"surveys started in another projection and back", openedFirst("X"), concat({started("W"), started("B")}),
         [] { return openSurveys() + " | " + dataFolderProjection(); }, " | zone 31"},
    };
    runRows(lstSurveyRows);

    // Plans shown and hidden, and their lines activated and deactivated.
    const auto noPlan = [] { viewer()->openPlanJob(QString()); };
    const auto planOne = [] {
        viewer()->openPlanJob(plan("P1"));
        viewer()->activatePlanLine(-1);
    };
    const std::vector<Row> lstPlanRows = {
        {"show P1, show P2", noPlan, {showPlan("P1"), showPlan("P2")}, &shownPlan, "P2, no line"},
        {"show P1, hide", noPlan, {showPlan("P1"), s_oHidePlan}, &shownPlan, "none, no line"},
        {"show P2, hide, show P1", noPlan, {showPlan("P2"), s_oHidePlan, showPlan("P1")}, &shownPlan, "P1, no line"},
        {"show P1, then the plan the link received", noPlan, {showPlan("P1"), s_oPlanNotice}, &shownPlan, "remote, no line"},
        // More received plans than the link loads in a second: the show waits behind the last.
        {"three received plans, then show P1", noPlan, {s_oPlanNotice, s_oPlanNotice, s_oPlanNotice, showPlan("P1")}, &shownPlan,
         "P1, no line"},
        {"activate 11, 12, deactivate, activate 11", planOne,
         {activateLine(11), activateLine(12), s_oDeactivateLine, activateLine(11)}, &shownPlan, "P1, line 11"},
        {"activate 12, deactivate", planOne, {activateLine(12), s_oDeactivateLine}, &shownPlan, "P1, no line"},
        {"activate 11, show P2, activate 21", planOne, {activateLine(11), showPlan("P2"), activateLine(21)}, &shownPlan, "P2, line 21"},
    };
    runRows(lstPlanRows);

    // The settings the main station sends and the events it relays to the window.
    const auto nothing = [] {};
    const auto surveyActive = [] {
        if (!surveys()->getActiveSurvey()) {
            CQaSurveyManager::instance()->surveyLoadGrid(survey("A"), false);
            loaded();
        }
    };
    qint64 nObjectsFrom = 0;
    const auto markObjects = [&] { nObjectsFrom = objectsLogSize(); };
    const auto dynamicObjects = [&] {
        std::map<QString, QString> mapLast;
        for (const QJsonObject& oCall : objectCalls(nObjectsFrom, "updateDynObj"))
            mapLast[oCall.value(QStringLiteral("name")).toString()] =
                QStringLiteral("%1,%2").arg(oCall.value(QStringLiteral("x")).toDouble()).arg(oCall.value(QStringLiteral("y")).toDouble());
        QStringList lstObjects;
        for (const auto& [strName, strPlace] : mapLast)
            lstObjects << strName + QLatin1Char(' ') + strPlace;
        return lstObjects.join(QStringLiteral("; "));
    };
    const auto corridor = [&] {
        const QList<QJsonObject> lstCalls = objectCalls(nObjectsFrom, "setCorridorWidth");
        return lstCalls.isEmpty() ? QStringLiteral("no corridor") : QString::number(lstCalls.last().value(QStringLiteral("width")).toDouble());
    };
    const std::vector<Row> lstSettingRows = {
        {"logging on, off, on", nothing, {logging(true), logging(false), logging(true)}, &loggingLabel, "Logging On"},
        {"logging off, on, off", nothing, {logging(false), logging(true), logging(false)}, &loggingLabel, "Logging Off"},
        {"safety contour 5, 8, 5", surveyActive, {contourDepth("5"), contourDepth("8"), contourDepth("5")}, &safetyContour, "5"},
        {"safety contour 8, 5, 8, 5, 8", surveyActive,
         {contourDepth("8"), contourDepth("5"), contourDepth("8"), contourDepth("5"), contourDepth("8")}, &safetyContour, "8"},
        {"a dynamic object moved and back, another one", markObjects,
         {dynamicObject("buoy1", 1, 2), dynamicObject("buoy2", 5, 6), dynamicObject("buoy1", 3, 4), dynamicObject("buoy1", 1, 2)},
         dynamicObjects, "buoy1 1,2; buoy2 5,6"},
    };
    runRows(lstSettingRows);

    // The calibration corridor the operator drew, widened by the main station.
    viewer()->toggleCalibMode(true);
    {
        // "Start calibration now?" is answered no: the corridor is drawn all the same.
        ModalResponder oAnswers;
        const QJsonObject oViewer = s_poControl->state().value(QStringLiteral("viewers")).toArray().first().toObject();
        QJsonArray aPositions;
        for (const double dX : {100.0, 300.0})
            aPositions.append(QJsonObject{{"levels", QJsonArray() << QJsonArray{orlex_standin::field(0, QStringLiteral("double"), dX),
                                                                               orlex_standin::field(1, QStringLiteral("double"), 200.0),
                                                                               orlex_standin::field(2, QStringLiteral("double"), 0.0)}}});
        const qint64 nFrom = objectsLogSize();
        ASSERT_TRUE(s_poControl->send(
            orlex_standin::coreType("MeasurementMessage"),
            orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), oViewer.value(QStringLiteral("id")).toInt())},
                                           QJsonArray{orlex_standin::field(0, QStringLiteral("uint64"), QStringLiteral("9999")),
                                                      orlex_standin::listField(3, QStringLiteral("struct"), aPositions),
                                                      orlex_standin::field(4, QStringLiteral("bool"), false)}})));
        ASSERT_TRUE(corvtest::waitUntil([&] { return !objectCalls(nFrom, "newDremmPolygon").isEmpty(); }, 20000)) << "no corridor drawn";
    }
    runRows({{"corridor 10, 20, 10", markObjects, {corridorWidth(10), corridorWidth(20), corridorWidth(10)}, corridor, "10"}});
    viewer()->toggleCalibMode(false);

    // Each time from the silent station, so that every step is news to the window.
    const auto followingSilent = [] {
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        QMetaObject::invokeMethod(poRuntime, [poRuntime] { poRuntime->followStation(QLatin1String(SilentStation)); }, Qt::QueuedConnection);
        corvtest::waitUntil([] { return followedStation().contains(QLatin1String(SilentStation)); }, 20000);
    };
    runRows({{"followed station main, silent, main", followingSilent, {follow(MainStation), follow(SilentStation), follow(MainStation)},
              &followedStation, QStringLiteral("Followed Station: %1...").arg(QLatin1String(MainStation))}});
    std::cout << s_nCases << " cases, " << s_nCaseMs / std::max(1, s_nCases) << " ms each" << std::endl;
}

} // namespace
