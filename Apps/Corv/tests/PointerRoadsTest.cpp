// The running program driven as a person drives it: the tool bar clicked and the map view dragged
// and pointed at through the XTest extension (xdotool), nothing injected into the viewer link.
// The viewer-server stand-in turns the pointer into the viewer's events; what the program makes
// of them is read from the window and from the stand-in's log.
#include "MapView/SettingsSurvey.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "OrlexViewer/Prompter.h"
#include "QtAppFramework/SettingsManager.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>
#include <QToolTip>

#include <cmath>
#include <functional>

// Last: Xlib's macros would clash with the headers above.
#include "WindowUnderOpenbox.h"

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::moveTo;
using corvtest::xdotool;

// Field 'id' of a logged struct's last level, or of its level 'level'.
QJsonValue fieldOf(const QJsonObject& structJson, int id, int level = -1)
{
    const QJsonArray levels = structJson.value(QStringLiteral("levels")).toArray();
    const QJsonArray fields = (level < 0 ? levels.last() : levels.at(level)).toArray();
    for (const QJsonValue& f : fields)
        if (f.toObject().value(QStringLiteral("id")).toInt() == id)
            return f.toObject().contains(QStringLiteral("levels")) ? f : f.toObject().value(QStringLiteral("v")); // a struct
    return QJsonValue();
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the job dialog with a file of the test's.
class JobPrompter : public CPrompter
{
public:
    QString job;
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return job; }
    // An earlier test's plan holds changes that no job holds: the job replaces it all the same.
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
};

// Chooses an entry of the next popup menu through the pointer, from inside the menu's own loop.
class MenuChooser
{
public:
    explicit MenuChooser(QString entry, QString shot)
        : m_entry(std::move(entry)), m_shot(std::move(shot))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(100);
    }
    bool chosen() const { return m_chosen; }
    QStringList entries() const { return m_entries; }

private:
    QString m_entry, m_shot;
    QTimer m_timer;
    bool m_chosen = false;
    int m_seen = 0;
    QStringList m_entries;

    void look()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        if (++m_seen < 4) // drawn on the screen before it is grabbed
            return;
        m_timer.stop();
        QGuiApplication::primaryScreen()->grabWindow(0).save(m_shot);
        for (QAction* action : menu->actions()) {
            m_entries << action->text();
            if (action->text() == m_entry && !m_chosen) {
                m_chosen = moveTo(menu->mapToGlobal(menu->actionGeometry(action).center()))
                           && xdotool({QStringLiteral("click"), QStringLiteral("1")});
            }
        }
        if (!m_chosen)
            menu->close();
    }
};

// Types into the next modal dialog of that title through the keyboard, once it has the keyboard:
// each step an xdotool command ("type" or "key" and its argument).
class DialogTyper
{
public:
    DialogTyper(QString title, QList<QStringList> steps) : m_title(std::move(title)), m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(100);
    }
    bool typed() const { return m_typed; }

private:
    QString m_title;
    QList<QStringList> m_steps;
    QTimer m_timer;
    int m_seen = 0;
    bool m_typed = false;

    void look()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->windowTitle() != m_title || QApplication::activeWindow() != dialog)
            return;
        if (++m_seen < 4) // framed and drawn before the keys come
            return;
        m_timer.stop();
        for (const QStringList& step : m_steps)
            if (!xdotool(step.size() > 1 && step.first() == QLatin1String("type")
                             ? QStringList{step.first(), QStringLiteral("--delay"), QStringLiteral("60"), step.at(1)}
                             : step))
                return;
        m_typed = true;
    }
};

// The colour an object of the view is drawn in, as the stand-in keeps it; invalid when it has none.
QColor drawnColour(orlex_standin::StandinControl& control, const QString& id)
{
    for (const QJsonValue& object : control.state().value(QStringLiteral("objects")).toArray())
        if (object.toObject().value(QStringLiteral("id")).toString() == id) {
            const QJsonArray rgba = object.toObject().value(QStringLiteral("look")).toObject().value(QStringLiteral("colour")).toArray();
            return rgba.size() < 3 ? QColor() : QColor::fromRgbF(rgba.at(0).toDouble(), rgba.at(1).toDouble(), rgba.at(2).toDouble());
        }
    return QColor();
}

// The plan objects the view holds (numbers 1 to 99).
int planObjectsDrawn(orlex_standin::StandinControl& control)
{
    int count = 0;
    for (const QJsonValue& object : control.state().value(QStringLiteral("objects")).toArray()) {
        const int id = object.toObject().value(QStringLiteral("id")).toString().toInt();
        count += id >= 1 && id <= 99 ? 1 : 0;
    }
    return count;
}

class PointerRoadsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        const QString scratch = corvtest::scratchDir();
        // Context menus in the view, and the logs of the planning and object libraries.
        qputenv("ORLEXMENU", "1");
        qputenv("CORV_PLANNING_LOG", (scratch + QStringLiteral("/planning.jsonl")).toUtf8());
        qputenv("CORV_OBJECTS_LOG", (scratch + QStringLiteral("/objects.jsonl")).toUtf8());
        // What an earlier run logged would pass for this run's calls.
        for (const char* log : {"CORV_PLANNING_LOG", "CORV_OBJECTS_LOG"})
            QFile::remove(qEnvironmentVariable(log));
        s_underTest = new corvtest::WindowUnderOpenbox();
        ASSERT_TRUE(s_underTest->start());
    }

    static void TearDownTestSuite()
    {
        delete s_underTest;
        s_underTest = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_underTest && s_underTest->viewReady(m_control, m_view)); }

    // Clicks the tool button of an action, as the operator does; an action the tool bar of this
    // display mode does not show (planning and user-object modes) is toggled.
    void clickToolButton(const char* actionName, bool mayBeHidden = false)
    {
        QAction* action = nullptr;
        for (QAction* candidate : s_underTest->window()->findChildren<QAction*>())
            if (candidate->text() == QLatin1String(actionName))
                action = candidate;
        ASSERT_NE(action, nullptr) << actionName;
        QWidget* button = nullptr;
        for (QToolBar* bar : s_underTest->window()->findChildren<QToolBar*>())
            if (QWidget* w = bar->widgetForAction(action); w && w->isVisible())
                button = w;
        if (!button && mayBeHidden) {
            action->toggle();
            return;
        }
        ASSERT_NE(button, nullptr) << actionName << " has no visible tool button";
        const bool wasChecked = action->isChecked();
        ASSERT_TRUE(moveTo(button->mapToGlobal(button->rect().center())));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(corvtest::waitUntil([&] { return action->isChecked() != wasChecked; }, 5000)) << actionName;
    }

    QJsonObject camera()
    {
        return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("camera")).toObject();
    }

    // The screen once the sketch has drawn its next frame.
    QString screenshot(const char* name)
    {
        QElapsedTimer drawn;
        drawn.start();
        corvtest::waitUntil([&] { return drawn.elapsed() > 500; }, 2000);
        const QString path = corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(name);
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        return path;
    }

    double metresPerPixel() { return camera().value(QStringLiteral("viewportHeight")).toDouble() / m_view.height(); }

    // A plan job of one line through the view's centre, 200 pixels long from west to east,
    // opened with Open Job; the view draws it.
    void openLineAcrossTheView(const char* name)
    {
        const QJsonArray centre = camera().value(QStringLiteral("position")).toArray();
        const double x = centre.at(0).toDouble(), y = centre.at(1).toDouble(), half = 100 * metresPerPixel();
        const QString job = corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(name);
        QFile file(job);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("ASCIIPLAN 1\nLINE 1\nP %1 %2\nP %3 %2\nEND\n").arg(x - half, 0, 'f', 2).arg(y, 0, 'f', 2)
                       .arg(x + half, 0, 'f', 2).toUtf8());
        file.close();
        JobPrompter prompter;
        prompter.job = job;
        CPrompter* previous = CPrompter::install(&prompter);
        QAction* open = nullptr;
        for (QAction* candidate : s_underTest->window()->findChildren<QAction*>())
            if (candidate->text() == QLatin1String("Open Job"))
                open = candidate;
        ASSERT_NE(open, nullptr);
        open->trigger();
        CPrompter::install(previous);
        const QString log = corvtest::scratchDir() + QStringLiteral("/planning.jsonl");
        ASSERT_TRUE(corvtest::waitUntil([&] { return fileText(log).contains(("__openjob__,JOBNAME=" + job).toUtf8()); }, 10000));
        ASSERT_TRUE(corvtest::waitUntil([&] { return planObjectsDrawn(m_control) == 1 && drawnColour(m_control, QStringLiteral("1")).isValid(); }, 10000));
    }

    qint64 lastSeq(const char* dir)
    {
        return m_control.entries(QLatin1String(dir)).last().toObject().value(QStringLiteral("seq")).toVariant().toLongLong();
    }

    static corvtest::WindowUnderOpenbox* s_underTest;
    orlex_standin::StandinControl m_control;
    QRect m_view; // the viewer's window on the screen
};

corvtest::WindowUnderOpenbox* PointerRoadsTest::s_underTest = nullptr;

// Measure Distance, then a drag 150 pixels east across the view: the label the program puts there
// gives the distance those pixels cover at the camera's height, heading 90 degrees.
TEST_F(PointerRoadsTest, MeasuredDistanceShowsInTheLabel)
{
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    ASSERT_TRUE(m_control.waitFor(QStringLiteral("in"), orlex_standin::coreType("SetInteractionModeMessage"), 0, 5000));
    const qint64 from = m_control.entries(QStringLiteral("in")).last().toObject().value(QStringLiteral("seq")).toVariant().toLongLong();
    const double metresPerPixel = camera().value(QStringLiteral("viewportHeight")).toDouble() / m_view.height();

    const QPoint start = m_view.center() - QPoint(75, 0);
    ASSERT_TRUE(moveTo(start));
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(moveTo(start + QPoint(80, 0)));
    ASSERT_TRUE(moveTo(start + QPoint(150, 0)));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));

    // The result label: "<distance>m <heading>deg".
    QString text;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        for (const QJsonValue& entry : m_control.entries(QStringLiteral("in"), orlex_standin::coreType("CreateLabelMessage"), from)) {
            const QJsonObject data = fieldOf(entry.toObject().value(QStringLiteral("body")).toObject(), 1).toObject();
            text = fieldOf(data, 0).toString();
        }
        return text.endsWith(QLatin1String("deg"));
    }, 10000)) << qPrintable(screenshot("measure-failed.png")) << " "
               << qPrintable(QJsonDocument(m_control.entries(QStringLiteral("in"), orlex_standin::coreType("CreateLabelMessage"), from)).toJson());
    const QString shot = screenshot("measured.png");
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^([0-9.]+)m ([0-9.]+)deg$")).match(text);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(text);
    EXPECT_NEAR(match.captured(1).toDouble(), 150 * metresPerPixel, 0.02 * 150 * metresPerPixel) << qPrintable(shot);
    EXPECT_NEAR(match.captured(2).toDouble(), 90.0, 1.0);
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
}

// The result label of the measurement made since the sequence number: its distance and heading.
class MeasuredLabel
{
public:
    MeasuredLabel(orlex_standin::StandinControl& control, qint64 from) : m_control(control), m_from(from) {}
    bool wait()
    {
        return corvtest::waitUntil([&] {
            for (const QJsonValue& entry : m_control.entries(QStringLiteral("in"), orlex_standin::coreType("CreateLabelMessage"), m_from)) {
                const QJsonObject data = fieldOf(entry.toObject().value(QStringLiteral("body")).toObject(), 1).toObject();
                text = fieldOf(data, 0).toString();
            }
            const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^([0-9.]+)m ([0-9.]+)deg$")).match(text);
            metres = match.captured(1).toDouble();
            degrees = match.captured(2).toDouble();
            return match.hasMatch();
        }, 10000);
    }
    QString text;
    double metres = 0, degrees = 0;

private:
    orlex_standin::StandinControl& m_control;
    qint64 m_from;
};

// Depth and Position Under Cursor on, then Measure Distance by two clicks, the pointer moved down
// and right in ten steps between them, across the read-out's tip shown at the first point: the
// measurement follows the pointer to the second click.
TEST_F(PointerRoadsTest, MeasuringWithTheReadOutsOnGoesThroughTheirTip)
{
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Depth Under Cursor"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    const QPoint start = m_view.center() - QPoint(100, 60);
    ASSERT_TRUE(moveTo(start));
    ASSERT_TRUE(corvtest::waitUntil([&] { return QToolTip::isVisible(); }, 5000)) << "the read-out shows beside the pointer";
    const qint64 from = lastSeq("in");
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    for (int step = 1; step <= 10; ++step)
        ASSERT_TRUE(moveTo(start + QPoint(10, 6) * step));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    MeasuredLabel label(m_control, from);
    const bool measured = label.wait();
    const QString shot = screenshot("measured-through-tip.png");
    ASSERT_TRUE(measured) << qPrintable(label.text) << ", see " << qPrintable(shot);
    EXPECT_NEAR(label.metres, std::hypot(100, 60) * metresPerPixel(), 0.02 * std::hypot(100, 60) * metresPerPixel()) << qPrintable(shot);
    EXPECT_NEAR(label.degrees, 90 + std::atan2(60, 100) * 180 / 3.14159265358979323846, 1.0);
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Depth Under Cursor"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
}

// A measurement left open (the first click placed) when measuring goes off and on again is gone:
// the next drag measures from its own start. Every measured line goes when measuring goes off.
TEST_F(PointerRoadsTest, MeasuringOffDropsTheOpenMeasurementAndEveryLine)
{
    const auto measuringLines = [&] {
        int lines = 0;
        for (const QJsonValue& object : m_control.state().value(QStringLiteral("objects")).toArray())
            lines += object.toObject().value(QStringLiteral("id")).toString().toULongLong() >= (1ull << 48) ? 1 : 0;
        return lines;
    };
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    ASSERT_TRUE(moveTo(m_view.center() + QPoint(-150, 100)));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(corvtest::waitUntil([&] { return measuringLines() == 1; }, 5000)) << "the measurement is open";
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return measuringLines() == 0; }, 5000));

    for (const int dy : {-60, 0, 60}) {
        const QPoint from = m_view.center() + QPoint(-40, dy);
        const qint64 seq = lastSeq("in");
        ASSERT_TRUE(moveTo(from));
        ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(moveTo(from + QPoint(40, 0)));
        ASSERT_TRUE(moveTo(from + QPoint(80, 0)));
        ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        MeasuredLabel label(m_control, seq);
        ASSERT_TRUE(label.wait()) << qPrintable(label.text);
        EXPECT_NEAR(label.metres, 80 * metresPerPixel(), 0.03 * 80 * metresPerPixel()) << "measured from its own start";
        EXPECT_NEAR(label.degrees, 90.0, 1.0);
    }
    EXPECT_EQ(measuringLines(), 3);
    screenshot("three-measurements.png");
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
    EXPECT_TRUE(corvtest::waitUntil([&] { return measuringLines() == 0; }, 5000)) << measuringLines();
}

// Position Under Cursor, then the pointer in the view: the tooltip follows it with the position
// the viewer reported there.
TEST_F(PointerRoadsTest, ReadOutFollowsThePointer)
{
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
    for (const QPoint& offset : {QPoint(-100, -60), QPoint(120, 80)}) {
        const qint64 from = m_control.entries(QStringLiteral("out")).last().toObject().value(QStringLiteral("seq")).toVariant().toLongLong() + 1;
        ASSERT_TRUE(moveTo(m_view.center() + offset));
        const auto moved = m_control.waitFor(QStringLiteral("out"), orlex_standin::coreType("MouseMovedMessage"), from, 5000);
        ASSERT_TRUE(moved);
        const QJsonObject at = fieldOf(moved->value(QStringLiteral("body")).toObject(), 1).toArray().first().toObject();
        const qint64 east = static_cast<qint64>(fieldOf(at, 0).toDouble()), north = static_cast<qint64>(fieldOf(at, 1).toDouble());
        QString shown;
        const bool readOut = corvtest::waitUntil([&] {
            shown = QToolTip::isVisible() ? QToolTip::text() : QString();
            return shown.startsWith(QLatin1String("East/North: ")) || shown.startsWith(QLatin1String("Lat/Lon: "));
        }, 5000);
        const QString shot = screenshot("readout.png");
        ASSERT_TRUE(readOut) << qPrintable(shown) << ", see " << qPrintable(shot);
        if (shown.startsWith(QLatin1String("East/North: "))) {
            EXPECT_EQ(shown, QStringLiteral("East/North: %1, %2").arg(east).arg(north));
        }
    }
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
}

// Depth and Position Under Cursor on, then a mode that follows the pointer itself and ends: the
// read-out follows the pointer again, as the two checked buttons say.
TEST_F(PointerRoadsTest, ReadOutsFollowTheirButtonsAfterEachMode)
{
    QAction* zoomToRegion = nullptr;
    for (QAction* candidate : s_underTest->window()->findChildren<QAction*>())
        if (candidate->text() == QLatin1String("Zoom to Region"))
            zoomToRegion = candidate;
    ASSERT_NE(zoomToRegion, nullptr);
    auto drag = [&](const QPoint& from, const QPoint& to) {
        return moveTo(from) && xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) && moveTo((from + to) / 2)
               && moveTo(to) && xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    auto click = [&](const QPoint& at) {
        // No double-click with the click before.
        return xdotool({QStringLiteral("sleep"), QStringLiteral("0.5")}) && moveTo(at)
               && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    // Two measurements, each waited for, then measuring off.
    auto measureTwice = [&] {
        EXPECT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
        for (const int dy : {-40, 40}) {
            const qint64 from = lastSeq("out") + 1;
            if (!drag(m_view.center() + QPoint(-80, dy), m_view.center() + QPoint(60, dy))
                || !m_control.waitFor(QStringLiteral("out"), orlex_standin::coreType("MeasurementMessage"), from, 5000))
                return false;
        }
        EXPECT_NO_FATAL_FAILURE(clickToolButton("Measure Distance"));
        return true;
    };
    // A region framed by two clicks; the second ends the mode.
    auto zoomByClicks = [&] {
        QWidget* button = nullptr;
        for (QToolBar* bar : s_underTest->window()->findChildren<QToolBar*>())
            if (QWidget* w = bar->widgetForAction(zoomToRegion); w && w->isVisible())
                button = w;
        const auto cursor = [&] {
            return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("cursor")).toString();
        };
        return button && moveTo(button->mapToGlobal(button->rect().center())) && xdotool({QStringLiteral("click"), QStringLiteral("1")})
               && corvtest::waitUntil([&] { return cursor() == QLatin1String("Cross"); }, 5000)
               && click(m_view.center() - QPoint(90, 60)) && click(m_view.center() + QPoint(90, 60))
               && corvtest::waitUntil([&] { return cursor() == QLatin1String("Default"); }, 5000);
    };
    const struct {
        const char* szMode;
        std::function<bool()> use;
    } aCases[] = {{"measuring", measureTwice}, {"zoom to region", zoomByClicks}};

    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Depth Under Cursor"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szMode);
        ASSERT_TRUE(oCase.use());
        const auto reports = [&] {
            return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("configuration"))
                .toObject().value(QStringLiteral("NotifyMouseMove")).toString();
        };
        EXPECT_TRUE(corvtest::waitUntil([&] { return reports() == QLatin1String("true"); }, 5000)) << qPrintable(reports());
        for (const QPoint& offset : {QPoint(-110, 70), QPoint(100, -50)}) {
            const qint64 from = lastSeq("out") + 1;
            ASSERT_TRUE(moveTo(m_view.center() + offset));
            EXPECT_TRUE(m_control.waitFor(QStringLiteral("out"), orlex_standin::coreType("MouseMovedMessage"), from, 5000));
            QString shown;
            const bool readOut = corvtest::waitUntil([&] {
                shown = QToolTip::isVisible() ? QToolTip::text() : QString();
                return shown.startsWith(QLatin1String("East/North: ")) || shown.startsWith(QLatin1String("Lat/Lon: "));
            }, 5000);
            EXPECT_TRUE(readOut) << qPrintable(shown) << ", see " << qPrintable(screenshot("readout-after-mode.png"));
        }
    }
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Depth Under Cursor"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Position Under Cursor"));
}

// A plan job opened, planning mode on, a right-click on a plan line: the planning menu offers the
// line's entries, and "Reverse line" chosen with the pointer reaches the planning library.
TEST_F(PointerRoadsTest, PlanLineMenuEntryChangesThePlan)
{
    ASSERT_NO_FATAL_FAILURE(openLineAcrossTheView("pointer.asciiplan"));
    const QString log = corvtest::scratchDir() + QStringLiteral("/planning.jsonl");

    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));
    const QString shot = corvtest::scratchDir() + QStringLiteral("/plan-menu.png");
    MenuChooser chooser(QStringLiteral("Reverse line"), shot);
    ASSERT_TRUE(moveTo(m_view.center() + QPoint(30, 0)));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(corvtest::waitUntil([&] { return chooser.chosen() || !chooser.entries().isEmpty(); }, 10000)) << "no menu";
    EXPECT_TRUE(chooser.entries().contains(QStringLiteral("Make parallels"))) << qPrintable(chooser.entries().join(QLatin1Char(',')));
    ASSERT_TRUE(chooser.chosen()) << qPrintable(shot);
    EXPECT_TRUE(corvtest::waitUntil([&] { return fileText(log).contains("__reverseLine__"); }, 10000)) << qPrintable(fileText(log));
    screenshot("plan-reversed.png");
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));
}

// User-object mode, "Line" from the view's menu, then three points clicked, the last twice: the
// object library gets a line of three points and the view shows it.
TEST_F(PointerRoadsTest, DrawnUserLineReachesTheObjectLibrary)
{
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle User Objects mode", true));
    const QString shot = corvtest::scratchDir() + QStringLiteral("/user-menu.png");
    const qint64 from = lastSeq("in");
    MenuChooser chooser(QStringLiteral("Line"), shot);
    ASSERT_TRUE(moveTo(m_view.center() + QPoint(-150, 120)));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(corvtest::waitUntil([&] { return chooser.chosen() || !chooser.entries().isEmpty(); }, 10000)) << "no menu";
    ASSERT_TRUE(chooser.chosen()) << qPrintable(chooser.entries().join(QLatin1Char(',')));
    // Drawing mode.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        for (const QJsonValue& entry : m_control.entries(QStringLiteral("in"), orlex_standin::coreType("SetInteractionModeMessage"), from))
            if (fieldOf(entry.toObject().value(QStringLiteral("body")).toObject(), 0).toInt() == 3)
                return true;
        return false;
    }, 10000));

    for (const QPoint& at : {QPoint(-150, 120), QPoint(-60, 160)}) {
        ASSERT_TRUE(moveTo(m_view.center() + at));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(xdotool({QStringLiteral("sleep"), QStringLiteral("0.4")})); // no double-click of the two
    }
    ASSERT_TRUE(moveTo(m_view.center() + QPoint(20, 110)));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("80"), QStringLiteral("1")}));
    const QString log = corvtest::scratchDir() + QStringLiteral("/objects.jsonl");
    QJsonObject added;
    ASSERT_TRUE(corvtest::waitUntil([&] {
        for (const QByteArray& line : fileText(log).split('\n'))
            if (line.contains("newDremmLine"))
                added = QJsonDocument::fromJson(line).object();
        return !added.isEmpty();
    }, 10000)) << qPrintable(fileText(log));
    screenshot("user-line.png");
    // Longitude and latitude of each of the three points.
    EXPECT_EQ(added.value(QStringLiteral("points")).toArray().size(), 6) << qPrintable(QJsonDocument(added).toJson());
    EXPECT_TRUE(added.value(QStringLiteral("store")).toBool());
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle User Objects mode", true));
}

// Preferences' Highlight Colour, planning mode, a click on a plan line: the line is drawn in that
// colour on the screen (a selected line stayed red like every plan line, only its end markers
// changed); a second click gives it its own colour back.
TEST_F(PointerRoadsTest, SelectedPlanLineIsDrawnInTheHighlightColour)
{
    const QColor highlight(0, 200, 80);
    CSettingsManager::instance()->setValue(1, CSettingsSurvey::HightlightColor, highlight, true);
    ASSERT_NO_FATAL_FAILURE(openLineAcrossTheView("highlight.asciiplan"));
    const QColor planned = drawnColour(m_control, QStringLiteral("1"));
    ASSERT_NE(planned.name(), highlight.name());
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));

    // The line's pixels on the screen, a few to each side of its row.
    const auto onScreen = [this](const QColor& colour) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        for (int dy = -3; dy <= 3; ++dy) {
            const QColor pixel = shot.pixelColor(m_view.center() + QPoint(60, dy));
            if (std::abs(pixel.red() - colour.red()) <= 8 && std::abs(pixel.green() - colour.green()) <= 8
                && std::abs(pixel.blue() - colour.blue()) <= 8)
                return true;
        }
        return false;
    };
    for (const QColor& expected : {highlight, planned}) {
        SCOPED_TRACE(qPrintable(expected.name()));
        ASSERT_TRUE(moveTo(m_view.center() + QPoint(30, 0)));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        EXPECT_TRUE(corvtest::waitUntil([&] { return drawnColour(m_control, QStringLiteral("1")).name() == expected.name(); }, 10000))
            << qPrintable(drawnColour(m_control, QStringLiteral("1")).name());
        EXPECT_TRUE(corvtest::waitUntil([&] { return onScreen(expected); }, 10000))
            << qPrintable(screenshot(expected == highlight ? "plan-line-selected.png" : "plan-line-unselected.png"));
        screenshot(expected == highlight ? "plan-line-selected.png" : "plan-line-unselected.png");
        ASSERT_TRUE(xdotool({QStringLiteral("sleep"), QStringLiteral("0.4")})); // no double-click of the two
    }
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));
    CSettingsManager::instance()->setValue(1, CSettingsSurvey::HightlightColor, QColor(255, 255, 0), true);
}

// "Make parallels" from the line's menu, its fields typed as a surveyor types them: 2, Tab, 50, Tab,
// 2, Tab, 50 and Return asks for two lines 50 m apart to each side (Tab ran down the columns and
// asked for 50 lines). Then the count to port alone, its distance left empty: the dialog stays
// open with the 3 typed, says why and marks the distance, which takes the typing that follows
// (the dialog closed and emptied itself, and the planning library said why in a box).
TEST_F(PointerRoadsTest, MakeParallelsTakesTheRowsAsTypedAndRefusesAnEmptyDistance)
{
    ASSERT_NO_FATAL_FAILURE(openLineAcrossTheView("parallels.asciiplan"));
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));
    const QString log = corvtest::scratchDir() + QStringLiteral("/planning.jsonl");
    const auto key = [](const char* name) { return QStringList{QStringLiteral("key"), QLatin1String(name)}; };
    const auto type = [](const char* text) { return QStringList{QStringLiteral("type"), QLatin1String(text)}; };
    const auto boxes = [] {
        QList<QMessageBox*> open;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                open << box;
        return open;
    };
    const auto openDialog = [] {
        auto* modal = qobject_cast<CParallelsDlg*>(QApplication::activeModalWidget());
        return modal && modal->windowTitle() == QLatin1String("Make Parallels") ? modal : nullptr;
    };

    struct Road {
        const char* shot;
        QList<QStringList> keys;
        const char* refused;           // what the dialog says, still open, after the keys; empty: it closed
        QList<QStringList> correction; // typed into the dialog after its refusal
        int drawnAfter;
        const char* request; // what reaches the library
    };
    const Road roads[] = {
        {"parallels-typed.png",
         {type("2"), key("Tab"), type("50"), key("Tab"), type("2"), key("Tab"), type("50"), key("Return")},
         "",
         {},
         5,
         "__makeParallels__,__parallels_meters_starboard__=50&__parallels_meters_port__=50&__no_parallels_starboard__=2&"
         "__no_parallels_port__=2&__reverse__=0"},
        {"parallels-refused.png",
         {type("3"), key("Return")},
         "Give the distance to port.",
         {type("25"), key("Return")},
         8,
         "__makeParallels__,__parallels_meters_starboard__=&__parallels_meters_port__=25&__no_parallels_starboard__=&"
         "__no_parallels_port__=3&__reverse__=0"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.shot);
        const QString shot = corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(road.shot);
        MenuChooser chooser(QStringLiteral("Make parallels"), shot);
        DialogTyper typer(QStringLiteral("Make Parallels"), road.keys);
        // The menu and the dialog run in the loop of the wait for the menu: a refusal is looked at,
        // and the correction typed, from inside the dialog's loop.
        bool corrected = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            CParallelsDlg* dialog = openDialog();
            if (!*road.refused || corrected || !dialog || dialog->refusal().isEmpty())
                return;
            corrected = true;
            watch.stop();
            EXPECT_EQ(dialog->refusal(), QLatin1String(road.refused));
            EXPECT_EQ(dialog->linesPort->text(), QStringLiteral("3"));
            EXPECT_TRUE(dialog->distPort->property("fault").toBool());
            EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(dialog->distPort));
            screenshot(road.shot);
            EXPECT_FALSE(fileText(log).contains("__no_parallels_port__=3")) << "refused values reached the library";
            for (const QStringList& step : road.correction)
                EXPECT_TRUE(xdotool(step.first() == QLatin1String("type") ? QStringList{step.first(), QStringLiteral("--delay"),
                                                                                          QStringLiteral("60"), step.at(1)}
                                                                            : step));
        });
        watch.start(100);
        // A dialog left open holds this loop: it fails the road instead of the run.
        QTimer::singleShot(30000, &watch, [&] {
            if (CParallelsDlg* dialog = openDialog()) {
                ADD_FAILURE() << "the dialog stayed open: " << qPrintable(screenshot(road.shot));
                dialog->reject();
            }
        });
        ASSERT_TRUE(moveTo(m_view.center() + QPoint(30, 0)));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
        ASSERT_TRUE(corvtest::waitUntil([&] { return chooser.chosen() || !chooser.entries().isEmpty(); }, 10000)) << "no menu";
        ASSERT_TRUE(chooser.chosen()) << qPrintable(chooser.entries().join(QLatin1Char(',')));
        ASSERT_TRUE(corvtest::waitUntil([&] { return typer.typed() && !openDialog(); }, 20000)) << qPrintable(screenshot(road.shot));
        EXPECT_EQ(corrected, *road.refused != '\0');
        EXPECT_TRUE(corvtest::waitUntil([&] { return fileText(log).contains(road.request); }, 10000)) << qPrintable(fileText(log));
        EXPECT_TRUE(corvtest::waitUntil([&] { return planObjectsDrawn(m_control) == road.drawnAfter; }, 10000))
            << planObjectsDrawn(m_control);
        EXPECT_TRUE(boxes().isEmpty()) << qPrintable(boxes().first()->text());
        if (!*road.refused)
            screenshot(road.shot);
    }
    ASSERT_NO_FATAL_FAILURE(clickToolButton("Toggle Planning mode", true));
}

} // namespace
