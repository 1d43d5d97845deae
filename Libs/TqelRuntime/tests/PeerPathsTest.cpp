// Paths the main station names on a remote station's control socket, played on loopback: grid
// folders and plans on the main station's drive open on this station's, and survey folders
// outside this station's grid folders never hand a projection file on.
#include "RecordingGuiSink.h"
#include "RuntimeTestLink.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "TokenFixture.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr int PortAdd = 1800;

// A remote station (mode 4) with its control socket on 127.0.0.1; the test is the main station.
class PeerPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        platform::ensureWindowsEnvironment();
        ASSERT_TRUE(GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("CorvNoMCAST"), true));
        ASSERT_TRUE(GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("CorvPortAdd"), PortAdd));
        m_poSink = std::make_shared<RecordingGuiSink>();
        m_poRuntime = std::make_unique<CUlmaRuntime>(4, m_poSink);
        m_nControlPort = m_poRuntime->boundPorts().control;
        ASSERT_EQ(m_nControlPort, 25135 + PortAdd);
        m_poRelays = std::make_unique<QSignalSpy>(m_poRuntime.get(), &CUlmaRuntime::relayToMapView);
    }

    void send(const QByteArray& baDatagram)
    {
        ASSERT_EQ(m_oMainStation.writeDatagram(baDatagram, QHostAddress::LocalHost, m_nControlPort), baDatagram.size());
    }

    // What the GUI side was asked after the datagrams sent so far: a last datagram that surely
    // asks something marks their end.
    QStringList callsAfterAll()
    {
        send("$PQQEL,CVN_HIDE_PLAN");
        const QString strMarker = QStringLiteral("openPlanJob()");
        QStringList lstCalls;
        EXPECT_TRUE(corvtest::waitUntil([&] {
            lstCalls += m_poSink->take();
            return lstCalls.contains(strMarker);
        }));
        lstCalls.removeAll(strMarker);
        return lstCalls;
    }

    // Waits for a relay with this start.
    bool relayed(const QString& strStart)
    {
        return corvtest::waitUntil([&] {
            for (const QList<QVariant>& lstArgs : *m_poRelays)
                if ((lstArgs.at(0).toString() + QLatin1Char(':') + lstArgs.at(1).toString()).startsWith(strStart)) {
                    m_poRelays->clear();
                    return true;
                }
            return false;
        });
    }

    std::shared_ptr<RecordingGuiSink> m_poSink;
    std::unique_ptr<CUlmaRuntime> m_poRuntime;
    std::unique_ptr<QSignalSpy> m_poRelays;
    QUdpSocket m_oMainStation;
    quint16 m_nControlPort = 0;
};

// CORV_GRID_PATH names this station's drive for the main station's grid and plan paths: the
// drive is replaced before the path is checked against this station's folders.
TEST_F(PeerPaths, GridsAndPlansOfTheMainStationsDriveOpenOnThisStationsDrive)
{
    struct Case {
        const char* token;
        QByteArray datagram;
        QStringList calls;
    };
    const Case aCases[] = {
        {"C", "$PQQEL,CVN_OPEN_GRID,D:/qeldata/grids/V/S", {"surveyLoadGrid(C:/qeldata/grids/V/S|0)"}},
        {"C", "$PQQEL,CVN_SHOW_PLAN,D:\\qeldata\\grids\\V\\p.asciiplan", {"openPlanJob(C:/qeldata/grids/V/p.asciiplan)"}},
        {"C", "$PQQEL,CVN_SHOW_PLAN,D:/ProgramData/Tavrin Nautic/tqel/plans/p.asciiplan",
         {"openPlanJob(C:/ProgramData/Tavrin Nautic/tqel/plans/p.asciiplan)"}},
        // The received grids of a remote station are its grid folders too.
        {"C", "$PQQEL,CVN_OPEN_GRID,D:/qeldata/Grids/default/S", {"surveyLoadGrid(C:/qeldata/Grids/default/S|0)"}},
        // This station's grids on a drive of their own.
        {"E", "$PQQEL,CVN_OPEN_GRID,C:/qeldata/grids/V/S", {"surveyLoadGrid(E:/qeldata/grids/V/S|0)"}},
        // Outside the grid and plan folders, whatever the drive.
        {"C", "$PQQEL,CVN_OPEN_GRID,D:/elsewhere/S", {}},
        {"C", "$PQQEL,CVN_OPEN_GRID,D:/qeldata/grids/../../Windows", {}},
        {"C", "$PQQEL,CVN_SHOW_PLAN,/etc/passwd", {}},
        {"C", "$PQQEL,CVN_SHOW_PLAN,D:/Users/x/p.asciiplan", {}},
        // No drive of this station's own: the main station's drive stays, and is not this one's.
        {"", "$PQQEL,CVN_OPEN_GRID,D:/qeldata/grids/V/S", {}},
    };
    for (const Case& oCase : aCases) {
        corvtest::writeTokens(QJsonArray{corvtest::token("CORV_GRID_PATH", 3, QLatin1String(oCase.token))});
        send(oCase.datagram);
        EXPECT_EQ(callsAfterAll(), oCase.calls) << oCase.token << " " << oCase.datagram.constData();
    }
}

// A survey folder named by reply 461 or by the configuration datagram is where reply 452 takes the
// survey's projection from, which then replaces the data folder's: never from outside this
// station's grid folders (an absolute folder, one on another drive, or one leading out with "..").
TEST_F(PeerPaths, SurveyFoldersOutsideTheGridFoldersGiveNoProjection)
{
    const QByteArray baOutside = "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n";
    const QString strAbsolute = QDir(corvtest::scratchDir()).filePath(QStringLiteral("outside"));
    const QString aszOutside[] = {strAbsolute, QStringLiteral("D:/outside"), QStringLiteral("C:/qeldata/grids/../../outside"),
                                  QStringLiteral("C:\\qeldata\\grids\\V\\..\\..\\..\\outside")};
    for (const QString& strFolder : {strAbsolute, QStringLiteral("D:/outside"), QStringLiteral("C:/outside")})
        ASSERT_TRUE(corvtest::writeWindowsFile(strFolder + QStringLiteral("/qel_projv6.txt"), baOutside));
    const QString aszGood[] = {QStringLiteral("C:/qeldata/grids/V/Good"), QStringLiteral("C:/qeldata/grids/V/Good2")};
    for (const QString& strGood : aszGood)
        ASSERT_TRUE(corvtest::writeWindowsFile(strGood + QStringLiteral("/qel_projv6.txt"), baOutside));

    // The folder named by reply 461 or by the configuration, then the start of the sounder: what
    // the GUI side is asked for (the configuration's own display group aside).
    const auto askedAfterStart = [this](const QString& strFolder, bool bConfiguration) {
        if (bConfiguration) {
            send("$GUICONF,default,,S1,S1,a,b,c,1,1,1,1,x,y," + strFolder.toLatin1());
            EXPECT_TRUE(relayed(QStringLiteral("461:S1;%1;1").arg(strFolder.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1))));
        } else {
            send("$TVQEL,0,461,default:S1,f4," + strFolder.toLatin1() + ",f6");
        }
        send("$TVQEL,0,452,default:S1,0");
        EXPECT_TRUE(relayed(QStringLiteral("452:S1;0")));
        QStringList lstCalls = callsAfterAll();
        lstCalls.removeAll(QStringLiteral("updateCorvAddr(225.1.13.37)"));
        return lstCalls;
    };
    send("$TVQEL,0,450,x,,S1");
    ASSERT_TRUE(relayed(QStringLiteral("450:S1")));
    for (const QString& strFolder : aszOutside)
        for (const bool bConfiguration : {false, true})
            EXPECT_EQ(askedAfterStart(strFolder, bConfiguration), QStringList()) << bConfiguration << " " << strFolder.toStdString();

    // A folder below the grid root hands its projection on, named either way.
    for (const bool bConfiguration : {false, true}) {
        const QString& strGood = aszGood[bConfiguration ? 1 : 0];
        EXPECT_EQ(askedAfterStart(strGood, bConfiguration), QStringList{QStringLiteral("applySurveyProjection(%1/qel_projv6.txt|%1)").arg(strGood)});
    }
}

} // namespace
