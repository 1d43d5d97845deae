// In display mode 0 a new projection goes to the display stations as its file's text, unless
// CORVPROJ says the stations have theirs; the graticule gets it either way.
// Display datagrams go to 127.0.0.1 port 25135 + 1640 (CorvNoMCAST, CorvPortAdd 1640).
#include "PlanningTestSupport.h"

#include "../controller/ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

constexpr quint16 kDisplayPort = 25135 + 1640;

TEST(ProjectionToTheStations, SentInDisplayModeZeroUnlessCorvprojIsSet)
{
    platform::ensureWindowsEnvironment();
    plantest::startRequestLog();
    plantest::setRuntimeKey(QStringLiteral("CorvNoMCAST"), true);
    plantest::setRuntimeKey(QStringLiteral("CorvPortAdd"), 1640);
    qunsetenv("CORVPROJ");

    viewertest::ControllerHarness oHarness;
    ASSERT_TRUE(oHarness.startServer());
    COrlexViewer* poViewer = oHarness.startLiveView(0);
    ASSERT_NE(poViewer, nullptr);
    ASSERT_TRUE(oHarness.waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 15000));
    poViewer->initPlanning(false);
    plantest::DatagramReceiver oStations;
    ASSERT_TRUE(oStations.bind(kDisplayPort));

    const QByteArray baProjection("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84\r\n");
    const QString strPath = plantest::scratch(QStringLiteral("station_proj.txt"));
    QFile oFile(strPath);
    ASSERT_TRUE(oFile.open(QIODevice::WriteOnly));
    oFile.write(baProjection);
    oFile.close();

    struct Case {
        const char* szCorvproj; // null: unset
        bool bSent;
    };
    const Case aCases[] = {{nullptr, true}, {"1", false}, {"", true}, {"0", false}, {"no", false}};
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szCorvproj ? QStringLiteral("CORVPROJ=\"%1\"").arg(QLatin1String(oCase.szCorvproj)).toStdString()
                                      : std::string("CORVPROJ unset"));
        if (oCase.szCorvproj)
            qputenv("CORVPROJ", oCase.szCorvproj);
        else
            qunsetenv("CORVPROJ");
        oHarness.sync();
        const qint64 nFrom = oHarness.mark();
        poViewer->updateProj(strPath);
        EXPECT_EQ(oHarness.receivedBodies(QStringLiteral("UpdateGraticuleMessage"), nFrom).size(), 1);
        const QList<QByteArray> lstSent = oStations.collect(400);
        EXPECT_EQ(lstSent, oCase.bSent ? QList<QByteArray>{QByteArray("$PQQEL,CVN_PROJECTION,") + baProjection + "\n\r"}
                                       : QList<QByteArray>());
    }
    qunsetenv("CORVPROJ");
}

} // namespace
