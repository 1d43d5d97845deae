// A remote station's runtime link (mode 4, without multicast, its ports moved by an offset) on a
// thread of its own, and stations that send to it from loopback addresses; the test thread plays
// the GUI thread.
#pragma once

#include "PositionDatagram.h"
#include "RecordingGuiSink.h"
#include "RuntimeTestLink.h"

#include "Common/GuiIni.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "test_loopback_sender.h"
#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <utility>

namespace corvtest {

inline void setRuntimeKey(const char* szKey, const QVariant& vValue)
{
    ASSERT_TRUE(GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QLatin1String(szKey), vValue));
}

// A position datagram of the source at that latitude (not for the history: the vessel move is
// what is counted).
inline QByteArray fixAt(std::int32_t nLatitude, const char* szSource)
{
    PositionFix oFix;
    oFix.nLatitude = nLatitude;
    oFix.nLongitude = 100000000;
    oFix.nQuality = 0;
    oFix.strSource = szSource;
    return positionDatagram(oFix);
}

// A depth datagram of the projected form with one sounding, for the tail "<name>:2".
inline QByteArray depthOf(const char* szName)
{
    QByteArray baBytes = "$TVQEL,30," + QByteArray(szName) + ",1,1,0,1,";
    for (const qint32 nValue : {100, -250, 1234, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}) {
        char acBytes[4];
        qToLittleEndian(nValue, acBytes);
        baBytes.append(acBytes, 4);
    }
    return baBytes;
}

class RemoteStationLink : public ::testing::Test {
protected:
    explicit RemoteStationLink(int nPortAdd) : m_nPortAdd(nPortAdd) {}

    void SetUp() override
    {
        prepareScratch();
        platform::ensureWindowsEnvironment();
        setRuntimeKey("CorvNoMCAST", true);
        setRuntimeKey("CorvPortAdd", m_nPortAdd);
    }
    void TearDown() override { stopLink(); }

    // The link with that sink and a Mercator projection, not yet on its thread.
    void makeLink(std::shared_ptr<RecordingGuiSink> poSink)
    {
        m_poSink = std::move(poSink);
        m_poRuntime = std::make_unique<CUlmaRuntime>(4, m_poSink);
        ASSERT_EQ(m_poRuntime->boundPorts().control, 25135 + m_nPortAdd);
        ASSERT_TRUE(useMercator(*m_poRuntime));
    }
    void runLink()
    {
        m_poRuntime->moveToThread(&m_oThread);
        m_oThread.start();
    }
    void stopLink()
    {
        if (!m_poRuntime)
            return;
        QThread* poGui = QThread::currentThread();
        QMetaObject::invokeMethod(m_poRuntime.get(), [this, poGui] { m_poRuntime->moveToThread(poGui); }, Qt::BlockingQueuedConnection);
        m_oThread.quit();
        m_oThread.wait();
        m_poRuntime.reset();
    }

    const int m_nPortAdd;
    QThread m_oThread;
    std::shared_ptr<RecordingGuiSink> m_poSink;
    std::unique_ptr<CUlmaRuntime> m_poRuntime;
};

} // namespace corvtest
