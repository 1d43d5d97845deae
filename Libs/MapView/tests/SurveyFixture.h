// Surveys opened through the survey manager against the stand-in viewer server: the survey
// display settings registered, survey folders with the data folder's projection, and an open
// that waits for the manager's completion.
#pragma once

#include "ControllerHarness.h"

#include "MapView/QaSurveyManager.h"
#include "MapView/SettingsSurvey.h"

#include "Common/CorvPaths.h"
#include "Projection/Projection.h"
#include "QtAppFramework/SettingsManager.h"
#include "platform/paths.h"

#include "test_scratch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

namespace surveytest {

class SurveyLiveTest : public viewertest::LiveViewTest {
protected:
    static void SetUpTestSuite()
    {
        LiveViewTest::SetUpTestSuite();
        s_poSettings = new CSettingsSurvey(1, QStringLiteral("Survey"), nullptr);
        CSettingsManager::instance()->addGroup(s_poSettings);
        CQaSurveyManager::instance()->setRealTime(true);
    }
    static void TearDownTestSuite()
    {
        delete s_poSettings;
        s_poSettings = nullptr;
        LiveViewTest::TearDownTestSuite();
    }

    static CQaSurveyManager* manager() { return CQaSurveyManager::instance(); }

    // A survey folder with the data folder's projection file (or none).
    static QString surveyFolder(const QString& strName, bool bProjection = true)
    {
        const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/") + strName);
        QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
        CProjection::instance();
        if (bProjection)
            QFile::copy(platform::toNativePath(programDataPath() + QStringLiteral("qel_projv6.txt")),
                        strFolder + QStringLiteral("/qel_projv6.txt"));
        return strFolder;
    }

    // Loads a survey and waits for the manager's completion of it (surveys open before may
    // complete again in between).
    static bool loadAndWait(const QString& strFolder, bool bRealTime = false)
    {
        QSignalSpy completed(manager(), &CQaSurveyManager::signalSurveyOpenCompleted);
        if (!manager()->surveyLoadGrid(strFolder, bRealTime))
            return false;
        return viewertest::waitUntil([&] {
            return std::any_of(completed.cbegin(), completed.cend(), [&](const QList<QVariant>& args) { return args.value(0).toString() == strFolder; });
        });
    }

    static CSettingsSurvey* s_poSettings;
};

inline CSettingsSurvey* SurveyLiveTest::s_poSettings = nullptr;

} // namespace surveytest
