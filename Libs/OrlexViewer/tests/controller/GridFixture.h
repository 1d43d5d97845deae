// The survey-grid fixture against the stand-in server: survey folders, opening a survey and
// waiting for it, and the messages the server received since a mark.
#pragma once

#include "ControllerHarness.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>

#include "test_scratch.h"

namespace gridtest {

using viewertest::bodyOf;
using viewertest::LoggedBody;

// What the controller's camera and the ship model's depth tail may send beside the grid's
// messages.
inline const QSet<QString> s_ignored{QStringLiteral("UpdatePointBufferMessage"), QStringLiteral("CreatePointBufferMessage"),
                              QStringLiteral("SetCameraDataMessage"), QStringLiteral("ResizeViewerMessage")};

inline QList<double> numbers(const QJsonArray& list)
{
    QList<double> values;
    for (const QJsonValue& value : list)
        values << value.toDouble();
    return values;
}

class GridTest : public viewertest::LiveViewTest
{
protected:
    COrlexDataManager* surveys() { return s_pViewer->getDataManager(); }

    static QString surveyFolder(const QString& strName)
    {
        const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/") + strName);
        QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
        return strFolder;
    }

    // Received messages of a short type, core or extension, once everything sent has arrived.
    QList<LoggedBody> bodies(const QString& strType, qint64 nFrom)
    {
        return harness().receivedBodies(strType, nFrom);
    }

    // The sequence number after everything sent so far.
    qint64 from()
    {
        harness().sync();
        return harness().mark();
    }

    QStringList types(qint64 nFrom)
    {
        harness().sync();
        return harness().receivedTypes(nFrom, s_ignored);
    }

    // Opens a survey and waits for its completion.
    COrlexGrid* openAndWait(const QString& strPath)
    {
        QSignalSpy completed(surveys(), &COrlexDataManager::openSurveyCompletedSig);
        surveys()->openSurvey(strPath, false);
        EXPECT_TRUE(viewertest::waitUntil([&] { return !completed.isEmpty(); }));
        return surveys()->getSurvey(strPath);
    }
};

} // namespace gridtest
