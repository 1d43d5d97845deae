// A suite sharing one live view with planning: the planning library's request log, a scripted
// prompter, and an empty plan with nothing selected at the start of each test.
#pragma once

#include "PlanningTestSupport.h"
#include "ViewerEvents.h"

#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"

namespace plantest {

class PlanningLiveTest : public viewertest::LiveViewTest
{
protected:
    static void SetUpTestSuite()
    {
        startRequestLog();
        s_pPrevious = CPrompter::install(&s_prompter);
        LiveViewTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        LiveViewTest::TearDownTestSuite();
        CPrompter::install(s_pPrevious);
    }

    void SetUp() override
    {
        viewer()->togglePlanMode(true, -1);
        lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        viewer()->planningMenuAction(14); // nothing selected, counts reset
        s_prompter.menuChoice.clear();
        s_prompter.menus.clear();
        s_prompter.boxes.clear();
        s_prompter.fillDialog = nullptr;
        s_prompter.acceptDialog = true;
        s_prompter.dialogsShown = 0;
        clearRequestLog();
    }

    CPlanningLib& lib() { return *viewer()->getPlanningInterf()->getPlanningLib(); }

    // The sequence number after everything sent so far.
    qint64 markNow()
    {
        harness().sync();
        return harness().mark();
    }

    QList<viewertest::LoggedBody> sent(const char* szType, qint64 nFrom) { return received(harness(), szType, nFrom); }

    static inline ScriptedPrompter s_prompter;
    static inline CPrompter* s_pPrevious = nullptr;
};

} // namespace plantest
