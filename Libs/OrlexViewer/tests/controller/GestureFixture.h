// The operator's gestures against a live view: the planning interface and the object library
// made, presses, picks, pointer moves, drawings and menus as the stand-in server reports them,
// the plan of one line, and the object library's calls as it logs them.
#pragma once

#include "ControllerHarness.h"
#include "../planning/ViewerEvents.h"

#include "OrlexObjs.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "PlanningLib.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace gesturetest {

// Answers menus, boxes and dialogs as the scripted prompter does; the first one shown runs the
// job that replaces the object while it is open. Questions take their answers in turn.
class OpenPrompter : public plantest::ScriptedPrompter
{
public:
    QAction* popup(QMenu& menu, const QPoint& at) override
    {
        runWhileOpen();
        return ScriptedPrompter::popup(menu, at);
    }
    QMessageBox::StandardButton question(QWidget* pParent, const QString& strTitle, const QString& strText,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override
    {
        runWhileOpen();
        questionAnswer = answers.empty() ? QMessageBox::No : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return ScriptedPrompter::question(pParent, strTitle, strText, buttons, defaultButton);
    }
    int execDialog(QDialog& dialog) override
    {
        runWhileOpen();
        return ScriptedPrompter::execDialog(dialog);
    }

    std::function<void()> whileOpen;
    std::deque<QMessageBox::StandardButton> answers;

private:
    void runWhileOpen()
    {
        if (const std::function<void()> job = std::exchange(whileOpen, nullptr))
            job();
    }
};

class GestureTest : public viewertest::LiveViewTest
{
protected:
    // The live view with its planning interface and object library, the prompter installed; the
    // object library logs to a file of the scratch folder.
    static void startSuite(CPrompter& prompter)
    {
        platform::ensureWindowsEnvironment();
        // Plate carree scaled so that one degree of latitude or longitude is 100,000 m.
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357"));
        plantest::startRequestLog();
        qputenv("CORV_OBJECTS_LOG", plantest::scratch(QStringLiteral("objects-calls.jsonl")).toUtf8());
        QFile::remove(qEnvironmentVariable("CORV_OBJECTS_LOG"));
        LiveViewTest::SetUpTestSuite();
        s_pPrevious = CPrompter::install(&prompter);
        s_pViewer->initPlanning(false);
        s_pViewer->initObjects();
    }
    static void TearDownTestSuite()
    {
        CPrompter::install(s_pPrevious);
        LiveViewTest::TearDownTestSuite();
    }

    CPlanningLib& lib() { return *viewer()->getPlanningInterf()->getPlanningLib(); }
    COrlexObjs& objects() { return *viewer()->getObjectLibrary(); }

    void send(const char* szType, const QJsonArray& own) { plantest::sendViewerEvent(harness(), s_nViewerId, szType, own); }
    void settle() { plantest::settle(harness(), viewer()); }
    // A press of a button (1 left, 4 right) as the server reports it before its answer.
    void press(int nButtons = 1)
    {
        send("MouseEventMessage", QJsonArray{viewertest::int32Field(1, 1), viewertest::int32Field(2, nButtons),
                                             viewertest::floatField(4, 200), viewertest::floatField(5, 200)});
    }
    void pick(quint64 nId, double dX, double dY) { plantest::sendPick(harness(), s_nViewerId, nId, dX, dY); }
    void click(quint64 nId, double dX, double dY)
    {
        press();
        pick(nId, dX, dY);
    }
    void moveTo(double dX, double dY)
    {
        send("MouseMovedMessage", QJsonArray{orlex_standin::listField(
                                      1, QStringLiteral("struct"), QJsonArray{plantest::positionLevels(dX, dY, -20)})});
    }
    // A report of the server's drawing line from (300, 300) to (400, 300): going on, or ended.
    void drawing(quint64 nLine, bool bActive)
    {
        QJsonArray points;
        for (const double dX : {300.0, 400.0})
            points.append(plantest::positionLevels(dX, 300, 0));
        send("MeasurementMessage", QJsonArray{viewertest::uint64Field(0, nLine),
                                              orlex_standin::listField(3, QStringLiteral("struct"), points),
                                              orlex_standin::field(4, QStringLiteral("bool"), bActive)});
    }
    // A line drawn whole: pressed, begun and ended.
    void drawLine(quint64 nLine)
    {
        press();
        drawing(nLine, true);
        drawing(nLine, false);
    }
    // A menu asked for by a right click; the entry is chosen by its text.
    void menu(plantest::ScriptedPrompter& prompter, quint64 nId, const QString& strChoice)
    {
        press(4);
        plantest::contextMenu(harness(), s_nViewerId, prompter, nId, strChoice);
    }

    // The plan: one line of three vertices, nothing selected; its number (0 when not made).
    quint64 resetPlan()
    {
        lib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        lib().newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (lib().isPlanObject(static_cast<std::uint64_t>(n)) == 0)
                return static_cast<quint64>(n);
        return 0;
    }

    // The object library's calls, in order.
    static QList<QJsonObject> libraryLog()
    {
        QList<QJsonObject> calls;
        QFile file(qEnvironmentVariable("CORV_OBJECTS_LOG"));
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const QJsonObject entry = QJsonDocument::fromJson(line).object(); !entry.isEmpty())
                calls << entry;
        return calls;
    }
    static QString callOf(const QJsonObject& entry) { return entry.value(QStringLiteral("call")).toString(); }
    static quint64 idOf(const QJsonObject& entry) { return entry.value(QStringLiteral("id")).toString().toULongLong(); }

    static CPrompter* s_pPrevious;
};

inline CPrompter* GestureTest::s_pPrevious = nullptr;

} // namespace gesturetest
