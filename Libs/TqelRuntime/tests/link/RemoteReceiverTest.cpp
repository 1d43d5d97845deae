// A remote station's runtime link receiving a survey: where tiles, grid files and plans land,
// the grid converter's start, and what a hostile or broken peer cannot do.
#include "TqelRuntime/UlmaRuntime.h"

#include "../RecordingGuiSink.h"
#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "QelRecord/QelData.h"
#include "cvnsocktcp/framing.h"
#include "cvnsocktcp/io_thread.h"
#include "cvnsocktcp/server.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

QString native(const QString& strWindows)
{
    return platform::toNativePath(strWindows);
}

QByteArray readFile(const QString& strWindows)
{
    QFile oFile(native(strWindows));
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray("<missing>");
}

// The converters this test run started: they work in its program folder (another checkout's
// tests may run converters of their own on the same machine).
std::vector<platform::ProcessInfo> ourConverters()
{
    const QString strBin = QDir(qEnvironmentVariable("CORV_BIN_DIR")).canonicalPath() + QLatin1Char('/');
    std::vector<platform::ProcessInfo> lstOurs;
    for (platform::ProcessInfo& oProcess : platform::findProcessesByImageName(QStringLiteral("Tavrin.Quennet.Converter.exe")))
        if ((QFileInfo(QStringLiteral("/proc/%1/cwd").arg(oProcess.pid)).symLinkTarget() + QLatin1Char('/')).startsWith(strBin))
            lstOurs.push_back(std::move(oProcess));
    return lstOurs;
}

// The surveys among these whose converter runs now (each once: under the address checks the
// leak check at a converter's end runs in a task of its own with the converter's command line).
QStringList runningConverters(const QStringList& lstSurveys)
{
    QStringList lstRunning;
    for (const platform::ProcessInfo& oProcess : ourConverters())
        for (const QString& strSurvey : lstSurveys)
            if (oProcess.arguments.value(1) == QStringLiteral("C:/qeldata/Grids/default/%1/").arg(strSurvey))
                lstRunning << strSurvey;
    lstRunning.removeDuplicates();
    return lstRunning;
}

// The sockets a process holds.
QStringList socketsOf(qint64 nPid)
{
    QStringList lstSockets;
    const QString strFolder = QStringLiteral("/proc/%1/fd").arg(nPid);
    for (const QString& strFd : QDir(strFolder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char szTarget[256] = {};
        const ssize_t nLength = ::readlink(QFile::encodeName(strFolder + QLatin1Char('/') + strFd).constData(), szTarget,
                                           sizeof szTarget - 1);
        if (nLength > 0 && QByteArray(szTarget, int(nLength)).startsWith("socket:"))
            lstSockets << strFd;
    }
    return lstSockets;
}

QList<QJsonObject> converterStarts()
{
    QList<QJsonObject> lstStarts;
    QFile oLog(qEnvironmentVariable("CORV_COMPANION_LOG"));
    if (oLog.open(QIODevice::ReadOnly))
        for (const QByteArray& baLine : oLog.readAll().split('\n'))
            if (!baLine.isEmpty())
                lstStarts << QJsonDocument::fromJson(baLine).object();
    return lstStarts;
}

// The main station's side: a link server on the fixed port that sends records.
class RemoteReceiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        corvtest::prepareScratch();
        platform::ensureWindowsEnvironment();
        qputenv("CORV_COMPANION_LOG", QDir(corvtest::scratchDir()).filePath(QStringLiteral("companions.jsonl")).toUtf8());
        QFile::remove(qEnvironmentVariable("CORV_COMPANION_LOG"));
        s_poIo = new ua::cvnsocktcp::io_thread;
        s_poServer = ua::cvnsocktcp::make_server(s_poIo->context());
        s_poServer->listen("127.0.0.1:16655");
        s_poIo->start();
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poServer->local_port() != 0; }));

        // The station's datagram sockets on ports of this test's own, unicast.
        const QString strRuntime = QLatin1String(GuiIni::GroupRuntime);
        ASSERT_TRUE(GuiIni::setValue(strRuntime, QStringLiteral("CorvPortAdd"), 960));
        ASSERT_TRUE(GuiIni::setValue(strRuntime, QStringLiteral("CorvNoMCAST"), true));
        s_poSink = std::make_shared<RecordingGuiSink>();
        s_poLink = new CUlmaRuntime(4, s_poSink);
        QObject::connect(s_poLink, &CUlmaRuntime::relayToMapView,
                         [](int nCode, QString strText) { s_lstRelays << QStringLiteral("%1:%2").arg(nCode).arg(strText); });
        s_poLink->startRemoteDataClient(QStringLiteral("127.0.0.1"));
        // Only the first call counts.
        s_poLink->startRemoteDataClient(QStringLiteral("192.0.2.1"));
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poServer->connection_count() == 1; }));
    }
    static void TearDownTestSuite()
    {
        // As at the program's close: the converters started end.
        s_poLink->shutdown();
        // The server goes before the context it was made on.
        s_poServer->stop();
        s_poServer.reset();
        delete s_poIo;
        delete s_poLink;
    }

    void SetUp() override { s_lstRelays.clear(); }

    // Sends one record and waits until the runtime link has stored what it carried.
    static void send(const QByteArray& baRecord)
    {
        s_poServer->write(ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), baRecord.size())));
        // A marker record after it: once the marker holds its new number, the record before it
        // was handled. One file, replaced each time, so that the markers never meet a quota.
        static int s_nMarker = 0;
        const QByteArray baNumber = QByteArray::number(++s_nMarker);
        const QByteArray baMarker = CQelData::packDefaultVessel(QStringLiteral("X:/Markers/marker.properties"), baNumber);
        s_poServer->write(ua::cvnsocktcp::make_frame(std::string_view(baMarker.constData(), baMarker.size())));
        ASSERT_TRUE(corvtest::waitUntil(
            [&] { return readFile(QStringLiteral("C:/qeldata/Grids/default/Markers/marker.properties")) == baNumber; }));
    }
    static void sendFile(const QString& strPath, const QByteArray& baData)
    {
        send(CQelData::packDefaultVessel(strPath, baData));
    }

    static ua::cvnsocktcp::io_thread* s_poIo;
    static std::shared_ptr<ua::cvnsocktcp::server> s_poServer;
    static CUlmaRuntime* s_poLink;
    static std::shared_ptr<RecordingGuiSink> s_poSink;
    static QStringList s_lstRelays;
};
ua::cvnsocktcp::io_thread* RemoteReceiverTest::s_poIo = nullptr;
std::shared_ptr<ua::cvnsocktcp::server> RemoteReceiverTest::s_poServer;
CUlmaRuntime* RemoteReceiverTest::s_poLink = nullptr;
std::shared_ptr<RecordingGuiSink> RemoteReceiverTest::s_poSink;
QStringList RemoteReceiverTest::s_lstRelays;

// A tile is named by its place (level, column, file): the same place sent again replaces it.
TEST_F(RemoteReceiverTest, TilesAreStoredByTheirPlaceInTheSurveysProcessFolder)
{
    sendFile(QStringLiteral("D:/main/Grids/S1/Terrain/zMedian/5/3/a.tiff"), "tile one");
    sendFile(QStringLiteral("D:/main/Grids/S1/Terrain/zMedian/5/4/a.tiff"), "tile two");
    sendFile(QStringLiteral("D:/main/Grids/S1/Terrain/zMedian/5/3/a.tiff"), "tile one, later");
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/S1/Process/5_3_a.tiff")), QByteArray("tile one, later"));
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/S1/Process/5_4_a.tiff")), QByteArray("tile two"));
    EXPECT_EQ(QDir(native(QStringLiteral("C:/qeldata/Grids/default/S1/Process"))).entryList(QDir::Files).size(), 2);
}

// A peer sending tiles of ever new places fills no more than the survey's quota; tiles of places
// already stored are still replaced, and other surveys have quotas of their own.
TEST_F(RemoteReceiverTest, ReceivedTilesStayWithinTheSurveysQuota)
{
    s_poLink->setReceivedTileQuota(64 * 1024, 50);
    const QByteArray baTile(1000, 't');
    for (int i = 0; i < 400; ++i) {
        const QByteArray baRecord =
            CQelData::packDefaultVessel(QStringLiteral("D:/main/Grids/Q1/Terrain/zMedian/7/%1/r.tiff").arg(i), baTile);
        s_poServer->write(ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), baRecord.size())));
    }
    sendFile(QStringLiteral("D:/main/Grids/Q1/Terrain/zMedian/7/0/r.tiff"), "replaced");
    const QString strFolder = native(QStringLiteral("C:/qeldata/Grids/default/Q1/Process"));
    EXPECT_EQ(QDir(strFolder).entryList(QDir::Files).size(), 50);
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/Q1/Process/7_0_r.tiff")), QByteArray("replaced"));
    // The bytes count too.
    sendFile(QStringLiteral("D:/main/Grids/Q2/Terrain/zMedian/7/0/r.tiff"), QByteArray(60 * 1024, 'b'));
    sendFile(QStringLiteral("D:/main/Grids/Q2/Terrain/zMedian/7/1/r.tiff"), QByteArray(8 * 1024, 'b'));
    EXPECT_EQ(QDir(native(QStringLiteral("C:/qeldata/Grids/default/Q2/Process"))).entryList(QDir::Files),
              QStringList{"7_0_r.tiff"});
    s_poLink->setReceivedTileQuota(Q_INT64_C(1) << 40, 1 << 30);
}

// Links already in the data folder are never followed: the file goes nowhere. A tile that is a
// second name (hard link) of a file outside is replaced, not written through.
TEST_F(RemoteReceiverTest, LinksInTheDataFolderAreNotFollowed)
{
    const QString strOutside = QDir(corvtest::scratchDir()).filePath(QStringLiteral("outside"));
    QDir().mkpath(strOutside);
    QFile oTarget(strOutside + QStringLiteral("/target.tiff"));
    ASSERT_TRUE(oTarget.open(QIODevice::WriteOnly));
    oTarget.write("kept");
    oTarget.close();
    const QString strGrids = native(QStringLiteral("C:/qeldata/Grids/default"));
    QDir().mkpath(strGrids + QStringLiteral("/L1"));
    ASSERT_TRUE(QFile::link(strOutside, strGrids + QStringLiteral("/L1/Process")));
    QDir().mkpath(strGrids + QStringLiteral("/L2/Process"));
    ASSERT_TRUE(QFile::link(strOutside + QStringLiteral("/target.tiff"), strGrids + QStringLiteral("/L2/Process/1_1_t.tiff")));
    ASSERT_TRUE(QFile::link(strOutside + QStringLiteral("/target.tiff"), strGrids + QStringLiteral("/L3")));
    const QString strPlans = native(programDataPath() + QStringLiteral("plans"));
    QDir().mkpath(strPlans);
    ASSERT_TRUE(QFile::link(strOutside + QStringLiteral("/target.tiff"), strPlans + QStringLiteral("/linked.asciiplan")));
    QDir().mkpath(strGrids + QStringLiteral("/L4/Process"));
    ASSERT_EQ(::link(QFile::encodeName(strOutside + QStringLiteral("/target.tiff")).constData(),
                     QFile::encodeName(strGrids + QStringLiteral("/L4/Process/1_1_t.tiff")).constData()),
              0);

    sendFile(QStringLiteral("D:/main/Grids/L1/Terrain/zMedian/1/1/t.tiff"), "evil");
    sendFile(QStringLiteral("D:/main/Grids/L2/Terrain/zMedian/1/1/t.tiff"), "evil");
    sendFile(QStringLiteral("D:/main/Grids/L3/GridIndex.properties"), "evil");
    sendFile(QStringLiteral("E:/share/linked.asciiplan"), "evil");
    sendFile(QStringLiteral("D:/main/Grids/L4/Terrain/zMedian/1/1/t.tiff"), "tile");
    EXPECT_EQ(QDir(strOutside).entryList(QDir::Files), QStringList{"target.tiff"});
    EXPECT_EQ(readFile(strOutside + QStringLiteral("/target.tiff")), QByteArray("kept"));
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/L4/Process/1_1_t.tiff")), QByteArray("tile"));
}

// The tile folder is found again when it changed after the last tile: a tile goes where its path
// leads now, and one stored under another case keeps its file.
TEST_F(RemoteReceiverTest, TilesGoWhereTheirPathLeadsNow)
{
    const QString strGrids = native(QStringLiteral("C:/qeldata/Grids/default"));
    const struct {
        const char* szSurvey;
        std::function<void(const QString& strSurvey)> fnChange; // the survey's folder
        const char* szStored;                                   // below the survey's folder
    } aCases[] = {
        {"M1", [](const QString& strSurvey) { QDir(strSurvey).removeRecursively(); }, "Process/5_3_a.tiff"},
        {"M2", [](const QString& strSurvey) { QDir().rename(strSurvey, strSurvey + QStringLiteral("-moved")); },
         "Process/5_3_a.tiff"},
        {"M3",
         [](const QString& strSurvey) {
             QDir(strSurvey + QStringLiteral("/Process")).removeRecursively();
             QDir().mkpath(strSurvey + QStringLiteral("/PROCESS"));
         },
         "PROCESS/5_3_a.tiff"},
        {"M4",
         [](const QString& strSurvey) {
             QFile oOther(strSurvey + QStringLiteral("/Process/5_3_A.TIFF"));
             oOther.open(QIODevice::WriteOnly);
             oOther.write("other");
         },
         "Process/5_3_A.TIFF"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szSurvey);
        const QString strSurvey = strGrids + QLatin1Char('/') + QLatin1String(oCase.szSurvey);
        // M4's first tile has a place of its own: the second one meets the other spelling.
        const QString strFirst = QLatin1String(oCase.szSurvey) == QLatin1String("M4") ? QStringLiteral("5/4/b.tiff")
                                                                                   : QStringLiteral("5/3/a.tiff");
        sendFile(QStringLiteral("D:/main/Grids/%1/Terrain/zMedian/").arg(QLatin1String(oCase.szSurvey)) + strFirst, "first");
        oCase.fnChange(strSurvey);
        sendFile(QStringLiteral("D:/main/Grids/%1/Terrain/zMedian/5/3/a.tiff").arg(QLatin1String(oCase.szSurvey)), "second");
        EXPECT_EQ(readFile(strSurvey + QLatin1Char('/') + QLatin1String(oCase.szStored)), QByteArray("second"));
        // One file of the place, and none left half written.
        const QStringList lstFiles =
            QDir(QFileInfo(strSurvey + QLatin1Char('/') + QLatin1String(oCase.szStored)).path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(lstFiles.filter(QStringLiteral("5_3_"), Qt::CaseInsensitive).size(), 1) << lstFiles.join(' ').toStdString();
        EXPECT_EQ(lstFiles.filter(QStringLiteral(".part")), QStringList());
    }
    // The moved folder kept what it held.
    EXPECT_EQ(readFile(strGrids + QStringLiteral("/M2-moved/Process/5_3_a.tiff")), QByteArray("first"));
}

TEST_F(RemoteReceiverTest, GridIndexStartsTheConverterOncePerSurvey)
{
    const QString strSaved = QDir::currentPath();
    const int nStartsBefore = converterStarts().size();
    // No converter beside a program started elsewhere: the start fails and is not tried again.
    ASSERT_TRUE(QDir::setCurrent(corvtest::scratchDir()));
    sendFile(QStringLiteral("D:/main/Grids/S2x/qel_projv6.txt"), "<QEL_Projection>\n");
    sendFile(QStringLiteral("D:/main/Grids/S2x/GridIndex.properties"), "index 1");
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/S2x/qel_projv6.txt")), QByteArray("<QEL_Projection>\n"));
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/S2x/GridIndex.properties")), QByteArray("index 1"));
    ASSERT_TRUE(QDir::setCurrent(qEnvironmentVariable("CORV_BIN_DIR")));
    sendFile(QStringLiteral("D:/main/Grids/S2x/GridIndex.properties"), "index 2");
    sendFile(QStringLiteral("D:/main/Grids/S2x/Terrain/zMedian/5/3/a.tiff"), "tile");
    EXPECT_TRUE(s_lstRelays.isEmpty());
    EXPECT_EQ(converterStarts().size(), nStartsBefore);

    // S2's converter stays until the suite's link shuts down.
    qputenv("CORV_CONVERTER_IDLE_MS", "600000");
    sendFile(QStringLiteral("D:/main/Grids/S2/GridIndex.properties"), "index 2");
    ASSERT_TRUE(corvtest::waitUntil([&] { return converterStarts().size() == nStartsBefore + 1; }));
    qunsetenv("CORV_CONVERTER_IDLE_MS");
    // It holds none of the link's sockets (with one, the connection would outlive the program).
    int nChecked = 0;
    for (const platform::ProcessInfo& oProcess : ourConverters())
        if (oProcess.arguments.value(1) == QLatin1String("C:/qeldata/Grids/default/S2/")) {
            EXPECT_EQ(socketsOf(oProcess.pid), QStringList());
            ++nChecked;
        }
    EXPECT_EQ(nChecked, 1);
    sendFile(QStringLiteral("D:/main/Grids/S2/GridIndex.properties"), "index 3");
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/S2/GridIndex.properties")), QByteArray("index 3"));
    QDir::setCurrent(strSaved);

    EXPECT_EQ(s_lstRelays, QStringList({"494:default;CORV;S2;1"}));
    EXPECT_EQ(s_poLink->getVesselGridPath(QStringLiteral("default")), QStringLiteral("C:/qeldata/Grids/default/S2/"));
    const QJsonObject oStart = converterStarts().value(nStartsBefore);
    EXPECT_EQ(oStart.value(QStringLiteral("program")).toString(), QStringLiteral("Tavrin.Quennet.Converter.exe"));
    EXPECT_EQ(QDir(oStart.value(QStringLiteral("workingDirectory")).toString()).dirName(), QStringLiteral("Converter"));
    EXPECT_EQ(oStart.value(QStringLiteral("arguments")).toArray().toVariantList(),
              QVariantList({"C:/qeldata/Grids/default/S2/", "C:/qeldata/Grids/default/S2//Terrain", "--autostart",
                            "--hidden", "--notifyicon", "--remote"}));
    s_lstRelays.clear();
}

// A peer naming many surveys gets a few converters at a time, one per survey; the others wait
// their turn, and a survey whose converter has ended gets it again for a new tile.
TEST_F(RemoteReceiverTest, ConvertersRunAFewAtATimeAndOnePerSurvey)
{
    const QString strSaved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(qEnvironmentVariable("CORV_BIN_DIR")));
    // These converters end soon after nothing changes.
    qputenv("CORV_CONVERTER_IDLE_MS", "300");
    const QStringList lstSurveys{"B1", "B2", "B3", "B4", "B5"};
    const int nStartsBefore = converterStarts().size();
    for (const QString& strSurvey : lstSurveys) {
        sendFile(QStringLiteral("D:/main/Grids/%1/GridIndex.properties").arg(strSurvey), "index");
        sendFile(QStringLiteral("D:/main/Grids/%1/GridIndex.properties").arg(strSurvey), "index again");
    }
    // A converter another case left running (S2's) counts against the limit.
    int nMostAtOnce = 0;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        nMostAtOnce = std::max(nMostAtOnce, int(runningConverters(lstSurveys + QStringList{"S2"}).size()));
        return converterStarts().size() == nStartsBefore + lstSurveys.size() && runningConverters(lstSurveys).isEmpty();
    }, 30000)) << nMostAtOnce;
    EXPECT_EQ(nMostAtOnce, 2);
    EXPECT_EQ(s_lstRelays.size(), lstSurveys.size());

    // B1's converter has ended: a new tile of B1 starts it again, without a second relay.
    s_lstRelays.clear();
    sendFile(QStringLiteral("D:/main/Grids/B1/Terrain/zMedian/5/3/b.tiff"), "tile");
    EXPECT_TRUE(corvtest::waitUntil([&] { return converterStarts().size() == nStartsBefore + lstSurveys.size() + 1; }));
    EXPECT_EQ(converterStarts().last().value(QStringLiteral("arguments")).toArray().at(0).toString(),
              QStringLiteral("C:/qeldata/Grids/default/B1/"));
    EXPECT_TRUE(s_lstRelays.isEmpty());
    EXPECT_TRUE(corvtest::waitUntil([&] { return runningConverters(lstSurveys).isEmpty(); }, 10000));
    qunsetenv("CORV_CONVERTER_IDLE_MS");
    QDir::setCurrent(strSaved);
}

// A received file that cannot be written reaches the operator, once for a run of failures.
TEST_F(RemoteReceiverTest, FailedTileWriteShowsOneWarning)
{
    // The survey's tile folder is taken by a file.
    QDir().mkpath(native(QStringLiteral("C:/qeldata/Grids/default/Full")));
    QFile oBlocker(native(QStringLiteral("C:/qeldata/Grids/default/Full/Process")));
    ASSERT_TRUE(oBlocker.open(QIODevice::WriteOnly));
    oBlocker.close();
    s_poSink->take();
    sendFile(QStringLiteral("D:/main/Grids/Full/Terrain/zMedian/5/3/a.tiff"), "tile one");
    sendFile(QStringLiteral("D:/main/Grids/Full/Terrain/zMedian/5/3/b.tiff"), "tile two");
    QStringList lstCalls = s_poSink->take();
    ASSERT_EQ(lstCalls.size(), 1) << lstCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lstCalls[0].startsWith(
        QStringLiteral("showWarning(QEL Proxy warning|Failed to create file C:/qeldata/Grids/default/Full/Process/")))
        << lstCalls[0].toStdString();
    EXPECT_TRUE(lstCalls[0].contains(QLatin1String(". Error is ")));
}

// A received plan is stored and opened in the view through the GUI sink; one that is refused is
// not opened.
TEST_F(RemoteReceiverTest, PlansLandInThePlansFolderAndAreOpenedInTheView)
{
    s_poSink->take();
    sendFile(QStringLiteral("E:/share/corv.asciiplan"), "PLAN 1");
    EXPECT_EQ(readFile(programDataPath() + QStringLiteral("plans\\corv.asciiplan")), QByteArray("PLAN 1"));
    EXPECT_EQ(s_poSink->take(), QStringList({QStringLiteral("openPlanJob(") + programDataPath() + QStringLiteral("plans\\corv.asciiplan)")}));
    s_poLink->setReceivedPlanQuota(Q_INT64_C(1) << 40, 1 << 30);
    sendFile(QStringLiteral("E:/share/huge.asciiplan"), QByteArray(200 * 1000, 'h'));
    EXPECT_EQ(s_poSink->take().filter(QStringLiteral("openPlanJob")), QStringList());
}

// A peer sending plans of ever new names fills the plans folder no further than its quota, in
// files and in bytes, and the operator hears of it once; a plan larger than a plan frame is
// never stored.
TEST_F(RemoteReceiverTest, ReceivedPlansStayWithinTheirQuota)
{
    const QString strPlans = native(programDataPath() + QStringLiteral("plans"));
    const auto held = [&strPlans] {
        qint64 nBytes = 0;
        const QFileInfoList lstFiles = QDir(strPlans).entryInfoList(QDir::Files);
        for (const QFileInfo& oFile : lstFiles)
            nBytes += oFile.size();
        return std::make_pair(static_cast<int>(lstFiles.size()), nBytes);
    };
    sendFile(QStringLiteral("E:/share/first.asciiplan"), "PLAN");
    s_poSink->take();
    const auto before = held();
    s_poLink->setReceivedPlanQuota(before.second + 20 * 1000, before.first + 10);
    const QByteArray baPlan(1000, 'p');
    for (int i = 0; i < 300; ++i) {
        const QByteArray baRecord = CQelData::packDefaultVessel(QStringLiteral("E:/share/flood%1.asciiplan").arg(i), baPlan);
        s_poServer->write(ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), baRecord.size())));
    }
    // A plan already there is still replaced.
    sendFile(QStringLiteral("E:/share/first.asciiplan"), "PLAN, later");
    EXPECT_EQ(held().first, before.first + 10);
    EXPECT_EQ(readFile(programDataPath() + QStringLiteral("plans\\first.asciiplan")), QByteArray("PLAN, later"));
    QStringList lstCalls = s_poSink->take().filter(QStringLiteral("showWarning("));
    ASSERT_EQ(lstCalls.size(), 1) << lstCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lstCalls[0].startsWith(QStringLiteral("showWarning(QEL Proxy warning|The received plans in "))) << lstCalls[0].toStdString();

    // The bytes count too.
    s_poLink->setReceivedPlanQuota(held().second + 1500, 1 << 30);
    sendFile(QStringLiteral("E:/share/bytes1.asciiplan"), baPlan);
    sendFile(QStringLiteral("E:/share/bytes2.asciiplan"), baPlan);
    EXPECT_TRUE(QFile::exists(strPlans + QStringLiteral("/bytes1.asciiplan")));
    EXPECT_FALSE(QFile::exists(strPlans + QStringLiteral("/bytes2.asciiplan")));

    s_poLink->setReceivedPlanQuota(Q_INT64_C(1) << 40, 1 << 30);
    sendFile(QStringLiteral("E:/share/huge.asciiplan"), QByteArray(200 * 1000, 'h'));
    EXPECT_FALSE(QFile::exists(strPlans + QStringLiteral("/huge.asciiplan")));
    sendFile(QStringLiteral("E:/share/after.asciiplan"), "PLAN");
    EXPECT_TRUE(QFile::exists(strPlans + QStringLiteral("/after.asciiplan")));
}

// Whatever a peer sends, nothing is written outside the grid root and the plans folder, and the
// link goes on.
TEST_F(RemoteReceiverTest, HostileAndBrokenRecordsAreDropped)
{
    // Surveys earlier tests received stay; the records below may add none but their own.
    const QStringList lstEarlier = QDir(native(QStringLiteral("C:/qeldata/Grids/default"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const struct {
        const char* szType;
        const char* szSource;
    } aCases[] = {
        {"x.tiff", "D:/main/Grids/../Terrain/zMedian/5/3"},   // survey ".."
        {"x.tiff", "a/b/c/d"},                                // too few parts
        {"x.tiff", "C:/Terrain/zMedian/5/3"},                 // drive as survey
        {"..", "D:/main/Grids/S3/Terrain/zMedian/5/3/y.tiff"}, // no suffix after all
        {"GridIndex.properties", "/etc/.."},                  // survey ".."
        {"GridIndex.properties", "main"},                     // sits in a folder of its own: fine
        {"..\\..\\evil.properties", "/x/S4"},
        {"qel_projv6.txt", ""},                               // no survey
        {"a\\..\\..\\evil.asciiplan", "/tmp"},
        {"../../evil.asciiplan", "/tmp"},                     // stored by its own name only
        {"notes.txt", "D:/main/Grids/S5"},                    // not a kind that is stored
        {"", "D:/main/Grids/S5"},
        {"x.tiff", "D:/main/Grids/.../Terrain/zMedian/5/3"}, // survey names a file system may fold
        {"x.tiff", "D:/main/Grids/ ../Terrain/zMedian/5/3"},
        {"x.tiff", "D:/main/Grids/S7 /Terrain/zMedian/5/3"},
        {"x.tiff", "D:/main/Grids/S7./Terrain/zMedian/5/3"},
        {"GridIndex.properties", "D:/main/Grids/..."},
        {"GridIndex.properties", "D:/main/Grids/\x01S7"},
    };
    for (const auto& oCase : aCases) {
        CQelData oRecord;
        oRecord.MessageType = QString::fromUtf8(oCase.szType);
        oRecord.SourcePath = QString::fromUtf8(oCase.szSource);
        oRecord.VesselID = QStringLiteral("../../vessel");
        oRecord.Data = "evil";
        send(oRecord.serialize());
    }
    // A NUL inside the name would cut it short: the record is refused.
    CQelData oNul;
    oNul.MessageType = QString::fromUtf8("x.tiff\0.properties", 18);
    oNul.SourcePath = QStringLiteral("D:/main/Grids/S7/Terrain/zMedian/5/3");
    oNul.Data = "evil";
    send(oNul.serialize());
    oNul.MessageType = QStringLiteral("GridIndex.properties");
    oNul.SourcePath = QString::fromUtf8("D:/main/Grids/S7\0/x", 19);
    send(oNul.serialize());
    send(QByteArray("\xA5\x64" "Data\x7B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 15)); // damaged
    send(QByteArray());                                                           // empty payload

    const QString strRoot = QDir(qEnvironmentVariable("CORV_WINROOT")).canonicalPath();
    const QString strGrids = QDir(native(QStringLiteral("C:/qeldata/Grids"))).canonicalPath() + QLatin1Char('/');
    const QString strPlans = QDir(native(programDataPath() + QStringLiteral("plans"))).canonicalPath() + QLatin1Char('/');
    QDirIterator oWalk(strRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (oWalk.hasNext()) {
        const QString strFile = QFileInfo(oWalk.next()).canonicalFilePath();
        if (QFile(strFile).size() == 4 && readFile(strFile) == "evil") {
            EXPECT_TRUE(strFile.startsWith(strGrids) || strFile.startsWith(strPlans)) << strFile.toStdString();
        }
    }
    EXPECT_EQ(readFile(QStringLiteral("C:/qeldata/Grids/default/main/GridIndex.properties")), QByteArray("evil"));
    EXPECT_EQ(readFile(programDataPath() + QStringLiteral("plans\\evil.asciiplan")), QByteArray("evil"));
    EXPECT_FALSE(QFile::exists(native(QStringLiteral("C:/qeldata/Grids/default/S5/notes.txt"))));
    const QStringList lstSurveys = QDir(native(QStringLiteral("C:/qeldata/Grids/default"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& strSurvey : lstSurveys)
        EXPECT_TRUE(strSurvey.startsWith(QLatin1Char('S')) || strSurvey.startsWith(QLatin1Char('Q')) || strSurvey.startsWith(QLatin1Char('L'))
                    || strSurvey == QLatin1String("main") || strSurvey == QLatin1String("Markers")
                    || lstEarlier.contains(strSurvey))
            << strSurvey.toStdString();
    EXPECT_FALSE(QFileInfo::exists(native(QStringLiteral("C:/qeldata/Grids/default/S7"))));
    // The link still carries records.
    sendFile(QStringLiteral("D:/main/Grids/S6/Terrain/zMedian/1/1/z.tiff"), "after");
    EXPECT_TRUE(QDir(native(QStringLiteral("C:/qeldata/Grids/default/S6/Process"))).entryList(QDir::Files).size() == 1);
}

// A peer naming ever new surveys is stopped at the run's cap, for grid files as for tiles; the
// surveys taken still take files.
TEST_F(RemoteReceiverTest, ReceivedSurveysStopAtTheCap)
{
    CUlmaRuntime oLink(3, std::make_shared<RecordingGuiSink>());
    const auto stored = [](const QString& strFile) {
        return QFile::exists(native(QStringLiteral("C:/qeldata/Grids/default/") + strFile));
    };
    for (int i = 1; i <= 64; ++i)
        oLink.storeRemoteGridFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/C%1/qel_proj.txt").arg(i), "p");
    EXPECT_TRUE(stored(QStringLiteral("C64/qel_proj.txt")));
    oLink.storeRemoteGridFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/C65/qel_proj.txt"), "p");
    EXPECT_FALSE(stored(QStringLiteral("C65")));
    EXPECT_FALSE(oLink.writeTiffFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/C66/Terrain/zMedian/1/1/t.tiff"), "t"));
    EXPECT_FALSE(stored(QStringLiteral("C66")));
    EXPECT_TRUE(oLink.writeTiffFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/C1/Terrain/zMedian/1/1/t.tiff"), "t"));
    // Grid files count against the survey's quota with its tiles.
    oLink.setReceivedTileQuota(1024, 3);
    for (const char* szName : {"a", "b", "c"})
        oLink.storeRemoteGridFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/C1/%1.properties").arg(szName), "g");
    EXPECT_TRUE(stored(QStringLiteral("C1/a.properties")));
    EXPECT_FALSE(stored(QStringLiteral("C1/b.properties")));
}

// Shut-down ends the converters that were started (a link of its own: the suite's goes on).
TEST_F(RemoteReceiverTest, ShutdownEndsTheConverters)
{
    const QString strSaved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(qEnvironmentVariable("CORV_BIN_DIR")));
    CUlmaRuntime oLink(3, std::make_shared<RecordingGuiSink>());
    qputenv("CORV_CONVERTER_IDLE_MS", "600000");
    EXPECT_TRUE(oLink.storeRemoteGridFile(QStringLiteral("default"), QStringLiteral("D:/main/Grids/Z1/GridIndex.properties"), "index"));
    QStringList lstRunning;
    EXPECT_TRUE(corvtest::waitUntil([&] {
        for (const platform::ProcessInfo& oProcess : ourConverters())
            if (oProcess.arguments.value(1).contains(QLatin1String("default/Z1/")))
                lstRunning << QString::number(oProcess.pid);
        return !lstRunning.isEmpty();
    }));
    qunsetenv("CORV_CONVERTER_IDLE_MS");
    QDir::setCurrent(strSaved);
    ASSERT_EQ(lstRunning.size(), 1);
    oLink.shutdown();
    EXPECT_TRUE(corvtest::waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/") + lstRunning[0]); }));
}

} // namespace
