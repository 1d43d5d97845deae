// The processing station's page in the web display dock while the main station goes away and comes
// back: its page server alone restarted (the page, which loads itself again every second, failed
// meanwhile), and the whole station restarted with the link. The dock shows the station's page
// again within seconds of its return, and asks for it no more than every few seconds meanwhile.
#include "CorvMainWindow.h"
#include "PeerStation.h"
#include "PositionDatagram.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "test_loopback_sender.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <iostream>
#include <memory>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

constexpr int PortAdd = 2700;
constexpr quint16 LinkPort = 16655;
constexpr quint16 PagePort = 8188;
const char* const MainStation = "127.0.0.4";

// The station's page server: each page it serves has the next number in its title; with
// bReloads the page loads itself again every second, as the station's page does.
class PageServer {
public:
    bool start()
    {
        QObject::connect(&m_oServer, &QTcpServer::newConnection, &m_oServer, [this] {
            while (QTcpSocket* poSocket = m_oServer.nextPendingConnection()) {
                m_lstOpen << poSocket;
                QObject::connect(poSocket, &QTcpSocket::readyRead, poSocket, [this, poSocket] {
                    if (!poSocket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray baBody = "<html><head><title>Station page " + QByteArray::number(++m_nServed) + "</title>"
                                              + (bReloads ? "<meta http-equiv=\"refresh\" content=\"1\">" : "")
                                              + "</head><body>station</body></html>\r\n";
                    poSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                    + QByteArray::number(baBody.size()) + "\r\n\r\n" + baBody);
                    poSocket->disconnectFromHost();
                });
            }
        });
        return m_oServer.listen(QHostAddress(QLatin1String(MainStation)), PagePort);
    }
    // Refuses connections from now on, as a station that went away does.
    void stop()
    {
        m_oServer.close();
        for (const QPointer<QTcpSocket>& poSocket : qAsConst(m_lstOpen))
            if (poSocket)
                poSocket->abort();
        m_lstOpen.clear();
        QObject::disconnect(&m_oServer, nullptr, nullptr, nullptr);
    }
    int served() const { return m_nServed; }

    bool bReloads = false;

private:
    QTcpServer m_oServer;
    QList<QPointer<QTcpSocket>> m_lstOpen;
    int m_nServed = 0;
};

class StationPage : public corvtest::MainStationSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        startWindow(MainStation, PortAdd);
    }

    static QWebEngineView* view() { return s_poUnderTest->window()->findChild<QWebEngineView*>(); }
    // The number of the station's page the dock shows; 0 for another page (an error page).
    static int shownPage()
    {
        const QString strTitle = view()->title();
        return strTitle.startsWith(QLatin1String("Station page ")) ? strTitle.mid(13).toInt() : 0;
    }
};

TEST_F(StationPage, ComesBackWithinSecondsOfTheStationsReturn)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    ASSERT_NE(view(), nullptr);
    const CUlmaRuntime::SocketPorts oPorts = CUlmaRuntime::instance(4)->boundPorts();
    const corvtest::LoopbackSender oStation(MainStation, oPorts.control);
    ASSERT_TRUE(oStation.bound());
    auto poLink = std::make_unique<corvtest::LinkServer>(MainStation, LinkPort);
    ASSERT_TRUE(poLink->listening());
    PageServer oPages;
    oPages.bReloads = true;
    ASSERT_TRUE(oPages.start());

    // The main station's vessel: the dock follows its address, and the link to it is made.
    corvtest::PositionFix oFix;
    oFix.nLatitude = 1200000000;
    oFix.nLongitude = 100000000;
    ASSERT_TRUE(oStation.sendTo(corvtest::positionDatagram(oFix), oPorts.position));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poLink->connected(); }, 30000)) << "the link did not come";
    ASSERT_TRUE(corvtest::waitUntil([&] { return shownPage() > 0; }, 30000)) << qPrintable(view()->title());

    QSignalSpy oLoads(view(), &QWebEngineView::loadStarted);

    // The page server alone restarts; the page's own reload meanwhile fails.
    oPages.stop();
    ASSERT_TRUE(corvtest::waitUntil([&] { return shownPage() == 0; }, 30000)) << "the page did not fail";
    oLoads.clear();
    QElapsedTimer oAway;
    oAway.start();
    // Tried again every few seconds, not in a flood: four loads of the failed page. Besides the
    // retries the window loads the page once a few seconds after its start and after the
    // station's address came (both may fall here); without a retry there are no more.
    EXPECT_TRUE(corvtest::waitUntil([&] { return oLoads.size() >= 4; }, 60000)) << oLoads.size() << " loads, not tried again";
    EXPECT_LE(oLoads.size(), static_cast<int>(oAway.elapsed() / 4000) + 3) << "in " << oAway.elapsed() << " ms";
    ASSERT_TRUE(oPages.start());
    QElapsedTimer oBack;
    oBack.start();
    EXPECT_TRUE(corvtest::waitUntil([&] { return shownPage() > 0; }, 15000)) << "still " << qPrintable(view()->title());
    std::cout << "page back " << oBack.elapsed() << " ms after its server" << std::endl;

    // The whole station restarts: its page server and the link go and come back. The page shown
    // (one that does not load itself) never failed; it is asked for again once the link is back.
    oPages.bReloads = false;
    const int nReloading = oPages.served();
    ASSERT_TRUE(corvtest::waitUntil([&] { return shownPage() > nReloading; }, 30000)) << qPrintable(view()->title());
    const int nBefore = shownPage();
    oPages.stop();
    poLink.reset();
    ASSERT_TRUE(oPages.start());
    poLink = std::make_unique<corvtest::LinkServer>(MainStation, LinkPort);
    ASSERT_TRUE(poLink->listening());
    ASSERT_TRUE(corvtest::waitUntil([&] { return poLink->connected(); }, 30000)) << "the link did not come back";
    oBack.restart();
    EXPECT_TRUE(corvtest::waitUntil([&] { return shownPage() > nBefore; }, 30000)) << "still " << qPrintable(view()->title());
    std::cout << "page asked for again " << oBack.elapsed() << " ms after the link" << std::endl;
    oPages.stop();
}

// The station's address changes while the page of the old one is failing: the new page is loaded
// once, and tried again only a retry interval after its own failure, not when the retry armed for
// the old address comes due.
TEST_F(StationPage, ANewAddressIsTriedAgainOnlyAfterItsOwnFailure)
{
    CMainWindow* poWindow = s_poUnderTest->window();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 30000));
    ASSERT_NE(view(), nullptr);
    QElapsedTimer oClock;
    oClock.start();
    const auto host = [] { return view()->url().host(); };
    qint64 nOldFailed = -1;
    qint64 nNewFailed = -1;
    qint64 nNewAgain = -1;
    const QMetaObject::Connection oFinished = QObject::connect(view(), &QWebEngineView::loadFinished, [&](bool bOk) {
        if (!bOk && host() == QLatin1String("127.0.0.6"))
            nOldFailed = oClock.elapsed();
        if (!bOk && host() == QLatin1String("127.0.0.7") && nNewFailed < 0)
            nNewFailed = oClock.elapsed();
    });
    const QMetaObject::Connection oStarted = QObject::connect(view(), &QWebEngineView::loadStarted, [&] {
        if (host() == QLatin1String("127.0.0.7") && nNewFailed >= 0 && nNewAgain < 0)
            nNewAgain = oClock.elapsed();
    });

    // No page server at either address.
    poWindow->onHandleUlmaMsg(22, QStringLiteral("127.0.0.6"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return nOldFailed >= 0; }, 30000)) << qPrintable(view()->url().toString());
    // The old page's retry is due 5 s after its failure; the new address's load comes 5 s after
    // its event, sent 3 s after that failure: the old retry would come 2 s after the new failure.
    nOldFailed = -1;
    ASSERT_TRUE(corvtest::waitUntil([&] { return nOldFailed >= 0; }, 30000)) << "the old page was not tried again";
    const qint64 nPhase = nOldFailed + 3000;
    corvtest::waitUntil([&] { return oClock.elapsed() >= nPhase; }, 10000);
    poWindow->onHandleUlmaMsg(22, QStringLiteral("127.0.0.7"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return nNewAgain >= 0; }, 30000)) << "the new page was not tried again";
    EXPECT_GE(nNewAgain - nNewFailed, 4000) << "tried again " << nNewAgain - nNewFailed << " ms after its failure";
    QObject::disconnect(oFinished);
    QObject::disconnect(oStarted);
}

} // namespace
