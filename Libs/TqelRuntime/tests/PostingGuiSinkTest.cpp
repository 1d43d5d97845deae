// The GUI side of a started survey's projection: taken into the data folder, or refused with a
// warning box while the data folder's file stays.
#include "Common/CorvPaths.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>

namespace {

const QByteArray s_baMercator = "<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n";

bool writeFile(const QString& strWindowsPath, const QByteArray& baContent)
{
    const QString strPath = platform::toNativePath(strWindowsPath);
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

QByteArray readFile(const QString& strWindowsPath)
{
    QFile oFile(platform::toNativePath(strWindowsPath));
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray("(missing)");
}

QMessageBox* warningBox(const QString& strTitle)
{
    for (QWidget* poWidget : QApplication::topLevelWidgets())
        if (auto* poBox = qobject_cast<QMessageBox*>(poWidget); poBox && poBox->isVisible() && poBox->windowTitle() == strTitle)
            return poBox;
    return nullptr;
}

TEST(PostingGuiSink, SurveyProjectionTakenOrRefused)
{
    corvtest::prepareScratch();
    platform::ensureWindowsEnvironment();
    const QString strDataFile = programDataPath() + QStringLiteral("qel_projv6.txt");
    ASSERT_TRUE(writeFile(strDataFile, "previous"));
    CPostingGuiSink oSink;

    const QString strGood = QStringLiteral("D:/Surveys/Good/qel_projv6.txt");
    ASSERT_TRUE(writeFile(strGood, s_baMercator));
    QStringList lstUsed;
    oSink.applySurveyProjection(strGood, QStringLiteral("D:/Surveys/Good"), [&](const QString& strFile) { lstUsed << strFile; });
    ASSERT_TRUE(corvtest::waitUntil([&] { return !lstUsed.isEmpty(); }));
    EXPECT_EQ(lstUsed, QStringList{strGood});
    EXPECT_EQ(readFile(strDataFile), s_baMercator);

    const QString strBad = QStringLiteral("D:/Surveys/Bad/qel_projv6.txt");
    ASSERT_TRUE(writeFile(strBad, "<QEL_Projection>\r\nEPSG:4326\r\nnot a projection\r\n"));
    oSink.applySurveyProjection(strBad, QStringLiteral("D:/Surveys/Bad"), [&](const QString& strFile) { lstUsed << strFile; });
    ASSERT_TRUE(corvtest::waitUntil([&] { return warningBox(QStringLiteral("Invalid projection")) != nullptr; }));
    EXPECT_EQ(warningBox(QStringLiteral("Invalid projection"))->text(), QStringLiteral("Survey D:/Surveys/Bad has an invalid projection!"));
    EXPECT_EQ(lstUsed.size(), 1);
    EXPECT_EQ(readFile(strDataFile), s_baMercator);
    warningBox(QStringLiteral("Invalid projection"))->close();
}

// Survey projections asked for faster than the GUI thread can take them (a peer's starts, each
// naming another survey): a few run a second, the newest one last, and the others are no work.
TEST(PostingGuiSink, SurveyProjectionJobsAreBoundedAndTheNewestRuns)
{
    corvtest::prepareScratch();
    platform::ensureWindowsEnvironment();
    constexpr int kSurveys = 40;
    for (int n = 0; n < kSurveys; ++n)
        ASSERT_TRUE(writeFile(QStringLiteral("D:/Surveys/S%1/qel_projv6.txt").arg(n), s_baMercator));
    CPostingGuiSink oSink;
    QStringList lstUsed;
    QElapsedTimer oClock;
    oClock.start();
    for (int n = 0; n < kSurveys; ++n)
        oSink.applySurveyProjection(QStringLiteral("D:/Surveys/S%1/qel_projv6.txt").arg(n), QStringLiteral("D:/Surveys/S%1").arg(n),
                                    [&](const QString& strFile) { lstUsed << strFile; });
    const QString strNewest = QStringLiteral("D:/Surveys/S%1/qel_projv6.txt").arg(kSurveys - 1);
    ASSERT_TRUE(corvtest::waitUntil([&] { return lstUsed.contains(strNewest); }, 20000));
    EXPECT_EQ(lstUsed.last(), strNewest);
    EXPECT_LE(lstUsed.size(), 4 * (oClock.elapsed() / 1000 + 2)) << lstUsed.size() << " in " << oClock.elapsed() << " ms";
}

QList<QMessageBox*> warningBoxes(const QString& strTitle)
{
    QList<QMessageBox*> lstBoxes;
    for (QWidget* poWidget : QApplication::topLevelWidgets())
        if (auto* poBox = qobject_cast<QMessageBox*>(poWidget); poBox && poBox->isVisible() && poBox->windowTitle() == strTitle)
            lstBoxes << poBox;
    return lstBoxes;
}

// A warning for each of 64 surveys: four boxes open, the newest counts the warnings not shown; a
// warning equal to an open box adds nothing, and a closed box makes room for the next one.
TEST(PostingGuiSink, WarningBoxesAreBoundedWithACount)
{
    const QString strTitle = QStringLiteral("QEL Proxy warning");
    CPostingGuiSink oSink;
    for (int n = 0; n < 64; ++n)
        oSink.showWarning(strTitle, QStringLiteral("Failed to create file C:/qeldata/Grids/default/S%1/Process/a.tiff").arg(n));
    oSink.showWarning(strTitle, QStringLiteral("Failed to create file C:/qeldata/Grids/default/S1/Process/a.tiff"));
    oSink.showWarning(QStringLiteral("Marker"), QStringLiteral("all posted"));
    // The sink's jobs run in the order posted: once this one ran, so did they.
    bool bRan = false;
    QMetaObject::invokeMethod(qApp, [&bRan] { bRan = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(corvtest::waitUntil([&] { return bRan; }));
    QList<QMessageBox*> lstBoxes = warningBoxes(strTitle);
    ASSERT_EQ(lstBoxes.size(), 4);
    QStringList lstCounts;
    for (QMessageBox* poBox : lstBoxes)
        lstCounts << poBox->informativeText();
    // The marker and 60 surveys' warnings were not shown.
    EXPECT_TRUE(lstCounts.contains(QStringLiteral("61 more warnings were not shown (see the log)."))) << lstCounts.join('|').toStdString();
    EXPECT_EQ(warningBox(QStringLiteral("Marker")), nullptr);

    lstBoxes.first()->close();
    oSink.showWarning(QStringLiteral("Marker"), QStringLiteral("room again"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return warningBox(QStringLiteral("Marker")) != nullptr; }));
    EXPECT_EQ(warningBoxes(strTitle).size(), 3);
    for (QMessageBox* poBox : warningBoxes(strTitle) + warningBoxes(QStringLiteral("Marker")))
        poBox->close();
}

} // namespace
