// GeoTIFF overlays against the stand-in server: the projection names read from generated files,
// the projection file written for them, loading (projection switch, question, position dialog,
// messages) and unloading, and the graticule's new projection. The tests share the process's
// projection: each starts with no survey and no image, and loads the images it starts from.
#include "ControllerHarness.h"

#include "GeoTiffFixture.h"

#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexViewer/ControllerLinks.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/TiffDlg.h"

#include "Common/CorvPaths.h"
#include "MapView/QaMapViewManager.h"
#include "MapView/QaSurveyManager.h"
#include "Projection/Projection.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>

#include "test_scratch.h"

using viewertest::bodyOf;
using viewertest::LoggedBody;
using namespace geotifftest;

namespace {

// Answers every box and dialog without a modal loop and records what was asked.
class RecordingPrompter : public CPrompter
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString& strTitle, const QString& strText,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << strTitle;
        lastQuestion = strText;
        return strTitle == QLatin1String("GeoTiff projection") ? projectionAnswer : QMessageBox::No;
    }
    QMessageBox::StandardButton warning(QWidget*, const QString& strTitle, const QString& strText,
                                        QMessageBox::StandardButtons) override
    {
        asked << strTitle + QStringLiteral(": ") + strText;
        return QMessageBox::Ok;
    }
    void information(QWidget*, const QString& strTitle, const QString& strText) override
    {
        asked << strTitle + QStringLiteral(": ") + strText;
    }
    int execDialog(QDialog& oDialog) override
    {
        auto* pTiff = qobject_cast<CTiffDlg*>(&oDialog);
        if (!pTiff)
            return QDialog::Rejected;
        asked << QStringLiteral("position, top preselected: %1").arg(pTiff->radioTop->isChecked());
        if (whilePlacing)
            whilePlacing();
        if (nCustomOffset >= 0) {
            pTiff->radioCust->setChecked(true);
            pTiff->spinBox->setValue(nCustomOffset);
        }
        return bAcceptDialog ? QDialog::Accepted : QDialog::Rejected;
    }

    QStringList asked;
    QString lastQuestion;
    QMessageBox::StandardButton projectionAnswer = QMessageBox::No;
    bool bAcceptDialog = true;
    int nCustomOffset = -1;
    // What happens while the position dialog is open (the runtime link's jobs run in its loop).
    std::function<void()> whilePlacing;
};

QByteArray readAll(const QString& strPath)
{
    QFile oFile(platform::toNativePath(strPath));
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray("<missing>");
}

bool writeText(const QString& strPath, const QByteArray& baText)
{
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baText) == baText.size();
}

// A survey folder whose projection file holds that text, taken as the view's projection the way
// a survey open takes it; the file's path.
QString openSurveyProjection(const char* szFolder, const QByteArray& baText)
{
    const QString strFolder = QDir(corvtest::scratchDir()).filePath(QLatin1String(szFolder));
    QDir().mkpath(strFolder);
    const QString strFile = strFolder + QStringLiteral("/qel_projv6.txt");
    EXPECT_TRUE(writeText(strFile, baText));
    EXPECT_FALSE(CQaSurveyManager::instance()->initProjection(strFile, QStringLiteral("QEL_Projection"), strFolder));
    return strFile;
}

QString mainProjection()
{
    return programDataPath() + QStringLiteral("qel_projv6.txt");
}

QString tempProjection()
{
    return programDataPath() + QStringLiteral("qel_proj_temp.txt");
}

class RasterTest : public viewertest::LiveViewTest
{
protected:
    static void SetUpTestSuite()
    {
        CQaMapViewManager::plugIntoController();
        LiveViewTest::SetUpTestSuite();
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        // The graticule follows 3 s after the start.
        ASSERT_TRUE(s_pHarness->waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 8000));
    }

    void SetUp() override
    {
        m_pPrevious = CPrompter::install(&m_prompter);
        CControllerLinks::current().mainStationProjection = nullptr;
        CControllerLinks::current().followViewProjection = nullptr;
        CQaSurveyManager::instance()->closeAllSurveys();
        QStringList lstImages;
        surveys()->getTiffPaths(lstImages);
        for (const QString& strImage : lstImages)
            viewer()->removeTIFF(strImage);
        CQaSurveyManager::instance()->projectionHash = 0;
    }
    void TearDown() override { CPrompter::install(m_pPrevious); }

    // The view in the projection of that EPSG code, holding that many images of it (the first
    // load switches it there; with none, one is loaded and unloaded again).
    void imagesIn(int nEpsg, int nImages)
    {
        for (int i = 0; i < std::max(nImages, 1); ++i) {
            const QString strImage = tiff(qPrintable(QStringLiteral("start%1_%2").arg(nEpsg).arg(i)), projected(kProjectedCs, nEpsg));
            viewer()->addTIFF(strImage, false);
            ASSERT_EQ(surveys()->getTiffOverlays().size(), i + 1);
            ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().last().labelId != 0; }));
            if (nImages == 0)
                viewer()->removeTIFF(strImage);
        }
        m_prompter.asked.clear();
    }

    static QString tiff(const char* szName, const std::vector<Key>& keys, const std::vector<std::uint16_t>& raw = {})
    {
        const QString strPath = QDir(corvtest::scratchDir()).filePath(QStringLiteral("%1.tif").arg(QLatin1String(szName)));
        EXPECT_TRUE(writeGeoTiff(strPath.toStdString(), keys, raw));
        return strPath;
    }

    QList<LoggedBody> bodies(const QString& strType, qint64 nFrom)
    {
        return harness().receivedBodies(strType, nFrom);
    }

    qint64 from()
    {
        harness().sync();
        return harness().mark();
    }

    QStringList types(qint64 nFrom)
    {
        harness().sync();
        return harness().receivedTypes(nFrom, {QStringLiteral("SetCameraDataMessage"), QStringLiteral("ResizeViewerMessage"),
                                               QStringLiteral("UpdatePointBufferMessage"),
                                               QStringLiteral("CreatePointBufferMessage")});
    }

    COrlexDataManager* surveys() { return viewer()->getDataManager(); }

    RecordingPrompter m_prompter;
    CPrompter* m_pPrevious = nullptr;
};

// The position dialog names its choice, and its offset field is only open for a custom location.
TEST(TiffPositionDialog, OffsetOnlyForACustomLocation)
{
    CTiffDlg oDialog;
    const auto* pGroup = oDialog.findChild<QGroupBox*>(QStringLiteral("groupPosition"));
    ASSERT_TRUE(pGroup);
    EXPECT_NE(pGroup->title(), QStringLiteral("GroupBox"));
    EXPECT_TRUE(oDialog.radioBottom->isChecked());
    EXPECT_FALSE(oDialog.spinBox->isEnabled());
    for (QRadioButton* pChoice : {oDialog.radioCust, oDialog.radioTop, oDialog.radioCust, oDialog.radioBottom}) {
        pChoice->setChecked(true);
        EXPECT_EQ(oDialog.spinBox->isEnabled(), pChoice == oDialog.radioCust) << qPrintable(pChoice->text());
    }
}

TEST_F(RasterTest, ProjectionNamesFromTheKeys)
{
    struct Case
    {
        const char* szName;
        std::vector<Key> keys;
        std::vector<std::uint16_t> raw;
        const char* szExpected;
    };
    const std::vector<Case> cases = {
        {"utm33n", projected(kProjectedCs, 32633), {}, "UTM33N_WGS84"},
        {"utm60s", projected(kProjectedCs, 32760), {}, "UTM60S_WGS84"},
        {"proj16132", projected(kProjection, 16132), {}, "UTM32S_WGS84"},
        {"nad83utm18", projected(kProjectedCs, 26918), {}, "UTM18N_NAD83"},
        // State planes and web Mercator are refused rather than read as a wrong projection.
        {"stateplane", projected(kProjectedCs, 26996), {}, ""},
        {"webmercator", projected(kProjectedCs, 3857), {}, ""},
        {"mercator", {{kModelType, 1}, {kCoordTrans, 7}}, {}, "MERCATOR_WGS84"},
        {"geographic", {{kModelType, 2}, {kLinearUnits, 9001}, {kAngularUnits, 9102}}, {}, ""},
        {"nokeys", {}, {}, ""},
        {"broken", {}, brokenDirectory(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(viewer()->readGeoTiffProjection(tiff(c.szName, c.keys, c.raw)), QLatin1String(c.szExpected));
    }
    EXPECT_EQ(viewer()->readGeoTiffProjection(QDir(corvtest::scratchDir()).filePath(QStringLiteral("none.tif"))), QString());
}

TEST_F(RasterTest, ProjectionFileWrittenForEachName)
{
    struct Case
    {
        const char* szName;
        const char* szThirdLine; // null: refused
        const char* szError;
    };
    const std::vector<Case> cases = {
        {"MERCATOR_WGS84", "+proj=merc +datum=WGS84 +units=cm", ""},
        {"UTM33S_WGS84", "+proj=utm +zone=33 +south +approx +units=cm +ellps=WGS84", ""},
        {"UTM32n_WGS84", "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84", ""},
        {"UTM18N_NAD83", "+proj=utm +zone=18 +north +approx +units=cm +ellps=WGS84", ""},
        {"UTM32X_WGS84", nullptr, "Argument projection parameters not accepted"},
        {"UTMN_WGS84", nullptr, "Argument projection parameters not accepted"},
        {"UTM96N_NAD83", nullptr, "Argument projection parameters not accepted"},
        {"LCC_WGS84", nullptr, "Argument projection not recognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        QString strError;
        const bool bOk = viewer()->writeProjectionFile(QLatin1String(c.szName), strError);
        EXPECT_EQ(bOk, c.szThirdLine != nullptr);
        EXPECT_EQ(strError, QLatin1String(c.szError));
        if (c.szThirdLine)
            EXPECT_EQ(readAll(tempProjection()), QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n") + c.szThirdLine + "\r\n");
        else
            EXPECT_EQ(readAll(tempProjection()), QByteArray());
    }
}

// A UTM image with no survey open switches the projection without asking; the second image goes
// where the position dialog says; unloading the first destroys its objects only.
TEST_F(RasterTest, LoadSwitchesProjectionThenUnload)
{
    ASSERT_NO_FATAL_FAILURE(imagesIn(32631, 0));
    const QString strFirst = tiff("first", projected(kProjectedCs, 32632));
    // The two ids the allocator hands out next (two taken and given back, the last one given
    // back comes first): the raster source's, then its terrain's.
    const auto& pAllocator = Dremm::Orlex::QtClient::objectIdAllocator();
    const std::uint64_t nSourceId = pAllocator->allocate();
    const std::uint64_t nTerrainId = pAllocator->allocate();
    pAllocator->release(nTerrainId);
    pAllocator->release(nSourceId);
    qint64 nFrom = from();
    viewer()->addTIFF(strFirst, false);
    EXPECT_TRUE(m_prompter.asked.isEmpty());
    EXPECT_EQ(readAll(mainProjection()),
              QByteArray("<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\r\n"));
    EXPECT_FALSE(QFile::exists(platform::toNativePath(tempProjection())));
    EXPECT_NE(CProjection::instance()->targetCrs().find("+zone=32"), std::string::npos);
    double dNorth = 0, dEast = 0;
    ASSERT_EQ(CProjection::instance()->toProjected(60.0, 9.0, dNorth, dEast), 0);
    EXPECT_NEAR(dEast, 500000.0 * 100, 1.0); // zone 32's central meridian

    // The overlay registry's marker line and label follow.
    EXPECT_EQ(types(nFrom).mid(0, 3), (QStringList{"UpdateGraticuleMessage", "CreateRasterSource", "CreateTerrainMessage"}));
    EXPECT_EQ(bodies(QStringLiteral("UpdateGraticuleMessage"), nFrom).value(0).structAt(2, 0).text(0, 2), mainProjection());
    const LoggedBody source = bodies(QStringLiteral("CreateRasterSource"), nFrom).value(0);
    EXPECT_EQ(source.text(2, 0), QStringLiteral("{\"Filename\":\"%1\",\"RasterType\":\"RGBABitmapRasterSource\"}").arg(strFirst));
    const LoggedBody terrain = bodies(QStringLiteral("CreateTerrainMessage"), nFrom).value(0);
    EXPECT_EQ(terrain.text(1, 7), QStringLiteral("TIFF"));
    EXPECT_EQ(terrain.position(1, 4), (std::array<double, 3>{0, 0, -12100}));
    EXPECT_EQ(terrain.structAt(2, 0).list(0, 1), QJsonArray{source.number(1, 0)});
    EXPECT_FALSE(terrain.structAt(2, 0).has(0, 0));
    const LoggedBody properties = terrain.structAt(2, 1);
    EXPECT_EQ(properties.number(0, 0), 127);
    EXPECT_EQ(properties.number(0, 3), 10);
    EXPECT_EQ(source.number(1, 0), static_cast<double>(nSourceId));
    EXPECT_EQ(terrain.number(1, 0), static_cast<double>(nTerrainId));
    ASSERT_EQ(surveys()->getTiffOverlays().size(), 1);
    // The server's report on it is awaited (it draws the label), so that it cannot meet the
    // interactive flag of the next load.
    ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().first().labelId != 0; }));

    // Second image: "Send to top" preselected, a custom offset of 50.
    m_prompter.nCustomOffset = 50;
    const QString strSecond = tiff("second", projected(kProjectedCs, 32632));
    nFrom = from();
    viewer()->addTIFF(strSecond, true);
    EXPECT_TRUE(m_prompter.asked.contains(QStringLiteral("position, top preselected: 1")));
    EXPECT_EQ(bodies(QStringLiteral("CreateTerrainMessage"), nFrom).value(0).position(1, 4),
              (std::array<double, 3>{0, 0, -12050}));
    ASSERT_EQ(surveys()->getTiffOverlays().size(), 2);
    // The server's raster report leads to the offer to move there (interactive loads only).
    EXPECT_TRUE(viewertest::waitUntil([&] { return m_prompter.asked.contains(QStringLiteral("Move to TIFF")); }));
    EXPECT_EQ(m_prompter.asked.count(QStringLiteral("Move to TIFF")), 1);

    const TiffOverlay first = surveys()->getTiffOverlays().first();
    nFrom = from();
    viewer()->removeTIFF(strFirst);
    QList<double> destroyed;
    for (const LoggedBody& body : bodies(QStringLiteral("DestroyObjectMessage"), nFrom))
        destroyed << body.number(1, 0);
    // The name and outline, then the raster's terrain and source.
    EXPECT_EQ(destroyed, (QList<double>{static_cast<double>(first.labelId), static_cast<double>(first.lineId),
                                        static_cast<double>(first.terrainId), static_cast<double>(first.rasterSourceId)}));
    EXPECT_EQ(readAll(programDataPath() + QStringLiteral("lastTiffs.txt")), strSecond.toLocal8Bit() + "\n");
}

// Ids released by measuring or by a removed background map are handed out again in no order:
// whatever ids two images got, each one's frame and name go with it and with nothing else.
TEST_F(RasterTest, EachImageKeepsItsOwnFrameAndName)
{
    const auto measure = [&] {
        viewer()->toggleMeasDist(true);
        const QJsonArray positions{
            QJsonObject{{"levels", QJsonArray() << QJsonArray{viewertest::doubleField(0, 10), viewertest::doubleField(1, 20)}}},
            QJsonObject{{"levels", QJsonArray() << QJsonArray{viewertest::doubleField(0, 30), viewertest::doubleField(1, 40)}}}};
        const QJsonArray own{viewertest::uint64Field(0, 777001), orlex_standin::listField(3, QStringLiteral("struct"), positions),
                             orlex_standin::field(4, QStringLiteral("bool"), false)};
        const qint64 nFrom = from();
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("MeasurementMessage"),
                                           QJsonArray{QJsonArray(), QJsonArray{viewertest::int32Field(0, s_nViewerId)}, own}));
        // The result label of the measurement holds an id.
        ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateLabelMessage"), nFrom));
    };
    const auto measuringOff = [&] { viewer()->toggleMeasDist(false); };
    const auto backgroundMapMeasuredAndRemoved = [&] {
        viewer()->addTerrainFromJson(QStringLiteral("{\"Layers\":[]}"));
        measure();
        viewer()->addTerrainFromJson(QStringLiteral("REMOVE"));
    };
    struct Road
    {
        const char* szName;
        std::function<void()> beforeFirst;
        std::function<void()> beforeSecond;
        int nUnloadedFirst; // 0 or 1
    };
    const std::vector<Road> roads = {
        {"measuring, then the second image", measure, measuringOff, 1},
        {"a background map removed while measuring", backgroundMapMeasuredAndRemoved, measuringOff, 0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.szName);
        const int nBefore = surveys()->getTiffOverlays().size();
        const QStringList lstFiles = {tiff("idsA", projected(kProjectedCs, 32632)), tiff("idsB", projected(kProjectedCs, 32632))};
        const qint64 nFrom = from();
        road.beforeFirst();
        viewer()->addTIFF(lstFiles[0], false);
        road.beforeSecond();
        viewer()->addTIFF(lstFiles[1], false);
        ASSERT_EQ(surveys()->getTiffOverlays().size(), nBefore + 2);
        QList<TiffOverlay> lstImages;
        for (const QString& strFile : lstFiles) {
            ASSERT_TRUE(viewertest::waitUntil([&] {
                for (const TiffOverlay& overlay : surveys()->getTiffOverlays())
                    if (overlay.path == strFile && overlay.labelId != 0 && overlay.lineId != 0)
                        return true;
                return false;
            })) << qPrintable(strFile);
        }
        for (const TiffOverlay& overlay : surveys()->getTiffOverlays().mid(nBefore))
            lstImages << overlay;

        // The frame and the name drawn for each image hang below its raster and carry its name.
        harness().sync();
        for (const TiffOverlay& image : lstImages) {
            SCOPED_TRACE(qPrintable(image.path));
            int nFrames = 0;
            for (const LoggedBody& line : bodies(QStringLiteral("CreateLineMessage"), nFrom)) {
                if (line.number(1, 0) != static_cast<double>(image.lineId))
                    continue;
                ++nFrames;
                EXPECT_EQ(line.number(1, 1), static_cast<double>(image.rasterSourceId));
            }
            EXPECT_EQ(nFrames, 1);
            int nNames = 0;
            for (const LoggedBody& label : bodies(QStringLiteral("CreateLabelMessage"), nFrom)) {
                if (label.number(1, 0) != static_cast<double>(image.labelId))
                    continue;
                ++nNames;
                EXPECT_EQ(label.number(1, 1), static_cast<double>(image.rasterSourceId));
                EXPECT_EQ(label.structAt(2, 1).text(0, 0), QFileInfo(image.path).fileName());
            }
            EXPECT_EQ(nNames, 1);
        }

        // Unloading one image destroys its four objects and nothing of the other; then the other.
        for (const int nImage : {road.nUnloadedFirst, 1 - road.nUnloadedFirst}) {
            const TiffOverlay& image = lstImages[nImage];
            const qint64 nUnload = from();
            viewer()->removeTIFF(image.path);
            harness().sync();
            QSet<double> destroyed;
            for (const LoggedBody& body : bodies(QStringLiteral("DestroyObjectMessage"), nUnload))
                destroyed << body.number(1, 0);
            EXPECT_EQ(destroyed, (QSet<double>{static_cast<double>(image.rasterSourceId), static_cast<double>(image.terrainId),
                                               static_cast<double>(image.labelId), static_cast<double>(image.lineId)}))
                << qPrintable(image.path);
        }
        EXPECT_EQ(surveys()->getTiffOverlays().size(), nBefore);
    }
}

// Declining the projection question, cancelling the position dialog or a non-interactive load
// over surveys of another projection leave the projection, the surveys and the view as they were.
TEST_F(RasterTest, DeclineOrCancelChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(imagesIn(32632, 1));
    const QByteArray baBefore = readAll(mainProjection());
    const std::string strCrsBefore = CProjection::instance()->targetCrs();
    const int nOverlays = surveys()->getTiffOverlays().size();
    const QString strSouth = tiff("south", projected(kProjectedCs, 32733));

    struct Case
    {
        const char* szName;
        int nHash;
        bool bInteractive;
        QMessageBox::StandardButton answer;
        bool bAccept;
        QStringList asked;
    };
    const std::vector<Case> cases = {
        {"no to the question", 12345, true, QMessageBox::No, true, {"GeoTiff projection"}},
        {"not interactive", 12345, false, QMessageBox::Yes, true, {}},
        // The images loaded before lie in another projection: they would go.
        {"cancel, no surveys", 0, true, QMessageBox::Yes, false, {"GeoTiff projection", "position, top preselected: 1"}},
        {"yes, then cancel", 12345, true, QMessageBox::Yes, false, {"GeoTiff projection", "position, top preselected: 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        m_prompter.asked.clear();
        CQaSurveyManager::instance()->projectionHash = c.nHash;
        m_prompter.projectionAnswer = c.answer;
        m_prompter.bAcceptDialog = c.bAccept;
        const qint64 nFrom = from();
        viewer()->addTIFF(strSouth, c.bInteractive);
        EXPECT_EQ(m_prompter.asked, c.asked);
        EXPECT_EQ(readAll(mainProjection()), baBefore);
        EXPECT_EQ(CProjection::instance()->targetCrs(), strCrsBefore);
        EXPECT_EQ(CQaSurveyManager::instance()->projectionHash, c.nHash);
        EXPECT_TRUE(types(nFrom).isEmpty());
        EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays);
        EXPECT_FALSE(QFile::exists(platform::toNativePath(tempProjection())));
    }
    CQaSurveyManager::instance()->projectionHash = 0;
}

// Surveys loaded in UTM 31 N keep an image of that zone whose projection text is written
// differently; an image of another zone still asks.
TEST_F(RasterTest, ImageInTheSurveysOwnProjectionKeepsThem)
{
    openSurveyProjection("utm31survey", "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=31 +ellps=WGS84 +units=cm\r\n");
    CQaSurveyManager* pManager = CQaSurveyManager::instance();
    const int nHash = pManager->projectionHash;
    ASSERT_NE(nHash, 0);

    m_prompter.projectionAnswer = QMessageBox::No;
    const int nOverlays = surveys()->getTiffOverlays().size();
    viewer()->addTIFF(tiff("same31", projected(kProjectedCs, 32631)), false);
    EXPECT_TRUE(m_prompter.asked.isEmpty());
    EXPECT_EQ(pManager->projectionHash, nHash); // the surveys stay loaded
    ASSERT_EQ(surveys()->getTiffOverlays().size(), nOverlays + 1);
    ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().last().labelId != 0; }));

    const qint64 nFrom = from();
    viewer()->addTIFF(tiff("other32", projected(kProjectedCs, 32632)), true);
    EXPECT_EQ(m_prompter.asked, QStringList{"GeoTiff projection"});
    EXPECT_TRUE(bodies(QStringLiteral("CreateRasterSource"), nFrom).isEmpty());
    EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays + 1);
    pManager->closeAllSurveys();
}

// An image whose projection cannot be read is not loaded: its numbers would be taken for the
// view's.
TEST_F(RasterTest, ImageWithoutAKnownProjectionIsNotLoaded)
{
    const QByteArray baBefore = readAll(mainProjection());
    const std::string strCrsBefore = CProjection::instance()->targetCrs();
    const int nOverlays = surveys()->getTiffOverlays().size();
    // The refusal names what the image has and what the view can use.
    const QString strWarning = QStringLiteral("Warning: The GeoTIFF is not loaded: the view cannot use its projection.\n"
                                              "The image has %1.\nSupported are UTM zones on WGS 84 (EPSG:32601 "
                                              "to 32660 and 32701 to 32760), UTM zones 3N to 23N on NAD83 (EPSG:26903 to "
                                              "26923) and Mercator on WGS 84.");
    const std::vector<std::pair<QString, const char*>> files = {
        {tiff("geo", {{kModelType, 2}, {2048, 4326}, {kLinearUnits, 9001}, {kAngularUnits, 9102}}),
         "geographic coordinates (latitude and longitude, EPSG:4326)"},
        {tiff("webmerc", projected(kProjectedCs, 3857)), "web Mercator (EPSG:3857)"},
        {tiff("plain", {}), "no GeoTIFF projection keys"},
        {QDir(corvtest::scratchDir()).filePath(QStringLiteral("absent.tif")), "a file that cannot be read as a TIFF image"}};
    for (const auto& [strFile, szFound] : files) {
        SCOPED_TRACE(qPrintable(strFile));
        for (const bool bInteractive : {true, false}) {
            m_prompter.asked.clear();
            const qint64 nFrom = from();
            viewer()->addTIFF(strFile, bInteractive);
            EXPECT_EQ(m_prompter.asked, QStringList{strWarning.arg(QLatin1String(szFound))});
            EXPECT_EQ(readAll(mainProjection()), baBefore);
            EXPECT_EQ(CProjection::instance()->targetCrs(), strCrsBefore);
            EXPECT_TRUE(types(nFrom).isEmpty());
            EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays);
        }
    }
}

// The same image imported again, also under another spelling of its path, is loaded once and
// listed once; an operator who imports it is told.
TEST_F(RasterTest, SameImageImportedTwiceIsLoadedOnce)
{
    CQaSurveyManager::instance()->projectionHash = 0;
    m_prompter.projectionAnswer = QMessageBox::Yes;
    const QString strFile = tiff("twice", projected(kProjectedCs, 32631));
    const QString strOtherSpelling = QFileInfo(strFile).absolutePath() + QStringLiteral("/./twice.tif");
    const auto loaded = [&] {
        QStringList lstPaths;
        surveys()->getTiffPaths(lstPaths);
        return lstPaths.count(strFile);
    };
    viewer()->addTIFF(strFile, true);
    ASSERT_EQ(loaded(), 1);
    ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().last().labelId != 0; }));
    const int nOverlays = surveys()->getTiffOverlays().size();

    m_prompter.asked.clear();
    for (const QString& strAgain : {strFile, strOtherSpelling})
        for (const bool bInteractive : {true, false}) {
            SCOPED_TRACE(qPrintable(strAgain + (bInteractive ? QStringLiteral(", interactive") : QString())));
            const qint64 nFrom = from();
            viewer()->addTIFF(strAgain, bInteractive);
            EXPECT_TRUE(types(nFrom).isEmpty());
            EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays);
        }
    EXPECT_EQ(m_prompter.asked, (QStringList{QStringLiteral("GeoTIFF: %1 is already loaded.").arg(strFile),
                                             QStringLiteral("GeoTIFF: %1 is already loaded.").arg(strOtherSpelling)}));
    EXPECT_EQ(loaded(), 1);
    viewer()->removeTIFF(strFile);
    EXPECT_EQ(loaded(), 0);
}

// Positions and soundings come in the main station's projection: an image in another one is
// refused with the reason and changes nothing; one in the main station's own is loaded.
TEST_F(RasterTest, MainStationProjectionKeepsTheView)
{
    ASSERT_NO_FATAL_FAILURE(imagesIn(32631, 1));
    const QString strStationFile =
        openSurveyProjection("mainstation31", "<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=31 +ellps=WGS84 +units=cm\n");
    CQaSurveyManager* pManager = CQaSurveyManager::instance();
    const int nHash = pManager->projectionHash;
    const QByteArray baBefore = readAll(mainProjection());
    const std::string strCrsBefore = CProjection::instance()->targetCrs();

    CControllerLinks& oLinks = CControllerLinks::current();
    QStringList lstFollowed;
    oLinks.mainStationProjection = [&strStationFile] { return strStationFile; };
    oLinks.followViewProjection = [&lstFollowed](const QString& strPath) { lstFollowed << strPath; };
    m_prompter.projectionAnswer = QMessageBox::Yes;

    const int nOverlays = surveys()->getTiffOverlays().size();
    for (const int nCode : {32632, 32731}) {
        SCOPED_TRACE(nCode);
        m_prompter.asked.clear();
        const qint64 nFrom = from();
        viewer()->addTIFF(tiff(qPrintable(QStringLiteral("station_other%1").arg(nCode)), projected(kProjectedCs, nCode)), true);
        EXPECT_EQ(m_prompter.asked,
                  QStringList{"GeoTiff projection: Projection in GeoTiff differs from the projection the main station sets. "
                              "The GeoTIFF is not loaded: the vessel and the soundings arrive in the main station's "
                              "projection."});
        EXPECT_EQ(readAll(mainProjection()), baBefore);
        EXPECT_EQ(CProjection::instance()->targetCrs(), strCrsBefore);
        EXPECT_EQ(pManager->projectionHash, nHash);
        EXPECT_TRUE(types(nFrom).isEmpty());
        EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays);
    }

    m_prompter.asked.clear();
    viewer()->addTIFF(tiff("station_same", projected(kProjectedCs, 32631)), true);
    EXPECT_EQ(m_prompter.asked, QStringList{"position, top preselected: 1"});
    EXPECT_EQ(surveys()->getTiffOverlays().size(), nOverlays + 1);
    EXPECT_EQ(pManager->projectionHash, nHash);
    EXPECT_TRUE(lstFollowed.isEmpty());
    ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().last().labelId != 0; }));

    oLinks.mainStationProjection = nullptr;
    oLinks.followViewProjection = nullptr;
    pManager->closeAllSurveys();
}

// Without a main station an image of another projection switches the view: the runtime link
// follows the new projection file, and the images placed in the old projection are unloaded.
TEST_F(RasterTest, SwitchTellsTheRuntimeAndUnloadsTheOldImages)
{
    ASSERT_NO_FATAL_FAILURE(imagesIn(32631, 1));
    ASSERT_NE(CProjection::instance()->targetCrs().find("+zone=31"), std::string::npos);
    const QList<TiffOverlay> lstOld = surveys()->getTiffOverlays();
    ASSERT_FALSE(lstOld.isEmpty());
    CControllerLinks& oLinks = CControllerLinks::current();
    QStringList lstFollowed;
    oLinks.followViewProjection = [&lstFollowed](const QString& strPath) { lstFollowed << strPath; };
    m_prompter.projectionAnswer = QMessageBox::Yes;
    m_prompter.asked.clear();

    const QString strNew = tiff("switch33", projected(kProjectedCs, 32633));
    const qint64 nFrom = from();
    viewer()->addTIFF(strNew, true);
    oLinks.followViewProjection = nullptr;
    EXPECT_EQ(m_prompter.asked, (QStringList{"GeoTiff projection", "position, top preselected: 1"}));
    EXPECT_EQ(m_prompter.lastQuestion, QStringLiteral("Projection in GeoTiff differs from current projection. Continue "
                                                      "loading GeoTiff? WARNING! All loaded GeoTIFFs will be unloaded."));
    EXPECT_EQ(lstFollowed, QStringList{mainProjection()});
    EXPECT_NE(CProjection::instance()->targetCrs().find("+zone=33"), std::string::npos);
    ASSERT_EQ(surveys()->getTiffOverlays().size(), 1);
    EXPECT_EQ(surveys()->getTiffOverlays().first().path, strNew);
    QList<double> destroyed;
    for (const LoggedBody& body : bodies(QStringLiteral("DestroyObjectMessage"), nFrom))
        destroyed << body.number(1, 0);
    for (const TiffOverlay& overlay : lstOld) {
        EXPECT_TRUE(destroyed.contains(static_cast<double>(overlay.rasterSourceId))) << qPrintable(overlay.path);
        EXPECT_TRUE(destroyed.contains(static_cast<double>(overlay.terrainId))) << qPrintable(overlay.path);
    }
    ASSERT_TRUE(viewertest::waitUntil([&] { return surveys()->getTiffOverlays().last().labelId != 0; }));
}

// A projection taken elsewhere (a survey opened in another zone) unloads the images placed in
// the one before once it is announced; images of the new one stay.
TEST_F(RasterTest, NewProjectionUnloadsImagesOfTheOldOne)
{
    ASSERT_NO_FATAL_FAILURE(imagesIn(32633, 1));
    ASSERT_EQ(surveys()->getTiffOverlays().size(), 1);
    const QString strSame =
        openSurveyProjection("survey33", "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=33 +north +ellps=WGS84 +units=cm\r\n");
    viewer()->updateProj(strSame);
    EXPECT_EQ(surveys()->getTiffOverlays().size(), 1);

    const QString strOther =
        openSurveyProjection("survey34", "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=34 +north +ellps=WGS84 +units=cm\r\n");
    viewer()->updateProj(strOther);
    EXPECT_TRUE(surveys()->getTiffOverlays().isEmpty());
    CQaSurveyManager::instance()->closeAllSurveys();
}

// A main station's projection announced after the operator switched the view (no main station
// then) brings the view and the start-up file to it and closes surveys of the other one; any
// other file announced leaves the view's projection alone.
TEST_F(RasterTest, MainStationProjectionTakenByTheView)
{
    const QString strSurveyFile =
        openSurveyProjection("operator36", "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=36 +north +ellps=WGS84 +units=cm\r\n");
    CQaSurveyManager* pManager = CQaSurveyManager::instance();
    const QString strStationFile = QDir(corvtest::scratchDir()).filePath(QStringLiteral("tmpProj.txt"));
    const QByteArray baStation = "<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=31 +ellps=WGS84 +units=cm\n";
    ASSERT_TRUE(writeText(strStationFile, baStation));
    CControllerLinks& oLinks = CControllerLinks::current();
    oLinks.mainStationProjection = [&strStationFile] { return strStationFile; };

    viewer()->updateProj(strSurveyFile);
    EXPECT_NE(CProjection::instance()->targetCrs().find("+zone=36"), std::string::npos);
    EXPECT_NE(pManager->projectionHash, 0);

    viewer()->updateProj(strStationFile);
    oLinks.mainStationProjection = nullptr;
    EXPECT_NE(CProjection::instance()->targetCrs().find("+zone=31"), std::string::npos);
    EXPECT_EQ(readAll(mainProjection()), baStation);
    EXPECT_EQ(pManager->projectionHash, 0);
    double dNorth = 0, dEast = 0;
    ASSERT_EQ(CProjection::instance()->toProjected(60.0, 3.0, dNorth, dEast), 0);
    EXPECT_NEAR(dEast, 500000.0 * 100, 1.0);
}

TEST_F(RasterTest, UpdateProjPointsTheGraticule)
{
    qint64 nFrom = from();
    viewer()->updateProj(QDir(corvtest::scratchDir()).filePath(QStringLiteral("missing_proj.txt")));
    // Only the graticule: the stand-in may still be logging what an earlier load sent.
    EXPECT_TRUE(bodies(QStringLiteral("UpdateGraticuleMessage"), nFrom).isEmpty());

    const QString strOther = QDir(corvtest::scratchDir()).filePath(QStringLiteral("other_proj.txt"));
    ASSERT_TRUE(writeText(strOther, "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n"));
    nFrom = from();
    viewer()->updateProj(strOther);
    const QList<LoggedBody> updates = bodies(QStringLiteral("UpdateGraticuleMessage"), nFrom);
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].structAt(2, 0).text(0, 2), strOther);
}

// A survey of another projection opened by the main station while the image is being placed:
// the operator was not asked to unload it, so the image is not loaded and the view keeps the
// survey's projection.
TEST_F(RasterTest, ASurveyOpenedWhileTheImageIsPlacedIsNotUnloadedUnasked)
{
    CQaSurveyManager* pManager = CQaSurveyManager::instance();
    pManager->closeAllSurveys();
    QStringList lstImages;
    surveys()->getTiffPaths(lstImages);
    for (const QString& strImage : lstImages)
        viewer()->removeTIFF(strImage);
    std::string strSurveyCrs;
    m_prompter.whilePlacing = [&] {
        openSurveyProjection("utm31placed", "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=31 +ellps=WGS84 +units=cm\r\n");
        strSurveyCrs = CProjection::instance()->targetCrs();
    };
    const qint64 nFrom = from();
    viewer()->addTIFF(tiff("placed32", projected(kProjectedCs, 32632)), true);
    m_prompter.whilePlacing = nullptr;
    ASSERT_EQ(m_prompter.asked.size(), 2);
    EXPECT_EQ(m_prompter.asked.first(), QStringLiteral("position, top preselected: 0"));
    EXPECT_TRUE(m_prompter.asked.last().contains(QLatin1String("changed while the GeoTIFF was being placed"))) << qPrintable(m_prompter.asked.last());
    EXPECT_EQ(CProjection::instance()->targetCrs(), strSurveyCrs);
    EXPECT_NE(pManager->projectionHash, 0);
    EXPECT_TRUE(bodies(QStringLiteral("CreateRasterSource"), nFrom).isEmpty());
    EXPECT_TRUE(surveys()->getTiffOverlays().isEmpty());
    pManager->closeAllSurveys();
}

} // namespace
