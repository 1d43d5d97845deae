// Many small files over the remote-station link from the followed main station: the link's
// thread keeps reading the vessel's positions while it stores them, storing costs the same per
// file however full the folder, and the link shuts down at once with files still waiting.
#include "RemoteStationLink.h"

#include "QelRecord/QelData.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "cvnsocktcp/framing.h"
#include "cvnsocktcp/io_thread.h"
#include "cvnsocktcp/server.h"
#include "platform/paths.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using corvtest::fixAt;
using corvtest::LoopbackSender;

constexpr int PortAdd = 1780;
constexpr quint16 PositionPort = 25125 + PortAdd;

// Records when the real vessel moved.
class TimedSink : public RecordingGuiSink {
public:
    void updateVessel(int nEast, int nNorth, int nHeading, const QString& strName) override
    {
        QMutexLocker oLock(&m_oTimesMutex);
        if (strName.startsWith(QLatin1String("REAL:")))
            m_lstRealMoves.push_back(std::chrono::steady_clock::now());
        Q_UNUSED(nEast) Q_UNUSED(nNorth) Q_UNUSED(nHeading)
    }
    std::vector<std::chrono::steady_clock::time_point> realMoves() const
    {
        QMutexLocker oLock(&m_oTimesMutex);
        return m_lstRealMoves;
    }

private:
    mutable QMutex m_oTimesMutex;
    std::vector<std::chrono::steady_clock::time_point> m_lstRealMoves;
};

class SmallFilesBurst : public corvtest::RemoteStationLink {
protected:
    SmallFilesBurst() : RemoteStationLink(PortAdd) {}
};

// The followed main station sends one burst of 20,000 small tiles of one survey over the link
// while its vessel sends 20 positions a second: the vessel keeps moving while the tiles are
// stored, every tile is stored, and with a second burst still waiting the link shuts down (as
// the closing window asks it to) in moments.
TEST_F(SmallFilesBurst, LeavesTheVesselMovingAndTheCloseQuick)
{
    // The main station's link server, at the address its positions come from.
    ua::cvnsocktcp::io_thread oIo;
    const auto poServer = ua::cvnsocktcp::make_server(oIo.context());
    poServer->listen("127.0.0.2:16655");
    oIo.start();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poServer->local_port() != 0; }));
    const auto poSink = std::make_shared<TimedSink>();
    makeLink(poSink);
    runLink();
    const LoopbackSender oReal("127.0.0.2", PositionPort);
    ASSERT_TRUE(oReal.bound());
    ASSERT_TRUE(oReal.send(fixAt(1000, "REAL")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poSink->realMoves().size() == 1 && poServer->connection_count() == 1; }));

    constexpr int nTiles = 20000;
    const auto sendBurst = [&](const char* szSurvey) {
        const QByteArray baTile(100, 't');
        for (int n = 0; n < nTiles; ++n) {
            const QByteArray baRecord = CQelData::packDefaultVessel(
                QStringLiteral("D:/main/Grids/%1/Terrain/zMedian/5/%2/%3.tiff").arg(QLatin1String(szSurvey)).arg(n / 100).arg(n % 100), baTile);
            poServer->write(ua::cvnsocktcp::make_frame(std::string_view(baRecord.constData(), baRecord.size())));
        }
    };
    const QString strProcess = platform::toNativePath(QStringLiteral("C:/qeldata/Grids/default/Burst/Process"));
    const auto stored = [&] { return QDir(strProcess).entryList(QDir::Files).size(); };

    std::atomic<bool> bStored{false};
    std::atomic<int> nRealSent{1};
    const auto tStart = std::chrono::steady_clock::now();
    std::thread oVessel([&] {
        // Until the tiles are stored, and a second longer at most 60 s.
        const auto tEnd = tStart + std::chrono::seconds(60);
        while (!bStored.load() && std::chrono::steady_clock::now() < tEnd) {
            oReal.send(fixAt(2000 + nRealSent.fetch_add(1), "REAL"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    sendBurst("Burst");
    const bool bAll = corvtest::waitUntil([&] { return stored() == nTiles; }, 55000);
    bStored = true;
    oVessel.join();
    corvtest::waitUntil([&] { return static_cast<int>(poSink->realMoves().size()) >= nRealSent.load(); }, 2000);
    const auto tStored = std::chrono::steady_clock::now();
    qint64 nLongestGap = 0;
    auto tPrevious = tStart;
    for (const auto& tMove : poSink->realMoves()) {
        if (tMove < tStart)
            continue;
        nLongestGap = std::max<qint64>(nLongestGap, std::chrono::duration_cast<std::chrono::milliseconds>(tMove - tPrevious).count());
        tPrevious = tMove;
    }
    nLongestGap = std::max<qint64>(nLongestGap, std::chrono::duration_cast<std::chrono::milliseconds>(tStored - tPrevious).count());
    std::cout << stored() << " tiles stored in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(tStored - tStart).count() << " ms, real vessel "
              << poSink->realMoves().size() << " of " << nRealSent.load() << " moves, longest still " << nLongestGap << " ms"
              << std::endl;
    EXPECT_TRUE(bAll);
    EXPECT_LT(nLongestGap, 1000 * corvtest::kSanitizerSlowdown);

    // A second burst, and the closing window's blocking call to shut the link down at once.
    sendBurst("Later");
    ASSERT_TRUE(corvtest::waitUntil([&] {
        return QDir(platform::toNativePath(QStringLiteral("C:/qeldata/Grids/default/Later/Process"))).exists();
    }));
    std::atomic<bool> bShutDown{false};
    const auto tClose = std::chrono::steady_clock::now();
    std::thread oCloser([&] {
        QMetaObject::invokeMethod(m_poRuntime.get(), &CUlmaRuntime::shutdown, Qt::BlockingQueuedConnection);
        bShutDown = true;
    });
    const bool bClosed = corvtest::waitUntil([&] { return bShutDown.load(); }, 5000 * corvtest::kSanitizerSlowdown);
    std::cout << "shut down after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tClose).count() << " ms, "
              << QDir(platform::toNativePath(QStringLiteral("C:/qeldata/Grids/default/Later/Process"))).entryList(QDir::Files).size()
              << " of the second burst stored" << std::endl;
    EXPECT_TRUE(bClosed);
    oCloser.join();
    poServer->stop();
}

} // namespace
