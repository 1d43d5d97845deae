// The viewer server dies under a live view and a new one takes its place: the overlays of the
// view (the mode label, the logging label, the depth tail's legend) are made again there.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ShipModel.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

// The bodies of the messages of one type the server read.
QList<LoggedBody> read(orlex_standin::StandinControl& oControl, const char* szType)
{
    QList<LoggedBody> bodies;
    for (const QJsonValue& entry : oControl.entries(QStringLiteral("in"), orlex_standin::coreType(szType)))
        bodies << bodyOf(entry.toObject());
    for (const QJsonValue& entry : oControl.entries(QStringLiteral("in"), orlex_standin::quennetType(szType)))
        bodies << bodyOf(entry.toObject());
    return bodies;
}

QString labelText(const LoggedBody& label)
{
    return label.structAt(label.ownLevel(), 1).text(0, 0);
}

std::vector<double> tailPing()
{
    return {100.0, 200.0, -20.0, 101.0, 201.0, -21.0};
}

class RestartTest : public viewertest::LiveViewTest
{
protected:
    static void TearDownTestSuite()
    {
        COrlexViewer::setServerStarter(nullptr);
        LiveViewTest::TearDownTestSuite();
        s_poNewServer.reset();
    }

    static std::unique_ptr<orlex_standin::StandinProcess> s_poNewServer;
};

std::unique_ptr<orlex_standin::StandinProcess> RestartTest::s_poNewServer;

TEST_F(RestartTest, OverlaysOfTheLostServerAreMadeAgainOnTheNewOne)
{
    // The measuring mode's label, the logging label and the tail's legend on the first server.
    viewer()->toggleMeasDist(true);
    viewer()->setLoggingLabelVisibility(true);
    std::vector<double> ping = tailPing();
    viewer()->getShipModel()->pushDepthTail(ping, QStringLiteral("T1"));
    viewer()->toggleTailColor(true);
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateLegendMessage")));
    harness().sync();

    // The server dies; a new one is started while the wait for its pipes runs.
    harness().server().process().kill();
    ASSERT_TRUE(harness().server().waitForExit());
    ASSERT_TRUE(viewertest::waitUntil([&] { return viewer()->isViewerLost(); }, 10000));
    bool bStarted = false;
    COrlexViewer::setServerStarter([&bStarted] {
        QTimer::singleShot(0, [&bStarted] {
            s_poNewServer = std::make_unique<orlex_standin::StandinProcess>();
            bStarted = s_poNewServer->start();
        });
        return true;
    });
    ASSERT_TRUE(viewer()->restartViewer());
    ASSERT_TRUE(bStarted);
    orlex_standin::StandinControl oNew;
    ASSERT_TRUE(oNew.connectTo(s_poNewServer->controlPath()));

    // Both labels, as they were.
    QList<LoggedBody> labels;
    ASSERT_TRUE(viewertest::waitUntil([&] { return (labels = read(oNew, "CreateOverlayLabelMessage")).size() >= 2; }, 10000))
        << labels.size();
    QStringList texts;
    for (const LoggedBody& label : labels) {
        texts << labelText(label);
        EXPECT_TRUE(label.flag(1, 8, true)) << qPrintable(labelText(label));
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Logging Off"), QStringLiteral("Measuring")}));

    // The tail's legend, shown; made again for the tail's new buffer once the next ping makes it.
    QList<LoggedBody> legends;
    ASSERT_TRUE(viewertest::waitUntil([&] { return !(legends = read(oNew, "CreateLegendMessage")).isEmpty(); }, 10000));
    EXPECT_EQ(legends.first().structAt(2, 1).list(0, 0).first().toString(), QStringLiteral("Tail"));
    EXPECT_TRUE(legends.first().flag(1, 8, true));
    ping = tailPing();
    viewer()->getShipModel()->pushDepthTail(ping, QStringLiteral("T1"));
    const std::uint64_t nTail = viewer()->getShipModel()->getTailBufferId(QString());
    ASSERT_NE(nTail, 0u);
    ASSERT_TRUE(viewertest::waitUntil([&] {
        legends = read(oNew, "CreateLegendMessage");
        return static_cast<std::uint64_t>(legends.last().number(2, 0)) == nTail;
    }, 10000)) << legends.size();
    EXPECT_TRUE(legends.last().flag(1, 8, true));

    // The view shows one of each: no update names an object the new server does not hold.
    EXPECT_TRUE(oNew.entries(QStringLiteral("scene")).isEmpty())
        << qPrintable(QJsonDocument(oNew.entries(QStringLiteral("scene"))).toJson());
}

} // namespace
