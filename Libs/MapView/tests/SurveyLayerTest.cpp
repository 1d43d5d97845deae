// The terrain layer a survey is opened with, from the survey display settings, and completions
// that report a failure. The controller is shared, so the tests run in the order written.
#include "SurveyFixture.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <optional>

namespace {

class SurveyLayerTest : public surveytest::SurveyLiveTest {
protected:
    // The terrain name of the first terrain made for a survey from a sequence number on: empty
    // when the message named none, nothing when no terrain was made.
    std::optional<QString> terrainName(const QString& strFolder, qint64 nFrom)
    {
        for (const viewertest::LoggedBody& oBody : harness().receivedBodies(QStringLiteral("CreateGridEngineTerrainMessage"), nFrom))
            if (oBody.text(oBody.ownLevel(), 0) == strFolder + QStringLiteral("/Terrain"))
                return oBody.has(oBody.ownLevel(), 1) ? oBody.text(oBody.ownLevel(), 1) : QString();
        return std::nullopt;
    }

    static void setLayerSettings(int nVariable, int nOperation)
    {
        CSettingsManager::instance()->setValue(Survey, CSettingsSurvey::GridVariable, nVariable, false);
        CSettingsManager::instance()->setValue(Survey, CSettingsSurvey::GridOperation, nOperation, false);
    }
};

TEST_F(SurveyLayerTest, LoadedSurveysTakeTheLayerOfTheirSettings)
{
    struct Case {
        int nVariable;
        int nOperation;
        const char* szLayer; // empty: no layer named
    };
    const Case aCases[] = {
        {0, 1, "zMedian"}, // the settings' defaults
        {4, 0, "zRMin"},
        {1, 1, "zTMedian"},
        {2, 5, "zV"},
        {7, 0, "Min"},
        {7, 5, ""},
    };
    int nSurvey = 0;
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(QStringLiteral("GridVariable %1, GridOperation %2").arg(oCase.nVariable).arg(oCase.nOperation).toStdString());
        setLayerSettings(oCase.nVariable, oCase.nOperation);
        const QString strFolder = surveyFolder(QStringLiteral("Layer%1").arg(++nSurvey));
        const qint64 nFrom = harness().mark();
        ASSERT_TRUE(loadAndWait(strFolder));
        EXPECT_EQ(terrainName(strFolder, nFrom), std::optional<QString>(QLatin1String(oCase.szLayer)));
    }
    setLayerSettings(0, 1);
}

// A survey the main station opens is always shown by its minimum heights, whatever the settings.
TEST_F(SurveyLayerTest, SurveysOpenedForTheStationAreShownByTheirMinimum)
{
    setLayerSettings(4, 1);
    const QString strFolder = surveyFolder(QStringLiteral("Station"));
    const qint64 nFrom = harness().mark();
    QSignalSpy completed(manager(), &CQaSurveyManager::signalSurveyOpenCompleted);
    EXPECT_TRUE(manager()->surveyGridOpen(strFolder));
    // Surveys open before may complete again in between.
    ASSERT_TRUE(viewertest::waitUntil([&] {
        return std::any_of(completed.cbegin(), completed.cend(), [&](const QList<QVariant>& args) { return args.value(0).toString() == strFolder; });
    }));
    EXPECT_EQ(terrainName(strFolder, nFrom), std::optional<QString>(QStringLiteral("zMin")));
    setLayerSettings(0, 1);
}

// A completion that reports a failure leaves the current and active survey as they are, tells
// nobody and logs nothing; the same completion reporting success would have changed them.
TEST_F(SurveyLayerTest, AFailedCompletionChangesNothing)
{
    const QString strOpened = surveyFolder(QStringLiteral("Completed"));
    ASSERT_TRUE(loadAndWait(strOpened));
    COrlexDataManager* poSurveys = viewer()->getDataManager();
    const QString strOther = surveyFolder(QStringLiteral("Layer1"));
    poSurveys->setActiveSurvey(strOther);
    manager()->setCurrentSurvey(strOther);
    const int nHash = manager()->projectionHash;

    QSignalSpy completed(manager(), &CQaSurveyManager::signalSurveyOpenCompleted);
    QSignalSpy changed(manager(), &CQaSurveyManager::signalCurrentSurveyChanged);
    QSignalSpy logged(manager(), &CQaSurveyManager::msgToFile);
    for (const bool bRealTime : {true, false}) {
        manager()->openSurveyCompleted(false, bRealTime);
        EXPECT_EQ(manager()->getCurrentSurvey(), strOther);
        ASSERT_NE(poSurveys->getActiveSurvey(), nullptr);
        EXPECT_EQ(poSurveys->getActiveSurvey()->getPath(), strOther);
        EXPECT_EQ(manager()->projectionHash, nHash);
    }
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(logged.isEmpty()) << logged.value(0).value(0).toString().toStdString();

    manager()->openSurveyCompleted(true, true);
    EXPECT_EQ(manager()->getCurrentSurvey(), strOpened);
    EXPECT_EQ(poSurveys->getActiveSurvey()->getPath(), strOpened);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().at(0).toString(), strOpened);
}

} // namespace
