// What the viewer server answers for a gesture the program has dropped. A gesture is half made in
// its mode (the server has reported its press, or its drawing's start), the mode is left and
// another taken, or a new server takes over, and then the answer arrives that would have ended
// the gesture: the end of a measurement or drawing, the pick that ends a plan edit, a region or a
// placement, a plain pick, a menu request. It is work for nobody: nothing is made, selected,
// stored, deleted or sent. The mode now on takes its own gestures as before.
#include "GestureFixture.h"

#include <QSignalSpy>

#include <functional>
#include <map>
#include <vector>

namespace {

// A mode of the controller: how it is taken and left, and (where it makes something of the
// server's answers) that a gesture made in it now is still taken.
struct Mode {
    const char* szName;
    std::function<void()> enter;
    std::function<void()> leave;
    std::function<void()> stillWorks;
};

// A gesture half made in its mode, and the server's answer that would end it.
struct Gesture {
    const char* szName;
    std::function<void()> enter;
    std::function<void()> begin;
    std::function<void()> leave;
    std::function<void()> answer;
};

// What the program has done: the plan and its selection, the object library's calls, what the
// server was sent, the boxes, menus and tips shown, the signals emitted.
struct Done {
    std::map<int, QString> plan;
    int nLibraryCalls = 0;
    int nPlanningCalls = 0;
    int nPrompts = 0;
    int nSignals = 0;
};

class LateAnswersTest : public gesturetest::GestureTest
{
protected:
    static void SetUpTestSuite() { startSuite(s_prompter); }

    void SetUp() override
    {
        m_connections << QObject::connect(viewer(), &COrlexViewer::measureDistance, [this] { ++m_nSignals; });
        m_connections << QObject::connect(viewer(), &COrlexViewer::selectedPolygon, [this] { ++m_nSignals; });
        m_connections << QObject::connect(viewer(), &COrlexViewer::sigSetStatusText, [this] { ++m_nSignals; });
        m_connections << QObject::connect(viewer(), &COrlexViewer::startCalib, [this] { ++m_nSignals; });
        m_connections << QObject::connect(viewer(), &COrlexViewer::selectedPosition, [this] { ++m_nSignals; });
    }
    void TearDown() override
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }

    void menu(quint64 nId, const QString& strChoice) { GestureTest::menu(s_prompter, nId, strChoice); }
    // A line drawn now under a new server id.
    void drawNewLine()
    {
        drawLine(++m_nServerLine);
        settle();
    }

    // The plan of one line, its vertex marker's id.
    void setUpPlan()
    {
        m_nLine = resetPlan();
        ASSERT_NE(m_nLine, 0u);
        m_nVertex = plan_ids::kInnerVertexBase + 1000u * m_nLine;
    }

    std::map<int, QString> plan()
    {
        std::map<int, QString> objects;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
            std::vector<float> points;
            QString strRuntime;
            if (!lib().getPoints(static_cast<std::uint64_t>(n), points, strRuntime))
                continue;
            QString& strObject = objects[n];
            strObject = QString::number(lib().isPlanObject(static_cast<std::uint64_t>(n)))
                        + (lib().isSelected(static_cast<std::uint64_t>(n)) ? QStringLiteral(" selected") : QString());
            for (const float f : points)
                strObject += QLatin1Char(' ') + QString::number(static_cast<double>(f));
        }
        return objects;
    }

    // The object library's calls that change or select something (lookups left out).
    static QStringList libraryCalls()
    {
        QStringList calls;
        for (const QJsonObject& entry : libraryLog())
            if (callOf(entry) != QLatin1String("isPlanObject"))
                calls << callOf(entry) + QLatin1Char(' ') + entry.value(QStringLiteral("id")).toString();
        return calls;
    }

    Done done()
    {
        Done now;
        now.plan = plan();
        now.nLibraryCalls = libraryCalls().size();
        now.nPlanningCalls = plantest::loggedCalls().size();
        now.nPrompts = s_prompter.questions.size() + s_prompter.menus.size() + s_prompter.boxes.size()
                       + s_prompter.tips.size() + s_prompter.dialogsShown + s_prompter.fileDialogs.size();
        now.nSignals = m_nSignals;
        return now;
    }

    void expectNothingDoneSince(const Done& before, qint64 nFrom)
    {
        harness().sync();
        EXPECT_EQ(harness().receivedTypes(nFrom, {QStringLiteral("QueryNavigationStateMessage"), QStringLiteral("UpdatePropertiesMessage")}),
                  QStringList())
            << "sent";
        const Done now = done();
        EXPECT_EQ(now.plan, before.plan) << "the plan or its selection";
        EXPECT_EQ(libraryCalls().mid(before.nLibraryCalls), QStringList()) << "user objects";
        EXPECT_EQ(now.nPlanningCalls, before.nPlanningCalls) << "planning requests";
        EXPECT_EQ(now.nPrompts, before.nPrompts) << "boxes, menus, dialogs or tips";
        EXPECT_EQ(now.nSignals, before.nSignals) << "reports to the map view";
    }

    // Every mode off, the plan as it was made, no selection.
    void plainNavigation()
    {
        viewer()->toggleMeasDist(false);
        viewer()->togglePlanMode(false, -1);
        viewer()->toggleUserMode(false, -1);
        viewer()->togglePointSelection(false);
        viewer()->toggleZoomToRegion(false);
        viewer()->toggleCalibMode(false);
        s_prompter.menuChoice.clear();
        s_prompter.questionAnswer = QMessageBox::No;
        settle();
    }

    std::vector<Mode> modes()
    {
        COrlexViewer* v = viewer();
        const auto expectCreated = [this](const char* szType, qint64 nFrom) {
            EXPECT_TRUE(harness().waitReceived(QString::fromLatin1(szType), nFrom).has_value()) << szType;
        };
        return {
            {"plain navigation", [] {}, [] {}, nullptr},
            {"measuring", [v] { v->toggleMeasDist(true); }, [v] { v->toggleMeasDist(false); },
             [this] {
                 const int nBefore = m_nSignals;
                 drawNewLine();
                 EXPECT_EQ(m_nSignals, nBefore + 1) << "the new measurement is measured";
             }},
            {"planning", [v] { v->togglePlanMode(true, -1); }, [v] { v->togglePlanMode(false, -1); },
             [this] {
                 click(m_nLine, 50, 0);
                 settle();
                 EXPECT_TRUE(lib().isSelected(m_nLine)) << "a pick now selects";
             }},
            {"planning, a new line asked for", [v] { v->togglePlanMode(true, 0); }, [v] { v->togglePlanMode(false, -1); },
             [this] {
                 const std::size_t nObjects = plan().size();
                 drawNewLine();
                 EXPECT_EQ(plan().size(), nObjects + 1) << "the line drawn now is made";
             }},
            {"user objects", [v] { v->toggleUserMode(true, -1); }, [v] { v->toggleUserMode(false, -1); },
             [this] {
                 const int nCalls = libraryCalls().size();
                 click(m_nObject, 0, 0);
                 click(m_nObject, 0, 0);
                 settle();
                 const QString strSelected = QStringLiteral("selectedObject %1").arg(m_nObject);
                 EXPECT_EQ(libraryCalls().mid(nCalls), (QStringList{strSelected, strSelected}))
                     << "picks now select and unselect";
             }},
            {"user objects, Line", [v] { v->toggleUserMode(true, 0); v->newUserLine(false); },
             [v] { v->toggleUserMode(false, -1); },
             [this] {
                 const int nCalls = libraryCalls().size();
                 drawNewLine();
                 const QStringList calls = libraryCalls().mid(nCalls);
                 ASSERT_EQ(calls.filter(QStringLiteral("newDremmLine")).size(), 1) << "the line drawn now is made";
                 objects().deleteObj(calls.filter(QStringLiteral("newDremmLine")).first().section(QLatin1Char(' '), 1).toULongLong(),
                                     true, true);
             }},
            {"point selection", [v] { v->togglePointSelection(true); }, [v] { v->togglePointSelection(false); },
             [this] {
                 QSignalSpy polygons(viewer(), &COrlexViewer::selectedPolygon);
                 click(0, 500, 500);
                 click(0, 600, 550);
                 settle();
                 EXPECT_EQ(polygons.size(), 1) << "a region framed now is selected";
             }},
            {"zoom to region", [v] { v->toggleZoomToRegion(true); }, [v] { v->toggleZoomToRegion(false); },
             [this, expectCreated] {
                 const qint64 nFrom = harness().mark();
                 click(0, 500, 500);
                 click(0, 600, 550);
                 expectCreated("SetCameraDataMessage", nFrom);
             }},
            {"calibration", [v] { v->toggleCalibMode(true); }, [v] { v->toggleCalibMode(false); }, nullptr},
            {"calibration, a new corridor", [v] { v->toggleCalibMode(true); v->newTVGPLLine(false); },
             [v] { v->toggleCalibMode(false); },
             [this] {
                 const int nQuestions = s_prompter.questions.size();
                 drawNewLine();
                 EXPECT_EQ(s_prompter.questions.mid(nQuestions),
                           QStringList{QStringLiteral("Calibration|Start calibration now?")})
                     << "the line drawn now is asked about";
             }},
        };
    }

    std::vector<Gesture> gestures()
    {
        COrlexViewer* v = viewer();
        const auto lateEnd = [this] { drawing(m_nServerLine, false); };
        const auto latePick = [this] { pick(m_nLine, 60, 0); };
        const auto beginDrawing = [this] {
            press();
            drawing(++m_nServerLine, true);
        };
        // The region's first corner placed, the press of its second made.
        const auto halfRegion = [this] {
            click(0, 500, 500);
            moveTo(600, 550);
            press();
        };
        const auto selectLine = [this] {
            click(m_nLine, 50, 0);
            settle();
            EXPECT_TRUE(lib().isSelected(m_nLine));
        };
        return {
            {"a measurement", [v] { v->toggleMeasDist(true); }, beginDrawing, [v] { v->toggleMeasDist(false); }, lateEnd},
            {"a plan line drawn", [v] { v->togglePlanMode(true, 0); }, beginDrawing, [v] { v->togglePlanMode(false, -1); }, lateEnd},
            {"a user line drawn", [v] { v->toggleUserMode(true, 0); v->newUserLine(false); }, beginDrawing,
             [v] { v->toggleUserMode(false, -1); }, lateEnd},
            {"a calibration line drawn", [v] { v->toggleCalibMode(true); v->newTVGPLLine(false); }, beginDrawing,
             [v] { v->toggleCalibMode(false); }, lateEnd},
            {"a point-selection region", [v] { v->togglePointSelection(true); },
             halfRegion,
             [v] { v->togglePointSelection(false); }, latePick},
            {"a zoom region", [v] { v->toggleZoomToRegion(true); },
             halfRegion,
             [v] { v->toggleZoomToRegion(false); }, latePick},
            {"a plain click", [] {}, [this] { press(); }, [] {}, latePick},
            {"a menu asked for", [] {}, [this] { press(4); }, [] {},
             [this] {
                 send("ShowContextMenuMessage",
                      QJsonArray{orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QString::number(m_nLine)})});
             }},
            {"Move line", [v] { v->togglePlanMode(true, -1); },
             [this, selectLine] {
                 selectLine();
                 menu(m_nLine, QStringLiteral("Move line"));
                 moveTo(10, 10);
                 moveTo(30, 40);
                 press();
             },
             [v] { v->togglePlanMode(false, -1); }, latePick},
            {"Move point", [v] { v->togglePlanMode(true, -1); },
             [this, selectLine] {
                 selectLine();
                 menu(m_nLine, QStringLiteral("Move point"));
                 click(m_nVertex, 100, 0);
                 moveTo(110, 40);
                 press();
             },
             [v] { v->togglePlanMode(false, -1); }, latePick},
            {"a user point placed", [v] { v->toggleUserMode(true, -1); },
             [this] {
                 menu(0, QStringLiteral("Point"));
                 press();
             },
             [v] { v->toggleUserMode(false, -1); }, [this] { pick(0, 700, 700); }},
            {"Delete object", [v] { v->toggleUserMode(true, -1); },
             [this] {
                 menu(0, QStringLiteral("Delete object"));
                 press();
             },
             [v] { v->toggleUserMode(false, -1); }, [this] { pick(m_nObject, 0, 0); }},
        };
    }

    quint64 m_nLine = 0;
    quint64 m_nVertex = 0;
    quint64 m_nObject = 0;
    quint64 m_nServerLine = 1ull << 48; // the server's own drawing lines
    int m_nSignals = 0;
    QList<QMetaObject::Connection> m_connections;

    static plantest::ScriptedPrompter s_prompter;
};

plantest::ScriptedPrompter LateAnswersTest::s_prompter;

} // namespace

// Every gesture, dropped by every mode taken after its own and by a new server: its answer does
// nothing, and the mode taken still takes a gesture made in it.
TEST_F(LateAnswersTest, TheAnswerToADroppedGestureDoesNothing)
{
    m_nObject = objects().newDremmPoint({0.001f, 0.001f}, true, 0, false, QStringLiteral("kept"), 0.0);
    ASSERT_NE(m_nObject, 0u);
    const std::vector<Mode> aModes = modes();
    int nCases = 0;
    // From plain navigation, the gesture half made in its mode.
    const auto halfMake = [this](const Gesture& gesture) {
        plainNavigation();
        setUpPlan();
        gesture.enter();
        gesture.begin();
        settle();
    };
    const auto answerLate = [this](const Gesture& gesture) {
        // The mark waits for what the mode sent; what the program has done is taken after it.
        const qint64 nFrom = harness().mark();
        const Done before = done();
        gesture.answer();
        settle();
        expectNothingDoneSince(before, nFrom);
    };
    for (const Gesture& gesture : gestures()) {
        for (const Mode& mode : aModes) {
            SCOPED_TRACE(std::string(gesture.szName) + ", then " + mode.szName);
            ++nCases;
            halfMake(gesture);
            gesture.leave();
            mode.enter();
            settle();
            answerLate(gesture);
            if (mode.stillWorks)
                mode.stillWorks();
            mode.leave();
        }

        SCOPED_TRACE(std::string(gesture.szName) + ", then a new server");
        ++nCases;
        halfMake(gesture);
        ASSERT_TRUE(harness().replaceServer(viewer(), false));
        s_nViewerId = harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        settle();
        answerLate(gesture);
        gesture.leave();
    }
    EXPECT_EQ(nCases, 12 * 11);
    plainNavigation();
}

// The server finished a dropped drawing's line before it took the mode change: that line goes
// with the next pick, once. A measurement's line went when measuring went off, and a lost
// server's lines went with it: neither is destroyed again.
TEST_F(LateAnswersTest, TheLineOfALateEndGoesOnce)
{
    struct Case {
        const char* szName;
        std::function<void()> enter;
        std::function<void()> leave;
        bool bNewServer;
        int nDestroyedByPick;
    };
    COrlexViewer* v = viewer();
    const Case cases[] = {
        {"a measurement, measuring left", [v] { v->toggleMeasDist(true); }, [v] { v->toggleMeasDist(false); }, false, 0},
        {"a plan line drawn, planning left", [v] { v->togglePlanMode(true, 0); }, [v] { v->togglePlanMode(false, -1); }, false, 1},
        {"a user line drawn, a new server", [v] { v->toggleUserMode(true, 0); v->newUserLine(false); },
         [v] { v->toggleUserMode(false, -1); }, true, 0},
    };
    const auto destroyed = [this](quint64 nId, qint64 nFrom) {
        int nCount = 0;
        for (const viewertest::LoggedBody& body : harness().receivedBodies(QStringLiteral("DestroyObjectMessage"), nFrom))
            nCount += static_cast<quint64>(body.number(1, 0)) == nId ? 1 : 0;
        return nCount;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        plainNavigation();
        c.enter();
        press();
        drawing(++m_nServerLine, true);
        settle();
        if (c.bNewServer) {
            ASSERT_TRUE(harness().replaceServer(viewer(), false));
            s_nViewerId = harness().control().state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        }
        c.leave();
        settle();
        drawing(m_nServerLine, false);
        settle();
        const qint64 nFrom = harness().mark();
        click(0, 700, 700);
        settle();
        harness().sync();
        EXPECT_EQ(destroyed(m_nServerLine, nFrom), c.nDestroyedByPick);
    }
    plainNavigation();
}
