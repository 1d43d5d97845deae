// The main window shown only after the view's start-up delay ran out, as a loaded machine may
// show it: the view is set up (camera, vessel) once the viewer is made, not left without them.
#include "CorvMainWindow.h"
#include "test_wait.h"
#include "WindowWithViewer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

TEST(LateShow, TheViewIsSetUpWhenTheWindowIsShownAfterTheStartUpDelay)
{
    initCorvResources();
    ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
    corvtest::WindowWithViewer oUnderTest;
    ASSERT_TRUE(oUnderTest.start(false));
    CMainWindow* poWindow = oUnderTest.window();
    const auto sent = [&] {
        QFile oLog(oUnderTest.server()->logPath());
        return oLog.open(QIODevice::ReadOnly) ? oLog.readAll() : QByteArray();
    };

    // The view's set-up is due 5 s after the window was made; it is not shown by then.
    QElapsedTimer oClock;
    oClock.start();
    corvtest::waitUntil([&] { return oClock.elapsed() >= 6000; }, 10000);
    EXPECT_FALSE(poWindow->isInitialised()) << "set up before there was a viewer";

    poWindow->show();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isInitialised(); }, 60000));
    EXPECT_TRUE(corvtest::waitUntil([&] { return sent().contains("SetCameraDataMessage"); }, 30000))
        << "the view was never given its camera";
}
