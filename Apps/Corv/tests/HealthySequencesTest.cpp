// The main station's ordinary sequences, sent from its own address to the window with the
// viewer-server stand-in: every command that changes what the window shows, the runtime's events
// it shows or acts on, configurations and the plans of the station's link, alone and mixed, as a
// burst and at 10, 50 and 200 ms intervals (the GUI thread busy or answering meanwhile), alone and
// while another host floods every road (positions, depths, statuses, soundings, and the
// station's commands, texts and configurations refused from it; once the link runs, the station
// floods its link too). Each sequence ends as if its commands had run one after the other in the
// order sent: nothing asked for is lost, and what a later command undoes stays undone. One
// window for the suite.
#include "CorvMainWindow.h"
#include "ModalResponder.h"
#include "PeerStation.h"
#include "SettingsMapViewer.h"
#include "WindowWithViewer.h"

#include "Common/CorvPaths.h"
#include "MapView/MapView2D.h"
#include "MapView/QaMapViewManager.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "PositionDatagram.h"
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
constexpr quint16 LinkPort = 16655;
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

// One step of a sequence: a datagram of the main station, the operator following a station, a
// record of the station's link, or something the station does that the window finds (a file).
struct Step {
    QByteArray baDatagram;
    QString strFollow;
    QByteArray baLinkRecord;
    std::function<void()> fnDone;
};

Step datagram(const QByteArray& baText)
{
    return {baText, QString(), QByteArray(), nullptr};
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
    return {QByteArray(), QLatin1String(szAddress), QByteArray(), nullptr};
}

// The station's runtime: a ping mode (type, three texts, number), a message (severity 1 warning,
// 2 error), its ship tracks grown.
Step pingMode(int nType, const char* szText, int nMode)
{
    return datagram("$TVQEL,0,479,x,y," + QByteArray::number(nType) + "," + szText + ",B,C," + QByteArray::number(nMode));
}

Step runtimeMessage(int nSeverity, const char* szText)
{
    return datagram("$TVQEL,0,478," + QByteArray::number(nSeverity) + "," + szText);
}

const Step s_oShipTracks = datagram("$TVQEL,33");

Step activeVessel(const char* szVessel)
{
    return datagram("$ACTVESS," + QByteArray(szVessel));
}

// The display-station configuration of a vessel, its sounder of the model given, its survey.
Step configuration(const char* szVessel, const char* szModel, const char* szSurvey)
{
    return datagram("$GUICONF," + QByteArray(szVessel) + ",,AB" + szModel + "_1,AB" + szModel + "_1,a,b,c,1,1,1,1,x,y,"
                    + survey(szSurvey).toLatin1());
}

const Step s_oNewLine = datagram("$PQQEL,TVGPL_TGM,GET_NEW_LINE");
const Step s_oNewPolygon = datagram("$PQQEL,TVGPL_TGM,GET_NEW_POLYGON");

// A plan received over the station's link: R1, R2 and R3, whose first lines are 41, 51 and 61.
QByteArray receivedPlanText(int nPlan)
{
    const QByteArray baFirst = QByteArray::number(31 + 10 * nPlan);
    return "ASCIIPLAN 1\nLINE " + baFirst + "\nP 0 0\nP 10 " + baFirst + "\nEND\n";
}

Step receivedPlan(int nPlan)
{
    return {QByteArray(), QString(),
            corvtest::linkRecord(QStringLiteral("R%1.asciiplan").arg(nPlan), QStringLiteral("C:/plans"), receivedPlanText(nPlan)), nullptr};
}

// A track file of the survey, of two points, written by the station.
Step trackWritten(const char* szSurvey, const char* szTrack)
{
    const QString strFile = survey(szSurvey) + QStringLiteral("/tracks/") + QLatin1String(szTrack) + QStringLiteral(".shipstrack");
    return {QByteArray(), QString(), QByteArray(), [strFile] {
                QByteArray baTrack(16, '\0');
                for (const qint32 nValue : {100, 200, 0, 0, 150, 260, 0, 0}) {
                    char acBytes[4];
                    qToLittleEndian(nValue, acBytes);
                    baTrack.append(acBytes, 4);
                }
                EXPECT_TRUE(corvtest::writeWindowsFile(strFile, baTrack));
            }};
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

// Another host sending on every road, a few thousand datagrams a second, until it is destroyed:
// positions, depths and synchronisation-unit statuses, which the window takes from any host;
// soundings (dynamic objects of their own); and the main station's commands, texts, objects and
// configurations, which are refused from it. Once the station's link runs, the link too: frames
// of no record and tiles of a survey, from the station's end (a station that floods its link).
class OtherHostFlood {
public:
    OtherHostFlood(const CUlmaRuntime::SocketPorts& oPorts, corvtest::LinkServer* poLink) : m_oSender(OtherHost, oPorts.control)
    {
        if (!m_oSender.bound())
            return;
        m_oThread = std::thread([this, oPorts, poLink] {
            corvtest::PositionFix oFix;
            oFix.nLatitude = 1200000000;
            oFix.nLongitude = 100000000;
            const QByteArray baDepths = depths();
            const QByteArray aRefused[] = {"$PQQEL,CVN_OPEN_GRID," + survey("X").toLatin1(), "$PQQEL,CVN_HIDE_PLAN", "$PQQEL,CVN_LOGSTATE,0",
                                           "$PQQEL,DYN_OBJ,buoy1,9,9,-3,D", "$TVQEL,0,478,1,not the station's",
                                           "$TVQEL,823,not the station's", "$ACTVESS,OTHER",
                                           "$GUICONF,OTHER,,AB110_1,AB110_1,a,b,c,1,1,1,1,x,y," + survey("X").toLatin1()};
            for (int n = 0; !m_bStop; ++n) {
                // 50 of each every 10 ms.
                for (int i = 0; i < 50; ++i) {
                    ++oFix.nLatitude;
                    m_nSent += m_oSender.sendTo(corvtest::positionDatagram(oFix), oPorts.position);
                    m_nSent += m_oSender.sendTo(baDepths, oPorts.depth);
                    m_nSent += m_oSender.sendTo("$IITVQ,2,PPS," + QByteArray::number(n % 3) + ",ZDA,1", oPorts.control);
                }
                // 5 of each every 10 ms.
                for (int i = 0; i < 5; ++i) {
                    m_nSent += m_oSender.sendTo("$PSIMSSB,1,SB" + QByteArray::number(i % 4) + ",A,0,R,0,0,1.04,0.17,5.5", oPorts.control);
                    m_nSent += m_oSender.sendTo(aRefused[(n + i) % std::size(aRefused)], oPorts.control);
                    if (poLink) {
                        m_nSent += poLink->send("not a record " + QByteArray::number(n));
                        m_nSent += poLink->send(corvtest::linkRecord(QStringLiteral("%1.tiff").arg(i), QStringLiteral("C:/g/Flood/Terrain/zMedian/1/2"), "tile"));
                    }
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
        s_poLink = new corvtest::LinkServer(MainStation, LinkPort);
        ASSERT_TRUE(s_poLink->listening());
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

    // Each case begins before the station's link, as the suite began: a case before may have
    // started it (the operator's choice of the followed station does), and the station's grid and
    // plan names are not followed while it runs.
    void SetUp() override
    {
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        ASSERT_TRUE(poRuntime && s_poLink);
        QMetaObject::invokeMethod(poRuntime, [poRuntime] { poRuntime->endRemoteDataClient(); }, Qt::BlockingQueuedConnection);
        s_poLink->drop();
    }

    static void TearDownTestSuite()
    {
        delete s_poLink;
        s_poLink = nullptr;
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
        return corvtest::nothingWaits(window()) && surveys()->getPendingSurveys().isEmpty();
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
        const std::map<int, const char*> mapFirstLines = {{11, "P1"}, {21, "P2"}, {31, "remote"}, {41, "R1"}, {51, "R2"}, {61, "R3"}};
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
        const QString strEntry = corvtest::followedStationEntry(window());
        return strEntry.isEmpty() ? QStringLiteral("no entry") : strEntry;
    }

    // The text of the last line of the Output pane about a runtime event whose text holds strPart.
    static QString lastEventLine(const QString& strPart)
    {
        auto* poPane = window().findChild<COutputWindow*>(QStringLiteral("OutputGeneral"));
        const QStringList lstLines = poPane ? poPane->textEdit()->toPlainText().split(QLatin1Char('\n')) : QStringList();
        const QLatin1String strPrefix("UlmaxMsg: ");
        for (auto it = lstLines.crbegin(); it != lstLines.crend(); ++it) {
            const int nAt = it->indexOf(strPrefix);
            if (nAt >= 0 && it->indexOf(strPart, nAt) >= 0)
                return it->mid(nAt + strPrefix.size()).trimmed();
        }
        return QStringLiteral("none");
    }

    // The runtime's message boxes open over the window, sorted.
    static QString messageBoxes()
    {
        QStringList lstBoxes;
        for (QMessageBox* poBox : window().findChildren<QMessageBox*>())
            if (poBox->isVisible())
                lstBoxes << poBox->windowTitle() + QStringLiteral(": ") + poBox->text();
        lstBoxes.sort();
        return lstBoxes.isEmpty() ? QStringLiteral("no box") : lstBoxes.join(QStringLiteral("; "));
    }

    static void closeMessageBoxes()
    {
        for (QMessageBox* poBox : window().findChildren<QMessageBox*>())
            poBox->close();
        QCoreApplication::processEvents();
    }

    // The track lines of the active survey, by name.
    static QString trackLines()
    {
        COrlexGrid* poGrid = surveys()->getActiveSurvey();
        if (!poGrid)
            return QStringLiteral("no active survey");
        QStringList lstNames;
        for (const TrackLineInfo& oLine : poGrid->trackLines())
            lstNames << QFileInfo(oLine.name).fileName();
        lstNames.sort();
        return lstNames.join(QLatin1Char(' '));
    }

    // The map view's planning mode, which the station's new-line and new-polygon requests start.
    static QString planningMode()
    {
        for (QAction* poAction : CQaMapViewManager::instance()->getMapView2D()->findChildren<QAction*>())
            if (poAction->text() == QLatin1String("Toggle Planning mode"))
                return poAction->isChecked() ? QStringLiteral("planning") : QStringLiteral("not planning");
        return QStringLiteral("no planning mode");
    }

    // Vessels the window polls for their surveys, each with the survey the runtime link keeps.
    static QString polledVessels()
    {
        QStringList lstVessels;
        for (const QString& strVessel : window().polledVessels())
            lstVessels << strVessel + QLatin1Char(' ') + QDir(CUlmaRuntime::instance(4)->getVesselGridPath(strVessel)).dirName();
        lstVessels.sort();
        return lstVessels.join(QStringLiteral(", "));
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
            if (oStep.fnDone) {
                oStep.fnDone();
            } else if (!oStep.baLinkRecord.isEmpty()) {
                if (!s_poLink->send(oStep.baLinkRecord))
                    return false;
            } else if (!oStep.strFollow.isNull()) {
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

    // Each row with each timing whose interval is at most nLongestIntervalMs (a long burst paced
    // at 200 ms is no burst, and takes long).
    static void runRows(const std::vector<Row>& lstRows, int nLongestIntervalMs = 200)
    {
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        for (const Row& oRow : lstRows) {
            const auto tRow = Clock::now();
            for (const bool bFlooded : {false, true}) {
                std::unique_ptr<OtherHostFlood> poFlood;
                if (bFlooded) {
                    poFlood = std::make_unique<OtherHostFlood>(poRuntime->boundPorts(), s_poLink->connected() ? s_poLink : nullptr);
                    ASSERT_TRUE(poFlood->running());
                }
                for (const Timing& oTiming : s_aTimings) {
                    if (oTiming.nIntervalMs > nLongestIntervalMs)
                        continue;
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
            std::cout << oRow.szName << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tRow).count() << " ms" << std::endl;
        }
    }

    static void noSurveys()
    {
        CQaSurveyManager::instance()->closeAllSurveys();
    }

    static WindowWithViewer* s_poUnderTest;
    static orlex_standin::StandinControl* s_poControl;
    static corvtest::LoopbackSender* s_poStation;
    // The station's end of its link: the link comes once the operator follows the station.
    static corvtest::LinkServer* s_poLink;
    static std::atomic<int> s_nMarkerSeen;
    static int s_nMarkerSent;
    static int s_nCases;
    static qint64 s_nCaseMs;
};

WindowWithViewer* HealthySequences::s_poUnderTest = nullptr;
orlex_standin::StandinControl* HealthySequences::s_poControl = nullptr;
corvtest::LoopbackSender* HealthySequences::s_poStation = nullptr;
corvtest::LinkServer* HealthySequences::s_poLink = nullptr;
std::atomic<int> HealthySequences::s_nMarkerSeen{0};
int HealthySequences::s_nMarkerSent = 0;
int HealthySequences::s_nCases = 0;
qint64 HealthySequences::s_nCaseMs = 0;

// A burst of the station's opens, then a plan: they run as fast as the GUI thread takes them, in
// the order sent, so that by the time the plan shows every open before it has been applied; and
// all of them within a few seconds (the opens at a pace of 2 a second would take 9). Before, the
// plan waited for the opens' pace, or ran with the opens still waiting behind it. It runs before
// the station's link (which ends the following of its grid and plan names): the fixture ends a
// link an earlier case started.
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

    // Commands of several kinds, each row's end depending on their order among each other: a
    // projection closes the surveys of another zone opened before it, not those after it; a close
    // or a hide ends what came before it.
    const auto noSurveysNoPlan = [noPlan] {
        noSurveys();
        noPlan();
    };
    const auto surveysPlanZone = [] { return openSurveys() + " | " + shownPlan() + " | " + viewProjection(); };
    const auto notPlanning = [noPlan] {
        noPlan();
        for (QAction* poAction : CQaMapViewManager::instance()->getMapView2D()->findChildren<QAction*>())
            if (poAction->text() == QLatin1String("Toggle Planning mode"))
                poAction->setChecked(false);
    };
    const std::vector<Row> lstMixedRows = {
        {"open A, show P1, activate 11, close all, hide", noSurveysNoPlan,
         {openGrid("A"), showPlan("P1"), activateLine(11), s_oCloseGrids, s_oHidePlan}, surveysPlanZone, QStringLiteral(" | none, no line | ") + "zone 31"},
        // The runtime link's projection set to zone 32 by other means: the text is new each time.
        {"show P1, open W, activate 12, A's zone, open B", [zone32InUse, noPlan] {
             zone32InUse();
             noPlan();
         },
         {showPlan("P1"), openGrid("W"), activateLine(12), projection(31), openGrid("B")}, surveysPlanZone, "B | P1, line 12 | zone 31"},
        {"W's zone, open W, show P2, activate 21, A's zone, open A, deactivate", noSurveysNoPlan,
         {projection(32), openGrid("W"), showPlan("P2"), activateLine(21), projection(31), openGrid("A"), s_oDeactivateLine}, surveysPlanZone,
         "A | P2, no line | zone 31"},
        {"logging on, open B, logging off, close all, open C, logging on", noSurveysNoPlan,
         {logging(true), openGrid("B"), logging(false), s_oCloseGrids, openGrid("C"), logging(true)},
         [] { return openSurveys() + " | " + loggingLabel(); }, "C | Logging On"},
        {"a new line asked for, show P1, a new polygon asked for", notPlanning, {s_oNewLine, showPlan("P1"), s_oNewPolygon},
         [] { return planningMode() + " | " + shownPlan(); }, "planning | P1, no line"},
    };
    runRows(lstMixedRows);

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
            // The station's own (another host's soundings have objects of their own).
            if (oCall.value(QStringLiteral("name")).toString().startsWith(QLatin1String("buoy")))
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

    // The runtime's events the window shows or acts on, alone and mixed. Each case begins with a
    // text of its own, so that none of its events repeats the one before it, and half a second
    // after the case before: the station's texts (at most 9 a case) stay within their bound of
    // lines a second.
    const auto eventsFresh = [] {
        static int s_nCase = 0;
        static Clock::time_point s_tLast;
        corvtest::waitUntil([] { return Clock::now() >= s_tLast + std::chrono::milliseconds(500); }, 500);
        s_tLast = Clock::now();
        const QByteArray baCase = "case" + QByteArray::number(++s_nCase);
        closeMessageBoxes();
        s_poStation->send("$TVQEL,0,479,x,y,0," + baCase + ",B,C,0");
        s_poStation->send("$ACTVESS," + baCase);
        corvtest::waitUntil([&] { return lastEventLine(QStringLiteral("$ACTVESS,")) == "$ACTVESS," + baCase; }, 20000);
    };
    const auto lastPingMode = [] { return lastEventLine(QStringLiteral(";B;C;")); };
    const auto lastActiveVessel = [] { return lastEventLine(QStringLiteral("$ACTVESS,")); };
    const auto tracksOfA = [] {
        noSurveys();
        QDir(platform::toNativePath(survey("A") + QStringLiteral("/tracks"))).removeRecursively();
        CQaSurveyManager::instance()->surveyLoadGrid(survey("A"), false);
        loaded();
    };
    const std::vector<Row> lstEventRows = {
        {"ping modes HiDens, EquiAng, HiDens", eventsFresh, {pingMode(2, "A", 7), pingMode(0, "D", 1), pingMode(2, "A", 7)}, lastPingMode,
         "2;A;B;C;7"},
        {"warning a, error b, warning a", eventsFresh, {runtimeMessage(1, "a"), runtimeMessage(2, "b"), runtimeMessage(1, "a")}, &messageBoxes,
         "Error: b; Warning: a"},
        {"ship tracks: T1 written, tracks, T2 written, tracks", tracksOfA,
         {trackWritten("A", "T1"), s_oShipTracks, trackWritten("A", "T2"), s_oShipTracks}, &trackLines, "T1 T2"},
    };
    runRows(lstEventRows);
    // Routine events (empty texts, the same text again) go to the Debug pane: they take no place
    // from the texts the operator reads. A burst: not paced at 200 ms.
    runRows({{"a ping mode, then 24 times ship tracks and the same ping mode, then another ping mode", eventsFresh,
              [] {
                  std::vector<Step> lstSteps{pingMode(0, "G", 2)};
                  for (int n = 0; n < 24; ++n)
                      lstSteps.insert(lstSteps.end(), {s_oShipTracks, pingMode(0, "G", 2)});
                  lstSteps.push_back(pingMode(1, "F", 4));
                  return lstSteps;
              }(),
              lastPingMode, "1;F;B;C;4"}},
            50);
    // Several kinds of events, then the same with commands among them.
    const auto eventsOfAll = [lastPingMode, lastActiveVessel] { return lastPingMode() + " | " + lastActiveVessel() + " | " + messageBoxes(); };
    const Row oMixedEvents = {"ping mode, warning, active vessel, ship tracks, ping mode, error", eventsFresh,
                              {pingMode(2, "A", 7), runtimeMessage(1, "c"), activeVessel("V2"), s_oShipTracks, pingMode(0, "D", 1), runtimeMessage(2, "d")},
                              eventsOfAll, "0;D;B;C;1 | $ACTVESS,V2 | Error: d; Warning: c"};
    runRows({oMixedEvents,
             {"ping mode, logging on, active vessel, logging off, warning, ping mode", eventsFresh,
              {pingMode(0, "D", 1), logging(true), activeVessel("V1"), logging(false), runtimeMessage(1, "e"), pingMode(2, "A", 7)},
              [eventsOfAll] { return eventsOfAll() + " | " + loggingLabel(); }, "2;A;B;C;7 | $ACTVESS,V1 | Warning: e | Logging Off"}});
    closeMessageBoxes();

    // Display-station configurations: the vessels polled for their surveys, each with its last
    // survey, and the display group of the sounder of the vessel in use.
    const QByteArray baVessel = CUlmaRuntime::instance(4)->getVesselId().toLatin1();
    runRows({{"configurations of V1 in A, V2 in B, V1 in C", nothing,
              {configuration("V1", "2200", "A"), configuration("V2", "2200", "B"), configuration("V1", "2200", "C")},
              [] {
                  const QString strPolled = polledVessels();
                  return strPolled.contains(QLatin1String("V1 C")) && strPolled.contains(QLatin1String("V2 B")) ? QStringLiteral("V1 C, V2 B") : strPolled;
              },
              "V1 C, V2 B"},
             {"configurations of the vessel in use, sounder models 110, 330, 2200", nothing,
              {configuration(baVessel.constData(), "110", "A"), configuration(baVessel.constData(), "330", "A"),
               configuration(baVessel.constData(), "2200", "A")},
              [] { return CUlmaRuntime::instance(4)->multicastGroup().section(QLatin1Char('.'), -1); }, "24"}});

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

    // The station's link runs from here on (its grid and plan names are no longer followed): plans
    // it sends over the link, alone and beside the events, while the other host floods every road
    // and the station floods its own link.
    ASSERT_TRUE(corvtest::waitUntil([] { return s_poLink->connected(); }, 20000)) << "the station's link did not come";
    runRows({{"received plans R1, R2", noPlan, {receivedPlan(1), receivedPlan(2)}, &shownPlan, "R2, no line"},
             {"received plans R2, R1, R3", noPlan, {receivedPlan(2), receivedPlan(1), receivedPlan(3)}, &shownPlan, "R3, no line"},
             oMixedEvents});
    std::cout << s_nCases << " cases, " << s_nCaseMs / std::max(1, s_nCases) << " ms each" << std::endl;
}

} // namespace
