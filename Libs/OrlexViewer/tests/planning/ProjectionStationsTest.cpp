// In display mode 0 a new projection goes to the display stations as its file's text, unless
// CORVPROJ says the stations have theirs; the graticule gets it either way.
// Display datagrams go to 127.0.0.1 port 25135 + 1640 (CorvNoMCAST, CorvPortAdd 1640).
#include "ViewerEvents.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 kDisplayPort = 25135 + 1640;

TEST(ProjectionToTheStations, SentInDisplayModeZeroUnlessCorvprojIsSet)
{
    platform::ensureWindowsEnvironment();
    viewertest::ControllerHarness oHarness;
    COrlexViewer* poViewer = plantest::startStationView(oHarness, 1640);
    ASSERT_NE(poViewer, nullptr);
    plantest::DatagramReceiver oStations;
    ASSERT_TRUE(oStations.bind(kDisplayPort));

    const QByteArray baProjection("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84\r\n");
    const QString strPath = plantest::writeScratchFile(QStringLiteral("station_proj.txt"), baProjection);
    ASSERT_FALSE(strPath.isEmpty());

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
