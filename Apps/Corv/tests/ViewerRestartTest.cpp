// The viewer server dies under a running main window: the map pane says so and offers a new
// server, which is embedded and shown what the lost one showed. A process of its own: the
// controller is one per process.
#include "GeoTiffFixture.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "PlanningLib.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"
#include "WindowWithViewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <memory>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using namespace geotifftest;

// Answers every box as the operator would who only wants the view back.
class QuietPrompter : public CPrompter
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QMessageBox::StandardButton warning(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons) override
    {
        return QMessageBox::Ok;
    }
    int execDialog(QDialog&) override { return QDialog::Rejected; }
};

// The messages of one type the server read, as JSON text.
QString received(orlex_standin::StandinControl& oControl, const QString& strType)
{
    return QString::fromUtf8(QJsonDocument(oControl.entries(QStringLiteral("in"), strType)).toJson(QJsonDocument::Compact));
}

// Waits, with the event loop running, until the server has read a message of that type.
bool readByServer(orlex_standin::StandinControl& oControl, const QString& strType)
{
    return corvtest::waitUntil([&] { return !oControl.entries(QStringLiteral("in"), strType).isEmpty(); }, 10000);
}

void saveScreen(const QString& strName)
{
    for (QWidget* poTop : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(poTop) && poTop->isVisible())
            poTop->close();
    QGuiApplication::primaryScreen()->grabWindow(0).save(corvtest::scratchDir() + QLatin1Char('/') + strName);
}

class ViewerRestartTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());

        s_poUnderTest = new corvtest::WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
        s_poUnderTest->window()->resize(1200, 900);
    }

    static void TearDownTestSuite()
    {
        COrlexViewer::setServerStarter(nullptr);
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
        s_poNewServer.reset();
    }

    void SetUp() override { m_poPrevious = CPrompter::install(&m_oPrompter); }
    void TearDown() override { CPrompter::install(m_poPrevious); }

    // The server the view has now: one an earlier test started, else the first.
    static orlex_standin::StandinProcess* currentServer() { return s_poNewServer ? s_poNewServer.get() : s_poUnderTest->server(); }

    static corvtest::WindowWithViewer* s_poUnderTest;
    static std::unique_ptr<orlex_standin::StandinProcess> s_poNewServer;
    QuietPrompter m_oPrompter;
    CPrompter* m_poPrevious = nullptr;
};

corvtest::WindowWithViewer* ViewerRestartTest::s_poUnderTest = nullptr;
std::unique_ptr<orlex_standin::StandinProcess> ViewerRestartTest::s_poNewServer;

TEST_F(ViewerRestartTest, LostServerIsShownInThePaneAndReplacedWithTheSceneItShowed)
{
    ASSERT_TRUE(s_poUnderTest && s_poUnderTest->window());
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    ASSERT_NE(poViewer, nullptr);
    orlex_standin::StandinProcess* poFirst = currentServer();
    orlex_standin::StandinControl oFirst;
    ASSERT_TRUE(oFirst.connectTo(poFirst->controlPath()));
    ASSERT_TRUE(corvtest::waitUntil([&] { return s_poUnderTest->window()->isInitialised(); }, 20000));

    // The scene: an image, a survey, the vessel and the graticule of the start, a camera.
    const QString strTiff = corvtest::scratchDir() + QStringLiteral("/image.tif");
    ASSERT_TRUE(writeGeoTiffImage(strTiff.toStdString(), projected(kProjectedCs, 32632), 8, 8,
                                  [](std::uint32_t, std::uint32_t) { return 0xFF00FF00u; }, {}, 500000.0, 6000080.0, 10.0));
    CQaSurveyManager::instance()->projectionHash = 0;
    poViewer->addTIFF(strTiff, false);
    const QString strSurvey = QStringLiteral("C:/qeldata/Grids/Restart");
    poViewer->getDataManager()->openSurvey(strSurvey, false, false, false, QStringLiteral("zMin"));
    ASSERT_TRUE(readByServer(oFirst, orlex_standin::quennetType("CreateGraticuleMessage")));
    const double dX = 500040.0, dY = 6000040.0;
    // The vessel (none is shown before its first position), where the camera goes.
    poViewer->getShipModel()->updateVessel(static_cast<int>(dX * 100), static_cast<int>(dY * 100), 0, QStringLiteral("GPS1:2040_1"));
    poViewer->moveToArea(dX, dY, 700.0);
    // The camera poll brings the server's camera back to the controller.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        double dSeenX = 0, dSeenY = 0;
        poViewer->getCenter(dSeenX, dSeenY);
        return std::abs(dSeenX - dX) < 0.5 && std::abs(dSeenY - dY) < 0.5;
    }, 10000));

    // The overlays: the measuring mode's label, the logging label of the start and the depth
    // tail's legend (east of the image, shallow to deep).
    QAction* poMeasure = nullptr;
    for (QAction* poAction : s_poUnderTest->window()->findChildren<QAction*>())
        if (poAction->text() == QLatin1String("Measure Distance"))
            poMeasure = poAction;
    ASSERT_TRUE(poMeasure);
    poMeasure->setChecked(true);
    auto tailPing = [&] {
        std::vector<double> adPoints;
        for (int n = 0; n < 20; ++n)
            adPoints.insert(adPoints.end(), {dX + 150.0 + 5.0 * n, dY - 100.0, -10.0 - n});
        poViewer->getShipModel()->pushDepthTail(adPoints, QStringLiteral("Restart"));
    };
    tailPing();
    poViewer->toggleTailColor(true);
    ASSERT_TRUE(readByServer(oFirst, orlex_standin::quennetType("CreateLegendMessage")));

    // The server dies: the pane says so and offers a new one.
    poFirst->process().kill();
    ASSERT_TRUE(poFirst->waitForExit());
    ASSERT_TRUE(corvtest::waitUntil([&] { return poViewer->isViewerLost(); }, 10000));
    auto* poButton = s_poUnderTest->window()->findChild<QPushButton*>(QStringLiteral("viewerRestartButton"));
    auto* poText = s_poUnderTest->window()->findChild<QLabel*>(QStringLiteral("viewerLostText"));
    ASSERT_TRUE(poButton && poText);
    ASSERT_TRUE(corvtest::waitUntil([&] { return poButton->isVisible(); }, 5000));
    EXPECT_TRUE(poButton->isEnabled());
    EXPECT_TRUE(poText->text().contains(QStringLiteral("stopped"))) << qPrintable(poText->text());
    saveScreen(QStringLiteral("viewer-lost.png"));

    // A server that cannot be started: the pane says so, the offer and the scene stay.
    COrlexViewer::setServerStarter([] { return false; });
    poButton->click();
    EXPECT_TRUE(poViewer->isViewerLost());
    EXPECT_TRUE(poButton->isVisible() && poButton->isEnabled());
    EXPECT_TRUE(poText->text().contains(QStringLiteral("could not be started"))) << qPrintable(poText->text());
    EXPECT_EQ(poViewer->getDataManager()->getSurveys(), QStringList{strSurvey});
    EXPECT_EQ(poViewer->getDataManager()->getTiffOverlays().size(), 1);

    // A new server, started by the event loop only while the wait for its pipes runs: embedded,
    // and told what the lost one showed.
    bool bStarted = false;
    COrlexViewer::setServerStarter([&bStarted] {
        QTimer::singleShot(0, [&bStarted] {
            s_poNewServer = std::make_unique<orlex_standin::StandinProcess>();
            bStarted = s_poNewServer->start();
        });
        return true;
    });
    poButton->click();
    ASSERT_TRUE(bStarted);
    ASSERT_FALSE(poViewer->isViewerLost());
    ASSERT_TRUE(s_poNewServer);
    EXPECT_FALSE(poButton->isVisible());
    orlex_standin::StandinControl oSecond;
    ASSERT_TRUE(oSecond.connectTo(s_poNewServer->controlPath()));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !oSecond.state().value(QStringLiteral("windows")).toArray().isEmpty(); }, 10000));
    const auto* poHost = s_poUnderTest->window()->findChild<Dremm::Orlex::QtClient::OrlexHostWindow*>();
    ASSERT_TRUE(poHost);
    EXPECT_TRUE(poHost->isVisible());

    ASSERT_TRUE(readByServer(oSecond, orlex_standin::coreType("CreateLayersMessage")));
    ASSERT_TRUE(readByServer(oSecond, orlex_standin::quennetType("CreateGridEngineTerrainMessage")));
    EXPECT_TRUE(received(oSecond, orlex_standin::quennetType("CreateGridEngineTerrainMessage")).contains(strSurvey));
    ASSERT_TRUE(readByServer(oSecond, orlex_standin::coreType("CreateRasterSource")));
    EXPECT_TRUE(received(oSecond, orlex_standin::coreType("CreateRasterSource")).contains(QStringLiteral("image.tif")));
    ASSERT_TRUE(readByServer(oSecond, orlex_standin::quennetType("CreateGraticuleMessage")));
    // The vessel's anchor and its symbol, at their fixed ids.
    const QString strCubes = received(oSecond, orlex_standin::coreType("CreateCubeMessage"));
    EXPECT_TRUE(strCubes.contains(QStringLiteral("40001"))) << qPrintable(strCubes);
    // The camera where it was.
    auto cameraBack = [&] {
        for (const QJsonValue& vViewer : oSecond.state().value(QStringLiteral("viewers")).toArray()) {
            const QJsonArray aPosition = vViewer.toObject().value(QStringLiteral("camera")).toObject().value(QStringLiteral("position")).toArray();
            if (std::abs(aPosition.at(0).toDouble() - dX) < 0.5 && std::abs(aPosition.at(1).toDouble() - dY) < 0.5)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(corvtest::waitUntil(cameraBack, 10000));
    // The objects of the lost server are not created twice on the new one.
    EXPECT_TRUE(oSecond.entries(QStringLiteral("scene")).isEmpty())
        << qPrintable(QJsonDocument(oSecond.entries(QStringLiteral("scene"))).toJson());
    // The raster's report brings its label again, without asking to move there.
    EXPECT_TRUE(corvtest::waitUntil([&] { return poViewer->getDataManager()->getTiffOverlays().value(0).labelId != 0; }, 10000));
    // The mode label and the logging label come back; the tail's legend with the next ping's
    // new tail.
    const QString strLabels = received(oSecond, orlex_standin::coreType("CreateOverlayLabelMessage"));
    EXPECT_TRUE(strLabels.contains(QStringLiteral("Measuring")) && strLabels.contains(QStringLiteral("Logging")))
        << qPrintable(strLabels);
    tailPing();
    const std::uint64_t nTail = poViewer->getShipModel()->getTailBufferId(QString());
    auto legendSources = [&] {
        QList<quint64> sources;
        for (const QJsonValue& vEntry : oSecond.entries(QStringLiteral("in"), orlex_standin::quennetType("CreateLegendMessage")))
            for (const QJsonValue& vField : vEntry.toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray().last().toArray())
                if (vField.toObject().value(QStringLiteral("id")).toInt() == 0)
                    sources << vField.toObject().value(QStringLiteral("v")).toVariant().toULongLong();
        return sources;
    };
    EXPECT_TRUE(corvtest::waitUntil([&] { return legendSources().contains(nTail); }, 10000))
        << nTail << " " << qPrintable(received(oSecond, orlex_standin::quennetType("CreateLegendMessage")));
    // The survey's legend, made again, stays hidden behind the tail's.
    auto gridLegend = [&] {
        for (const QJsonValue& vObject : oSecond.state().value(QStringLiteral("objects")).toArray())
            if (COrlexGrid::legendId() != 0 && vObject.toObject().value(QStringLiteral("id")).toString() == QString::number(COrlexGrid::legendId()))
                return vObject.toObject();
        return QJsonObject();
    };
    EXPECT_TRUE(corvtest::waitUntil([&] { return !gridLegend().isEmpty(); }, 10000));
    EXPECT_FALSE(gridLegend().value(QStringLiteral("visible")).toBool(true));
    // The new server draws the image where the camera looks: its green in the middle of the pane.
    auto greenInTheMiddle = [&] {
        const QImage oShot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Beside the camera mark drawn at the centre.
        const QColor oSeen = oShot.pixelColor(poHost->mapToGlobal(poHost->rect().center() + QPoint(-15, 15)));
        return oSeen.green() > 150 && oSeen.red() < 100 && oSeen.blue() < 100;
    };
    const bool bDrawn = corvtest::waitUntil(greenInTheMiddle, 10000);
    saveScreen(QStringLiteral("viewer-restarted.png"));
    EXPECT_TRUE(bDrawn) << "see viewer-restarted.png";
}

// A plan edit waits (Move point, for its vertex) when the server dies. The restart ends it, and
// what the operator reads on the status line once the view is back, after the restart's own text
// and the texts of the survey's grid shown again, is that word.
TEST_F(ViewerRestartTest, TheWordOfAnEditTheRestartEndedStandsOnceTheViewIsBack)
{
    ASSERT_TRUE(s_poUnderTest && s_poUnderTest->window());
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    ASSERT_NE(poViewer, nullptr);
    ASSERT_TRUE(corvtest::waitUntil([&] { return s_poUnderTest->window()->isInitialised(); }, 20000));
    orlex_standin::StandinProcess* poServer = currentServer();
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(poServer->controlPath()));
    const QString strSurvey = QStringLiteral("C:/qeldata/Grids/Restart");
    if (!poViewer->getDataManager()->getSurveys().contains(strSurvey))
        poViewer->getDataManager()->openSurvey(strSurvey, false, false, false, QStringLiteral("zMin"));
    ASSERT_TRUE(readByServer(oControl, orlex_standin::quennetType("CreateGridEngineTerrainMessage")));

    // A plan line picked in planning, and Move point chosen for it.
    poViewer->togglePlanMode(true, -1);
    CPlanningLib& oLib = *poViewer->getPlanningInterf()->getPlanningLib();
    oLib.Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
    oLib.newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);
    ASSERT_EQ(oLib.isPlanObject(1), 0);
    const int nViewer = oControl.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
    const QJsonObject oAt{{QStringLiteral("levels"), QJsonArray() << QJsonArray{orlex_standin::field(0, QStringLiteral("double"), 50.0),
                                                                                orlex_standin::field(1, QStringLiteral("double"), 0.0),
                                                                                orlex_standin::field(2, QStringLiteral("double"), 0.0)}}};
    ASSERT_TRUE(oControl.send(orlex_standin::coreType("ObjectPickedMessage"),
                              orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)},
                                                             QJsonArray{orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QStringLiteral("1")}),
                                                                        orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{oAt})}})));
    ASSERT_TRUE(corvtest::waitUntil([&] { return oLib.isSelected(1); }, 10000));
    poViewer->planningMenuAction(30);

    // The server dies; a new one is started from the map pane.
    poServer->process().kill();
    ASSERT_TRUE(poServer->waitForExit());
    ASSERT_TRUE(corvtest::waitUntil([&] { return poViewer->isViewerLost(); }, 10000));
    auto* poButton = s_poUnderTest->window()->findChild<QPushButton*>(QStringLiteral("viewerRestartButton"));
    ASSERT_TRUE(poButton);
    std::unique_ptr<orlex_standin::StandinProcess> poNext;
    COrlexViewer::setServerStarter([&poNext] {
        poNext = std::make_unique<orlex_standin::StandinProcess>();
        return poNext->start();
    });
    QStringList lstSaid;
    const QMetaObject::Connection said =
        QObject::connect(poViewer, &COrlexViewer::sigSetStatusText, [&lstSaid](const QString& strText, int) { lstSaid << strText; });
    poButton->click();
    COrlexViewer::setServerStarter(nullptr);
    ASSERT_FALSE(poViewer->isViewerLost());
    s_poNewServer = std::move(poNext);
    // Said after the window's own word of the restart.
    const QString strWord = QStringLiteral("The view was restarted: Move point was ended, the line is as the plan has it.");
    EXPECT_EQ(s_poUnderTest->window()->statusBar()->currentMessage(), strWord);

    // The survey's grid is shown again; its texts come and go.
    const bool bLoaded = corvtest::waitUntil([&] { return lstSaid.contains(QStringLiteral("Grid loaded successfully!")); }, 10000);
    QObject::disconnect(said);
    ASSERT_TRUE(bLoaded) << qPrintable(lstSaid.join(QLatin1Char('|')));
    EXPECT_EQ(lstSaid.last(), strWord) << qPrintable(lstSaid.join(QLatin1Char('|')));
    EXPECT_EQ(s_poUnderTest->window()->statusBar()->currentMessage(), strWord);
    EXPECT_EQ(oLib.getNumSelected(1), 0);
    poViewer->togglePlanMode(false, -1);
}

} // namespace
