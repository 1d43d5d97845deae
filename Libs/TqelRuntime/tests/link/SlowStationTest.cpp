// A main station (mode 0) serving a station that takes nothing for a while: its runtime thread
// queues the tiles and goes on, so its own vessel keeps moving, and the station gets every tile
// once it reads.
#include "PositionDatagram.h"
#include "RecordingGuiSink.h"
#include "RemoteStationLink.h"

#include "MapView/QaSurveyManager.h"
#include "QelRecord/QelData.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Counts the moves of the vessel.
class MovesSink : public RecordingGuiSink {
public:
    void updateVessel(int, int, int, const QString&) override { ++m_nMoves; }
    int moves() const { return m_nMoves.load(); }

private:
    std::atomic<int> m_nMoves{0};
};

void writeFile(const QString& strWindows, const QByteArray& baData, qint64 nModified)
{
    const QString strPath = platform::toNativePath(strWindows);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    ASSERT_TRUE(oFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    oFile.write(baData);
    oFile.close();
    ASSERT_TRUE(oFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(oFile.setFileTime(QDateTime::fromSecsSinceEpoch(nModified), QFileDevice::FileModificationTime));
}

// Reads one frame's record from the station's socket; the record's file name, empty on failure.
QString readRecordName(tcp::socket& oSocket)
{
    unsigned char acLength[4];
    boost::system::error_code oError;
    boost::asio::read(oSocket, boost::asio::buffer(acLength), oError);
    if (oError)
        return QString();
    const std::size_t nLength = acLength[0] | (acLength[1] << 8) | (acLength[2] << 16) | (std::size_t(acLength[3]) << 24);
    std::string strPayload(nLength, '\0');
    boost::asio::read(oSocket, boost::asio::buffer(strPayload), oError);
    const auto poRecord = oError ? nullptr : CQelData::deserialize(strPayload.data(), strPayload.size());
    return poRecord ? poRecord->MessageType : QString();
}

// Four tiles of 3 MiB, more than the sockets hold, for a station that reads nothing until the
// vessel has moved ten times after they were handed to the link: the runtime thread is free as
// soon as it queued them (before, it wrote them itself and the vessel stood still until the
// station had taken them all).
TEST(SlowStation, TheVesselKeepsMovingWhileAStationIsServed)
{
    corvtest::prepareScratch();
    platform::ensureWindowsEnvironment();
    const QString strSurvey = QStringLiteral("C:/qeldata/Surveys/Slow");
    const qint64 nOld = QDateTime::currentSecsSinceEpoch() - 1000;
    for (const char* szTile : {"a", "b", "c", "d"})
        writeFile(strSurvey + QStringLiteral("/Terrain/zMedian/1/0/%1.tiff").arg(QLatin1String(szTile)),
                  QByteArray(3 * 1024 * 1024, *szTile), nOld);
    CQaSurveyManager::instance()->setCurrentSurvey(strSurvey);

    const auto poSink = std::make_shared<MovesSink>();
    auto poRuntime = std::make_unique<CUlmaRuntime>(0, poSink);
    ASSERT_TRUE(corvtest::useMercator(*poRuntime));
    QThread oThread;
    poRuntime->moveToThread(&oThread);
    oThread.start();

    // The vessel's positions reach the control port 20 times a second.
    const corvtest::LoopbackSender oVessel("127.0.0.1", 25035);
    ASSERT_TRUE(oVessel.bound());
    std::atomic<bool> bSending{true};
    std::thread oPositions([&] {
        for (std::int32_t n = 0; bSending; ++n) {
            oVessel.send(corvtest::fixAt(1000 + n, "MAIN"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ASSERT_TRUE(corvtest::waitUntil([&] { return poSink->moves() > 0; }));

    // The station: a small buffer of its own, and nothing read for now.
    boost::asio::io_context oIo;
    tcp::socket oStation(oIo);
    oStation.open(tcp::v4());
    oStation.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
    ASSERT_TRUE(corvtest::waitUntil([&] {
        boost::system::error_code oError;
        oStation.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 16655), oError);
        if (oError) {
            oStation.close();
            oStation.open(tcp::v4());
            oStation.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
        }
        return !oError;
    }));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poRuntime->remoteStationCount() == 1; }));

    // The round, then a mark of the moment the runtime thread is free again.
    std::atomic<int> nMovesAtFree{-1};
    QMetaObject::invokeMethod(poRuntime.get(), &CUlmaRuntime::sendGrids, Qt::QueuedConnection);
    QMetaObject::invokeMethod(poRuntime.get(), [&] { nMovesAtFree = poSink->moves(); }, Qt::QueuedConnection);
    ASSERT_TRUE(corvtest::waitUntil([&] { return nMovesAtFree.load() >= 0; }, 10000)) << "the runtime thread is held";
    ASSERT_TRUE(corvtest::waitUntil([&] { return poSink->moves() >= nMovesAtFree.load() + 10; }, 10000))
        << "the vessel stood still";

    // The station reads now and gets every tile.
    QStringList lstNames;
    for (int n = 0; n < 4; ++n)
        lstNames << readRecordName(oStation);
    lstNames.sort();
    EXPECT_EQ(lstNames, QStringList({"a.tiff", "b.tiff", "c.tiff", "d.tiff"}));
    EXPECT_EQ(poRuntime->remoteStationCount(), 1u);

    bSending = false;
    oPositions.join();
    QThread* poTest = QThread::currentThread();
    QMetaObject::invokeMethod(poRuntime.get(), [&] { poRuntime->moveToThread(poTest); }, Qt::BlockingQueuedConnection);
    oThread.quit();
    oThread.wait();
    // Qt hands the link's timers back by calls posted to this thread, each with a list it allocates.
    QCoreApplication::sendPostedEvents();
    poRuntime.reset();
}

} // namespace
