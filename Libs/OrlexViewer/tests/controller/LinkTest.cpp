// The view's link under load, against the stand-in: a selection of as many points as the buffer
// holds reaches a server that reads, whole and in order, with the live view's messages between its
// pieces; a server that stops reading is lost once it has taken nothing for the write limit (here
// shortened), and the map pane says so.
#include "GridFixture.h"

#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/MessageDispatcher.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <memory>
#include <vector>

using viewertest::bodyOf;

namespace {

constexpr int kWriteLimitMs = 3000;

// The first value of a logged list and its length (the log keeps the first elements and the count).
std::pair<double, int> listHead(const QJsonObject& entry)
{
    const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
    const QJsonObject list = levels.last().toArray().first().toObject();
    const QJsonArray values = list.value(QStringLiteral("v")).toArray();
    const int nCount = list.contains(QStringLiteral("n")) ? list.value(QStringLiteral("n")).toInt() : values.size();
    return {values.isEmpty() ? -1.0 : values.first().toDouble(), nCount};
}

qint64 seqOf(const QJsonObject& entry)
{
    return static_cast<qint64>(entry.value(QStringLiteral("seq")).toDouble());
}

// X, Y, Z of 'nPoints' points whose values count up from 'nFirst'.
std::shared_ptr<const std::vector<double>> countingPoints(std::size_t nPoints, std::size_t nFirst)
{
    auto points = std::make_shared<std::vector<double>>(nPoints * 3);
    for (std::size_t n = 0; n < points->size(); ++n)
        (*points)[n] = static_cast<double>(nFirst + n);
    return points;
}

class ViewerLinkTest : public gridtest::GridTest
{
protected:
    static void SetUpTestSuite()
    {
        Dremm::Orlex::QtClient::MessageClient::setWriteLimit(std::chrono::milliseconds(kWriteLimitMs));
        LiveViewTest::SetUpTestSuite();
    }

    // Every case starts on a server that reads (a case may leave the view's server lost), with no
    // selection of the case before for a new server to be sent.
    void SetUp() override
    {
        if (viewer()->isViewerLost()) {
            viewer()->showPointData(std::vector<double>(), true);
            ASSERT_TRUE(harness().replaceServer(viewer()));
        }
    }

    // The survey whose selections the points are, open and active.
    void openActiveSurvey()
    {
        const QString strFolder = surveyFolder(QStringLiteral("Points"));
        QFile file(strFolder + QStringLiteral("/standin_survey.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"minX", 0}, {"maxX", 100}, {"minY", 0}, {"maxY", 100}, {"zMin", -50}, {"zMax", -10}})
                       .toJson());
        file.close();
        COrlexGrid* poGrid = surveys()->getSurvey(strFolder) ? surveys()->getSurvey(strFolder) : openAndWait(strFolder);
        ASSERT_NE(poGrid, nullptr);
        surveys()->setActiveSurvey(strFolder);
        ASSERT_NE(surveys()->getActiveSurvey(), nullptr);
    }
};

// Ten million points (240 MB) in two generated files: the server reads them all, in order, and
// the barrier sent right after them arrives before most of them.
TEST_F(ViewerLinkTest, ASelectionOfMaxPointsReachesAReadingServerWholeWithTheLiveViewBetweenItsPieces)
{
    openActiveSurvey();
    constexpr std::size_t kHalf = 5000000;
    const qint64 nFrom = from();
    viewer()->showPointData(countingPoints(kHalf, 0), true);
    viewer()->showPointData(countingPoints(kHalf, 3 * kHalf), false);
    harness().sync();

    const auto adds = [&] { return harness().received(QStringLiteral("AddToPointBufferMessage"), nFrom); };
    ASSERT_TRUE(viewertest::waitUntil([&] { return adds().size() >= 100; }, 120000)) << adds().size() << " of 100 arrived";
    EXPECT_FALSE(viewer()->isViewerLost());
    const QList<QJsonObject> received = adds();
    ASSERT_EQ(received.size(), 100);
    const QList<QJsonObject> created = harness().received(QStringLiteral("CreatePointBufferMessage"), nFrom);
    ASSERT_EQ(created.size(), 1);
    const quint64 nBuffer = static_cast<quint64>(bodyOf(created.first()).number(1, 0));
    for (int n = 0; n < received.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(static_cast<quint64>(bodyOf(received[n]).number(1, 0)), nBuffer);
        const auto [dFirst, nValues] = listHead(received[n]);
        EXPECT_EQ(dFirst, 300000.0 * n);
        EXPECT_EQ(nValues, 300000);
    }

    // The barrier went out after both showPointData calls and arrived before their last pieces.
    qint64 nBarrier = -1;
    for (const QJsonObject& entry : harness().received(QStringLiteral("UpdatePropertiesMessage"), nFrom))
        if (bodyOf(entry).number(1, 0, 0) == 0 && nBarrier < 0)
            nBarrier = seqOf(entry);
    ASSERT_GE(nBarrier, 0);
    EXPECT_LT(nBarrier, seqOf(received[50]));
}

// The server stops reading: the next large message fills the pipe, the write fails once the
// server has taken nothing for the write limit, and the map pane shows the lost viewer.
TEST_F(ViewerLinkTest, AServerThatStopsReadingIsLostAtTheWriteLimitAndThePaneSaysSo)
{
    ASSERT_FALSE(viewer()->isViewerLost());
    ASSERT_NO_FATAL_FAILURE(openActiveSurvey());
    ASSERT_TRUE(harness().control().stopReading());
    viewer()->showPointData(countingPoints(1000000, 0), true); // 24 MB, far more than the pipe holds
    ASSERT_TRUE(viewertest::waitUntil([&] { return viewer()->isViewerLost(); }, 10 * kWriteLimitMs));
    auto* poText = harness().pane()->findChild<QLabel*>(QStringLiteral("viewerLostText"));
    ASSERT_NE(poText, nullptr);
    EXPECT_TRUE(poText->isVisible());
    EXPECT_TRUE(poText->text().startsWith(QStringLiteral("The 3-D viewer has stopped.")));
    EXPECT_TRUE(poText->text().contains(QStringLiteral("Failed to write message to server"))) << poText->text().toStdString();
}

} // namespace
