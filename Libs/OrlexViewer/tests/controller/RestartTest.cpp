// The viewer server dies under a live view and a new one takes its place: what the view showed
// and what the operator chose (overlays, graticule setting, surveys in their colours with the
// active one's legend, user objects) is there again, and every message goes to the new viewer.
// The graticule is hidden by the setting from the start, as a stored setting is applied then.
#include "GeoTiffFixture.h"
#include "GridFixture.h"

#include "OrlexViewer/CalLinesDlg.h"
#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"

#include "Common/CorvPaths.h"
#include "PlanningLib.h"
#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QListWidget>
#include <QJsonArray>
#include <QMap>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using viewertest::bodyOf;
using viewertest::LoggedBody;
using viewertest::missingFrom;
using viewertest::sceneDump;

namespace {

// The bodies of the messages of one type the server read, from a sequence number on.
QList<LoggedBody> read(orlex_standin::StandinControl& oControl, const char* szType, qint64 nFrom = 0)
{
    QList<LoggedBody> bodies;
    for (const QJsonValue& entry : oControl.entries(QStringLiteral("in"), orlex_standin::coreType(szType), nFrom))
        bodies << bodyOf(entry.toObject());
    for (const QJsonValue& entry : oControl.entries(QStringLiteral("in"), orlex_standin::quennetType(szType), nFrom))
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

quint64 idOf(const LoggedBody& body)
{
    return static_cast<quint64>(body.number(1, 0));
}

// The objects of that kind the server holds.
QJsonArray objectsOfKind(orlex_standin::StandinControl& oControl, const QString& strKind)
{
    QJsonArray found;
    for (const QJsonValue& object : oControl.state().value(QStringLiteral("objects")).toArray())
        if (object.toObject().value(QStringLiteral("kind")).toString() == strKind)
            found.append(object);
    return found;
}

QSet<quint64> objectIds(orlex_standin::StandinControl& oControl)
{
    QSet<quint64> ids;
    for (const QJsonValue& object : oControl.state().value(QStringLiteral("objects")).toArray())
        ids.insert(object.toObject().value(QStringLiteral("id")).toString().toULongLong());
    return ids;
}

TrackRecord trackRecord(const char* szName, double dEast, double dNorth)
{
    TrackRecord record;
    record.name = szName;
    record.originEast = dEast;
    record.originNorth = dNorth;
    record.points = {0, 0, 0, 50, 10, 0, 100, 0, 0};
    record.secondaryPoints = {0, -5, 0, 0, 5, 0, 100, -5, 0};
    record.averageHeading = 9000;
    record.averageSpeed = 450;
    return record;
}

class RestartTest : public gridtest::GridTest
{
protected:
    static void SetUpTestSuite()
    {
        // The projection of the images the last case loads, so that they leave it as it is.
        platform::ensureWindowsEnvironment();
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84"));
        startSuite([](COrlexViewer* pViewer) { pViewer->setGraticuleVisibility(false); });
        s_lstStartGraticules = s_pHarness->received(QStringLiteral("CreateGraticuleMessage"));

        // The process's first survey extent and first vessel position, which alone place the
        // camera, come after a restart, whichever case runs first; AfterARestartEveryMessageGoesToTheNewViewer
        // reads where their camera messages went.
        ASSERT_TRUE(s_pHarness->replaceServer(s_pViewer));
        const QJsonArray viewers = s_pHarness->control().state().value(QStringLiteral("viewers")).toArray();
        s_restart.nViewer = viewers.size() == 1 ? viewers.first().toObject().value(QStringLiteral("id")).toInt() : -1;
        const QJsonArray extent{QJsonArray(), QJsonArray{viewertest::uint64Field(0, 987654), viewertest::doubleField(1, 3000),
                                                         viewertest::doubleField(2, 4000), viewertest::doubleField(3, 3100),
                                                         viewertest::doubleField(4, 4040)}};
        ASSERT_TRUE(s_pHarness->control().send(orlex_standin::quennetType("SurveyExtentUpdatedMessage"), orlex_standin::body(extent)));
        s_restart.bExtentCamera = viewertest::waitUntil([] {
            for (const LoggedBody& camera : read(s_pHarness->control(), "SetCameraDataMessage"))
                if (camera.structAt(3, 0).position(0, 1)[0] == 3050.0)
                    return true;
            return false;
        }, 10000);
        s_pViewer->getShipModel()->updateVessel(123400, 567800, 0, QStringLiteral("V1"));
        syncNew();
        s_restart.cameras = read(s_pHarness->control(), "SetCameraDataMessage");
    }

    static void TearDownTestSuite()
    {
        LiveViewTest::TearDownTestSuite();
    }

    // Kills the server the view runs on and starts the view again on a new stand-in, started by
    // the event loop while the wait for its pipes runs; false when that failed.
    bool restartOnNewServer() { return harness().replaceServer(viewer()); }

    // The control of the server the view runs on now.
    static orlex_standin::StandinControl& control() { return s_pHarness->control(); }

    // Waits until the server has read everything sent so far.
    static void syncNew()
    {
        const qint64 nFrom = control().entries(QStringLiteral("in")).size();
        ::Tavrin::Dremm::Orlex::UpdatePropertiesMessage barrier;
        s_pViewer->getDispatcher()->sendMessage(barrier);
        viewertest::waitUntil([&] {
            const QJsonArray entries = control().entries(QStringLiteral("in"));
            // The barrier is the one addressed to object 0, not the same message about an object.
            for (int n = static_cast<int>(nFrom); n < entries.size(); ++n)
                if (viewertest::shortType(entries.at(n).toObject()) == QLatin1String("UpdatePropertiesMessage")
                    && viewertest::bodyOf(entries.at(n).toObject()).number(1, 0, 0) == 0)
                    return true;
            return false;
        }, 10000);
    }

    // The id of the new server's one viewer.
    int newViewerId()
    {
        const QJsonArray viewers = control().state().value(QStringLiteral("viewers")).toArray();
        return viewers.size() == 1 ? viewers.first().toObject().value(QStringLiteral("id")).toInt() : -1;
    }

    static QList<QJsonObject> s_lstStartGraticules;
    static struct Restart {
        int nViewer = -1;
        bool bExtentCamera = false;
        QList<LoggedBody> cameras;
    } s_restart;

    // What the server took as an error of the client (an unknown viewer or object), but for the
    // barriers of the waits.
    QStringList sceneWarnings()
    {
        QStringList warnings;
        for (const QJsonValue& entry : control().entries(QStringLiteral("scene"))) {
            const QString strText = entry.toObject().value(QStringLiteral("text")).toString();
            if (strText != QLatin1String("UpdatePropertiesMessage of unknown object 0"))
                warnings << strText;
        }
        return warnings;
    }
};

QList<QJsonObject> RestartTest::s_lstStartGraticules;
RestartTest::Restart RestartTest::s_restart;

TEST_F(RestartTest, AGraticuleHiddenByTheSettingShowsOnlyWhenTheSettingSaysSo)
{
    // Made 3 s after the start, after the setting: hidden.
    ASSERT_EQ(s_lstStartGraticules.size(), 1);
    EXPECT_FALSE(bodyOf(s_lstStartGraticules.first()).flag(1, 1, true));
    // The one on the server the view runs on now (a restart made it again).
    const QList<QJsonObject> created = harness().received(QStringLiteral("CreateGraticuleMessage"));
    ASSERT_FALSE(created.isEmpty());
    const quint64 nGraticule = idOf(bodyOf(created.last()));

    struct Step
    {
        const char* szWhat;
        std::function<void()> fnDo;
        bool bShown;
    };
    COrlexViewer* pViewer = viewer();
    const Step steps[] = {
        {"north up", [pViewer] { pViewer->rotateView(0, 0); }, false},
        {"3-D", [pViewer] { pViewer->toggle3D(true); }, false},
        {"back to 2-D", [pViewer] { pViewer->toggle3D(false); }, false},
        {"shown by the setting", [pViewer] { pViewer->setGraticuleVisibility(true); }, true},
        {"3-D with the setting on", [pViewer] { pViewer->toggle3D(true); }, false},
        {"the setting on in 3-D", [pViewer] { pViewer->setGraticuleVisibility(true); }, false},
        {"back to 2-D with the setting on", [pViewer] { pViewer->toggle3D(false); }, true},
        {"north up with the setting on", [pViewer] { pViewer->rotateView(0, 0); }, true},
        {"hidden by the setting", [pViewer] { pViewer->setGraticuleVisibility(false); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szWhat);
        harness().sync();
        const qint64 nFrom = harness().mark();
        step.fnDo();
        QList<bool> shown;
        for (const LoggedBody& update : harness().receivedBodies(QStringLiteral("UpdateVisibilityMessage"), nFrom))
            if (idOf(update) == nGraticule)
                shown << update.flag(update.ownLevel(), 0);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last(), step.bShown);
    }
}

TEST_F(RestartTest, OverlaysOfTheLostServerAreMadeAgainOnTheNewOne)
{
    // The measuring mode's label, the logging label and the tail's legend on the first server.
    viewer()->toggleMeasDist(true);
    viewer()->setLoggingLabelVisibility(true);
    std::vector<double> ping = tailPing();
    viewer()->getShipModel()->pushDepthTail(ping, QStringLiteral("T1"));
    viewer()->toggleTailColor(true);
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateLegendMessage")));
    // A plan: a line with its vertex markers and a polygon (in place of any plan before).
    CPlanningLib& plan = *viewer()->getPlanningInterf()->getPlanningLib();
    plan.Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
    plan.newDremmLine({0, 0, 0, 100, 0, 0, 200, 50, 0}, 0);
    plan.newDremmPolygon({0, 0, 0, 50, 0, 0, 50, 50, 0}, 0);
    ASSERT_EQ(plan.isPlanObject(1), 0);
    ASSERT_EQ(plan.isPlanObject(2), 5);
    harness().sync();

    ASSERT_TRUE(restartOnNewServer());
    orlex_standin::StandinControl& oNew = control();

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

    // The graticule is made again as the setting has it: hidden.
    const QList<LoggedBody> graticules = read(oNew, "CreateGraticuleMessage");
    ASSERT_EQ(graticules.size(), 1);
    EXPECT_FALSE(graticules.first().flag(1, 1, true));

    // The plan, drawn again.
    auto idsOf = [&oNew](const char* szType) {
        QList<quint64> ids;
        for (const LoggedBody& body : read(oNew, szType))
            ids << static_cast<quint64>(body.number(1, 0));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    ASSERT_TRUE(viewertest::waitUntil([&] { return idsOf("CreateLineMessage").contains(2); }, 10000));
    EXPECT_TRUE(idsOf("CreateLineMessage").contains(1));
    const QList<quint64> markers = idsOf("CreateCubeMessage");
    for (quint64 nMarker : {100001, 401000, 200001})
        EXPECT_TRUE(markers.contains(nMarker)) << nMarker;

    // The view shows one of each: no update names an object the new server does not hold.
    viewer()->toggleMeasDist(false);
    viewer()->toggleTailColor(false);
    syncNew();
    EXPECT_EQ(sceneWarnings(), QStringList());
}

TEST_F(RestartTest, AfterARestartEveryMessageGoesToTheNewViewer)
{
    // The suite's start replaced the server, then sent the first survey extent and the first
    // vessel position; each placed the camera.
    const int nViewer = s_restart.nViewer;
    // Recently released ids are held back: the new viewer is not the first one's.
    ASSERT_GT(nViewer, 0);
    EXPECT_TRUE(s_restart.bExtentCamera);
    bool bVesselCamera = false;
    for (const LoggedBody& camera : s_restart.cameras) {
        EXPECT_EQ(static_cast<int>(camera.number(1, 0)), nViewer);
        const std::array<double, 3> target = camera.structAt(3, 0).position(0, 1);
        bVesselCamera = bVesselCamera || (target[0] == 1234.0 && target[1] == 5678.0);
    }
    EXPECT_TRUE(bVesselCamera);

    // 3-D takes double clicks, 2-D gives them back (on the server the view runs on now).
    auto doubleClick = [&] {
        syncNew();
        return control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("doubleClick")).toBool();
    };
    viewer()->toggle3D(true);
    EXPECT_TRUE(doubleClick());
    viewer()->toggle3D(false);
    EXPECT_FALSE(doubleClick());

    EXPECT_EQ(sceneWarnings(), QStringList());
}

TEST_F(RestartTest, SurveysComeBackInTheirColoursWithTheActiveOnesLegend)
{
    // Only the surveys of this case (another case's would be made again as well).
    surveys()->closeAllSurveys();
    const QString strFixed = surveyFolder(QStringLiteral("Fixed"));
    const QString strActive = surveyFolder(QStringLiteral("Active"));
    COrlexGrid* pFixed = openAndWait(strFixed);
    COrlexGrid* pActive = openAndWait(strActive);
    ASSERT_TRUE(pFixed && pActive);

    // The first survey's depths in a range of the operator's, the second one coloured by its
    // backscatter and active.
    ColorMap depths;
    depths.setStartColor(QColor(Qt::red));
    depths.setStopColor(QColor(Qt::magenta));
    depths.setAutoMin(false);
    depths.setAutoMax(false);
    depths.setMin(30);
    depths.setMax(50);
    pFixed->setColorMap(&depths, 0, 0, 0);
    pActive->setColorMap(pActive->getColorMap(0, 1, 0), 1, 0, 0);
    ASSERT_EQ(pActive->getPropertyName(), QStringLiteral("reflection"));
    surveys()->setActiveSurvey(strActive);
    ASSERT_TRUE(pActive->hasLegend());

    QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
    ASSERT_TRUE(restartOnNewServer());
    ASSERT_TRUE(viewertest::waitUntil([&] { return completed.size() >= 2; }, 10000))
        << completed.size() << " " << qPrintable(sceneWarnings().join('\n'));
    syncNew();
    pFixed = surveys()->getSurvey(strFixed);
    pActive = surveys()->getSurvey(strActive);
    ASSERT_TRUE(pFixed && pActive);

    // The range and gradient as the operator left them, in the grid and on the new server.
    const ColorMap* pDepths = pFixed->getColorMap(0, 0, 0);
    EXPECT_FALSE(pDepths->autoMin());
    EXPECT_FALSE(pDepths->autoMax());
    EXPECT_EQ(pDepths->getMin(), 30.0);
    EXPECT_EQ(pDepths->getMax(), 50.0);
    EXPECT_EQ(pDepths->startColor(), QColor(Qt::red));
    QList<LoggedBody> fixedColours;
    for (const LoggedBody& colours : read(control(), "SetColorMapRangeMessage"))
        if (idOf(colours) == pFixed->getTerrainId())
            fixedColours << colours.structAt(2, 0);
    ASSERT_FALSE(fixedColours.isEmpty());
    EXPECT_FALSE(fixedColours.last().flag(0, 3, false)); // AutoRange
    EXPECT_EQ(fixedColours.last().structAt(0, 4).number(0, 0), -50.0);
    EXPECT_EQ(fixedColours.last().structAt(0, 4).number(0, 1), -30.0);

    // The second survey's terrain is coloured by its backscatter, made so once.
    EXPECT_EQ(pActive->getPropertyName(), QStringLiteral("reflection"));
    QStringList properties;
    for (const LoggedBody& terrain : read(control(), "CreateGridEngineTerrainMessage"))
        properties << terrain.text(terrain.ownLevel(), 0).section(QLatin1Char('/'), -2, -2) + QLatin1Char(' ')
                          + terrain.text(terrain.ownLevel(), 2);
    properties.sort();
    EXPECT_EQ(properties, (QStringList{QStringLiteral("Active reflection"), QStringLiteral("Fixed Height")}));

    // One survey legend on the new server (beside the depth tail's), the active survey's.
    EXPECT_EQ(surveys()->getActiveSurvey(), pActive);
    EXPECT_TRUE(pActive->hasLegend());
    QSet<quint64> held;
    for (const QJsonValue& legend : objectsOfKind(control(), QStringLiteral("Legend")))
        held.insert(legend.toObject().value(QStringLiteral("id")).toString().toULongLong());
    QMap<quint64, quint64> surveyLegends; // id, source
    for (const LoggedBody& legend : read(control(), "CreateLegendMessage"))
        if (held.contains(idOf(legend)) && legend.structAt(legend.ownLevel(), 1).list(0, 0).first().toString() != QLatin1String("Tail"))
            surveyLegends.insert(idOf(legend), static_cast<quint64>(legend.number(legend.ownLevel(), 0)));
    EXPECT_EQ(surveyLegends, (QMap<quint64, quint64>{{COrlexGrid::legendId(), pActive->getTerrainId()}}));
    EXPECT_EQ(sceneWarnings(), QStringList());
}

TEST_F(RestartTest, UserObjectsNotInTheDatabaseComeBackAtTheirIds)
{
    // A file's line and a dynamic object: neither is in the user-object database.
    const QString strFile = platform::toNativePath(programDataPath() + QStringLiteral("restart.geojson"));
    QFile file(strFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]},"properties":{"name":"route"}}]})");
    file.close();
    // What earlier cases left on this server is not counted.
    const qint64 nFrom = control().entries(QStringLiteral("in")).size();
    viewer()->loadGeoJson(strFile);
    viewer()->addDynamicObject(QStringLiteral("buoy"), QStringLiteral("1.5,2.5,0"));
    syncNew();
    QSet<quint64> shown;
    for (const char* szType : {"CreateLineMessage", "CreateCubeMessage"})
        for (const LoggedBody& created : read(control(), szType, nFrom))
            if (created.text(1, 7) == QLatin1String("UserObjects"))
                shown.insert(idOf(created));
    ASSERT_EQ(shown.size(), 2);

    ASSERT_TRUE(restartOnNewServer());
    syncNew();
    const QSet<quint64> held = objectIds(control());
    for (const quint64 nId : shown)
        EXPECT_TRUE(held.contains(nId)) << nId;
    // Moved on the new server, not made twice.
    viewer()->addDynamicObject(QStringLiteral("buoy"), QStringLiteral("1.6,2.6,0"));
    syncNew();
    EXPECT_EQ(sceneWarnings(), QStringList());
}

// The scene an operator builds over a shift, with everything a new server must show again: the
// server's scene before the loss and the new server's are the same but for ids. Then the settings
// still work on the new server: the course vector hides and shows, the 3-D camera looks at the
// selected points the new server holds.
TEST_F(RestartTest, ANewServerShowsTheSceneTheOperatorLeft)
{
    COrlexViewer* pViewer = viewer();
    // Two surveys: one in the operator's depth range, the other coloured by its backscatter and
    // active; each with its track lines, shown.
    const QString strFixed = surveyFolder(QStringLiteral("SceneFixed"));
    const QString strActive = surveyFolder(QStringLiteral("SceneActive"));
    COrlexGrid* pFixed = openAndWait(strFixed);
    COrlexGrid* pActive = openAndWait(strActive);
    ASSERT_TRUE(pFixed && pActive);
    ColorMap depths;
    depths.setStartColor(QColor(Qt::yellow));
    depths.setStopColor(QColor(Qt::blue));
    depths.setAutoMin(false);
    depths.setAutoMax(false);
    depths.setMin(12);
    depths.setMax(48);
    pFixed->setColorMap(&depths, 0, 0, 0);
    pActive->setColorMap(pActive->getColorMap(0, 1, 0), 1, 0, 0);
    surveys()->setActiveSurvey(strActive);
    // The program draws a survey's tracks once its open has completed (the first time: a
    // completion after a colour change draws nothing).
    const QMap<QString, TrackSet> tracks{{strFixed, TrackSet{trackRecord("f1", 100, 100)}},
                                         {strActive, TrackSet{trackRecord("a1", 300, 300), trackRecord("a2", 400, 400)}}};
    pFixed->setTrackLines(tracks.value(strFixed));
    pActive->setTrackLines(tracks.value(strActive));
    QObject::connect(surveys(), &COrlexDataManager::openSurveyCompletedSig, surveys(), [this, tracks](bool bDone, bool, QString strSurvey) {
        COrlexGrid* pGrid = bDone && tracks.contains(strSurvey) ? surveys()->getSurvey(strSurvey) : nullptr;
        if (pGrid && pGrid->trackLines().empty())
            pGrid->setTrackLines(tracks.value(strSurvey));
    });
    pViewer->showLayer(QStringLiteral("Tracks"));
    // A calibration on the second line of the active survey.
    pViewer->toggleCalibMode(true);
    CCalLinesDlg* pLines = nullptr;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pDialog = qobject_cast<CCalLinesDlg*>(pWidget))
            pLines = pDialog;
    ASSERT_TRUE(pLines && pLines->lineList()->count() == 2);
    pLines->lineList()->item(1)->setSelected(true);
    // Layers hidden, two background maps, a plan, two images, a point selection.
    pViewer->setS57MapVisibility(false);
    pViewer->hideLayer(QStringLiteral("GriddingPoints"));
    pViewer->addTerrainFromJson(QStringLiteral(R"({"Name":"chart one"})"));
    pViewer->addTerrainFromJson(QStringLiteral(R"({"Name":"chart two"})"));
    CPlanningLib& plan = *pViewer->getPlanningInterf()->getPlanningLib();
    plan.newDremmLine({500, 500, 0, 700, 500, 0}, 0);
    plan.newDremmPolygon({500, 600, 0, 600, 600, 0, 600, 700, 0}, 0);
    // User objects that are not in the database: a file's line and a dynamic object.
    const QString strFolder = QDir(corvtest::scratchDir()).path();
    QFile route(strFolder + QStringLiteral("/scene.geojson"));
    ASSERT_TRUE(route.open(QIODevice::WriteOnly));
    route.write(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,2],[3,4]]},"properties":{"name":"scene route"}}]})");
    route.close();
    pViewer->loadGeoJson(route.fileName());
    pViewer->addDynamicObject(QStringLiteral("scene buoy"), QStringLiteral("1.5,2.5,0"));
    // The logging label, and the depth tail in its colours with its legend.
    pViewer->setLoggingLabelVisibility(true);
    std::vector<double> ping = tailPing();
    pViewer->getShipModel()->pushDepthTail(ping, QStringLiteral("T1"));
    pViewer->toggleTailColor(true);
    for (int n = 0; n < 2; ++n) {
        const QString strImage = QStringLiteral("%1/scene%2.tif").arg(strFolder).arg(n);
        ASSERT_TRUE(geotifftest::writeGeoTiff(strImage.toStdString(), geotifftest::projected(geotifftest::kProjectedCs, 32632), {},
                                              500000.0 + 1000 * n));
        pViewer->addTIFF(strImage, false);
    }
    ASSERT_TRUE(viewertest::waitUntil([&] {
        const QList<TiffOverlay> overlays = surveys()->getTiffOverlays();
        return overlays.size() == 2 && overlays.first().labelId != 0 && overlays.last().labelId != 0;
    }, 10000));
    pViewer->showPointData({10, 20, -30, 11, 21, -31, 12, 22, -32}, true);
    // The vessels in the operator's colours with the course vector: one there before the colours
    // are chosen, and two that come later keep the colour chosen.
    pViewer->getShipModel()->updateVessel(190000, 290000, 0, QStringLiteral("SIM0:1_0"));
    pViewer->setShipColor(QColor(200, 20, 20));
    pViewer->setRealtimeTrackColor(QColor(20, 20, 200));
    pViewer->setCogVectorColor(QColor(10, 200, 30));
    pViewer->setCogVectorVisLen(true, 0, false);
    pViewer->getShipModel()->updateVessel(200000, 300000, 4500, QStringLiteral("SIM1:1_1"));
    pViewer->getShipModel()->updateVessel(210000, 310000, 9000, QStringLiteral("SIM2:1_2"));
    syncNew();

    const QStringList before = sceneDump(control());
    int nSymbols = 0;
    for (const QString& strLine : before) {
        const QJsonObject object = QJsonDocument::fromJson(strLine.toUtf8()).object();
        if (object.value(QStringLiteral("kind")) != QLatin1String("Mesh") || object.value(QStringLiteral("name")).toString().isEmpty())
            continue;
        ++nSymbols;
        // Each where its vessel is, also those made again when another vessel came.
        EXPECT_NE(object.value(QStringLiteral("position")).toArray().at(0).toDouble(), 0.0) << qPrintable(strLine);
        EXPECT_EQ(object.value(QStringLiteral("look")).toObject().value(QStringLiteral("colour")).toArray().at(0).toDouble(),
                  static_cast<double>(200.0f / 255.0f))
            << qPrintable(strLine);
    }
    EXPECT_GE(nSymbols, 3);
    // One track line highlighted for the calibration.
    EXPECT_EQ(before.filter(QStringLiteral(R"("colour":[1,1,0,1])")).filter(QStringLiteral(R"("layer":"Tracks")")).size(), 1)
        << qPrintable(before.filter(QStringLiteral("Tracks")).join(QLatin1Char(10)));
    ASSERT_GT(before.size(), 40);

    ASSERT_TRUE(restartOnNewServer());
    QStringList after;
    viewertest::waitUntil([&] { return (after = sceneDump(control())) == before; }, 15000);
    EXPECT_EQ(missingFrom(before, after), QStringList()) << "shown before the restart only";
    EXPECT_EQ(missingFrom(after, before), QStringList()) << "shown after the restart only";

    // The course vector is the new server's.
    auto vectorShown = [&] {
        syncNew();
        for (const QJsonValue& object : control().state().value(QStringLiteral("objects")).toArray())
            if (object.toObject().value(QStringLiteral("id")).toString() == QLatin1String("40002"))
                return object.toObject().value(QStringLiteral("visible")).toBool() ? 1 : 0;
        return -1;
    };
    pViewer->setCogVectorVisLen(false, 0, false);
    EXPECT_EQ(vectorShown(), 0);
    pViewer->setCogVectorVisLen(true, 0, false);
    EXPECT_EQ(vectorShown(), 1);
    // The 3-D camera looks at the selected points the new server holds (zoomed out: the vessels
    // stay markers).
    ASSERT_TRUE(control().send(orlex_standin::coreType("QueryNavigationStateResponseMessage"),
                               orlex_standin::body(viewertest::navigationAnswer(newViewerId(), 3000.5, 4000, 1000, 500, 100000, 0.8))));
    ASSERT_TRUE(viewertest::waitUntil([&] {
        double dX = 0, dY = 0;
        pViewer->getCenter(dX, dY);
        return dX == 3000.5;
    }));
    const qint64 nFrom = control().entries(QStringLiteral("in")).size();
    pViewer->toggle3D(true);
    syncNew();
    const QJsonArray cameras = control().entries(QStringLiteral("in"), orlex_standin::coreType("SetCameraDataMessage"), nFrom);
    ASSERT_FALSE(cameras.isEmpty());
    const QJsonArray target = bodyOf(cameras.last().toObject()).structAt(3, 0).list(0, 0);
    ASSERT_EQ(target.size(), 1);
    const quint64 nTarget = target.first().isString() ? target.first().toString().toULongLong()
                                                      : static_cast<quint64>(target.first().toDouble());
    QString strKind;
    for (const QJsonValue& object : control().state().value(QStringLiteral("objects")).toArray())
        if (object.toObject().value(QStringLiteral("id")).toString().toULongLong() == nTarget)
            strKind = object.toObject().value(QStringLiteral("kind")).toString();
    EXPECT_EQ(strKind, QStringLiteral("PointBuffer"));
    pViewer->toggle3D(false);
    pViewer->toggleCalibMode(false);
    pViewer->toggleTailColor(false);
    pViewer->setLoggingLabelVisibility(false);
    syncNew();
    EXPECT_EQ(sceneWarnings(), QStringList());
}

} // namespace
