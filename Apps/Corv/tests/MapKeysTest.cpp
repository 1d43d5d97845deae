// The running program under a window manager, driven through XTest (xdotool): the map view's
// keys after the pointer was used in the view, Zoom to Region pressed again, the help page on a
// machine without a program for it, the manual rotation's dialog and Colour Setup from the menu.
#include "OrlexViewer/ControllerLinks.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"
#include "Common/CorvPaths.h"
#include "MapView/QaSurveyManager.h"
#include "Projection/ProjEngine.h"
#include "Projection/Projection.h"
#include "QtAppFramework/SettingsGroup.h"
#include "QtAppFramework/SettingsManager.h"
#include "SettingsApplication.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QWebEngineView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <string>

// Last: Xlib's macros would clash with the headers above.
#include "WindowUnderOpenbox.h"

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::clickAt;
using corvtest::moveTo;
using corvtest::xdotool;

int lineCount(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

// Keeps the warnings it is shown; every other box goes to the default prompter.
class WarningRecorder : public CPrompter
{
public:
    QMessageBox::StandardButton warning(QWidget*, const QString& strTitle, const QString& strText,
                                        QMessageBox::StandardButtons) override
    {
        warnings << strTitle + QStringLiteral("|") + strText;
        return QMessageBox::Ok;
    }
    void information(QWidget*, const QString& strTitle, const QString& strText) override
    {
        informations << strTitle + QStringLiteral("|") + strText;
    }
    QStringList warnings;
    QStringList informations;
};

// A prompter in use for a scope.
class PrompterInstalled
{
public:
    explicit PrompterInstalled(CPrompter* prompter) : m_previous(CPrompter::install(prompter)) {}
    ~PrompterInstalled() { CPrompter::install(m_previous); }

private:
    CPrompter* m_previous;
};

// The next modal dialog (or, given a title, the box of that title, modal or not) once the window
// manager has framed and drawn it: its title, its frame's width and its title bar's height, and a
// screenshot; then it is closed.
class FramedDialog
{
public:
    explicit FramedDialog(const char* szShot, const QString& strTitle = QString())
        : m_shot(corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(szShot)), m_wanted(strTitle)
    {
        QObject::connect(&m_look, &QTimer::timeout, [this] { look(); });
        m_look.start(100);
    }
    QString title() const { return m_title; }

    // The title in the bar's bold type beside the icon and three buttons, a bar high and wide
    // each, with their spacing.
    void expectWholeTitle() const
    {
        QFont font = QApplication::font();
        font.setBold(true);
        EXPECT_GT(m_nTitleBar, 0) << "never framed by the window manager";
        EXPECT_GE(m_nWidth, QFontMetrics(font).horizontalAdvance(m_title) + 6 * m_nTitleBar)
            << qPrintable(m_title) << ": title bar " << m_nTitleBar << ", see " << qPrintable(m_shot);
    }

private:
    void look()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!m_wanted.isEmpty()) {
            dialog = nullptr;
            for (QWidget* pTop : QApplication::topLevelWidgets())
                if (pTop->isVisible() && pTop->windowTitle() == m_wanted && qobject_cast<QDialog*>(pTop))
                    dialog = qobject_cast<QDialog*>(pTop);
        }
        if (!dialog || !dialog->isVisible())
            return;
        // The window manager's frame, asked of X: Qt learns its margins late at times.
        int nFrameTop = 0, nFrameWidth = 0;
        frameOf(dialog->winId(), nFrameTop, nFrameWidth);
        // Given up after 10 s: the test then fails on what it saw instead of waiting for ever.
        if ((nFrameTop <= 0 || ++m_nSeen < 4) && ++m_nTicks < 100)
            return;
        m_look.stop();
        m_title = dialog->windowTitle();
        m_nWidth = nFrameWidth;
        m_nTitleBar = nFrameTop;
        QGuiApplication::primaryScreen()->grabWindow(0).save(m_shot);
        dialog->reject();
    }

    // The outermost window round 'window' below the root: its width, and how far down in it the
    // window starts.
    static void frameOf(WId window, int& nTop, int& nWidth)
    {
        Display* display = QX11Info::display();
        Window current = static_cast<Window>(window), frame = 0;
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int nChildren = 0;
            if (!XQueryTree(display, current, &root, &parent, &children, &nChildren))
                return;
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                break;
            frame = current = parent;
        }
        XWindowAttributes attributes;
        if (!frame || !XGetWindowAttributes(display, frame, &attributes))
            return;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, static_cast<Window>(window), frame, 0, 0, &x, &y, &child);
        nTop = y;
        nWidth = attributes.width + 2 * attributes.border_width;
    }

    QString m_shot;
    QString m_wanted;
    QTimer m_look;
    int m_nSeen = 0;
    int m_nTicks = 0;
    QString m_title;
    int m_nWidth = 0;
    int m_nTitleBar = 0;
};

class MapKeysTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        // Saved positions are written in geographic coordinates.
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs"));
        s_underTest = new corvtest::WindowUnderOpenbox();
        ASSERT_TRUE(s_underTest->start());
    }

    static void TearDownTestSuite()
    {
        delete s_underTest;
        s_underTest = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_underTest && s_underTest->viewReady(m_control, m_view)); }

    QAction* action(const char* szText)
    {
        for (QAction* candidate : s_underTest->window()->findChildren<QAction*>())
            if (candidate->text() == QLatin1String(szText))
                return candidate;
        return nullptr;
    }

    // Where the tool button of an action lies on the screen.
    QPoint toolButton(const char* szText)
    {
        QAction* found = action(szText);
        for (QToolBar* bar : s_underTest->window()->findChildren<QToolBar*>())
            if (QWidget* button = found ? bar->widgetForAction(found) : nullptr; button && button->isVisible())
                return button->mapToGlobal(button->rect().center());
        return QPoint();
    }

    // A help page of the test's own, where the Help setting points: Help opens it without asking
    // for the file.
    static QString helpPage()
    {
        const QString page = corvtest::scratchDir() + QStringLiteral("/help/default.htm");
        QDir().mkpath(QFileInfo(page).path());
        QFile file(page);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body>Help</body></html>\n");
        file.close();
        CSettingsManager::instance()->setValue(Application, CSettingsApplication::HelpPath, page, false);
        return page;
    }

    QJsonObject camera()
    {
        return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("camera")).toObject();
    }

    QPointF cameraCentre()
    {
        const QJsonArray position = camera().value(QStringLiteral("position")).toArray();
        return QPointF(position.at(0).toDouble(), position.at(1).toDouble());
    }

    double metresPerPixel() { return camera().value(QStringLiteral("viewportHeight")).toDouble() / m_view.height(); }

    // A click on the main window's status line: the keyboard is the window's, and the pointer
    // rests outside the view.
    void clickMainWindow()
    {
        QStatusBar* bar = s_underTest->window()->statusBar();
        ASSERT_TRUE(clickAt(bar->mapToGlobal(bar->rect().center())));
    }

    QString screenshot(const char* szName)
    {
        const QString path = corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(szName);
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
        return path;
    }

    // A survey folder of the test's opened as the runtime opens one; its path.
    static QString openSurvey(const QString& name)
    {
        const QString folder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/") + name);
        QDir().mkpath(folder + QStringLiteral("/Terrain"));
        QFile::copy(platform::toNativePath(QString::fromStdString(projection_detail::dataFolderProjectionFile())),
                    folder + QStringLiteral("/qel_projv6.txt"));
        QSignalSpy completed(CQaSurveyManager::instance(), &CQaSurveyManager::signalSurveyOpenCompleted);
        EXPECT_TRUE(CQaSurveyManager::instance()->surveyLoadGrid(folder, false));
        EXPECT_TRUE(corvtest::waitUntil([&] { return !completed.isEmpty(); }, 10000)) << qPrintable(name);
        return folder;
    }

    // The menu bar's View, its Colour Setup and that one's Depth..., each clicked where Qt shows it.
    static bool chooseColourSetupDepth()
    {
        const auto entry = [](QMenu* menu, const char* szText) -> QAction* {
            for (QAction* candidate : menu->actions())
                if (candidate->text().remove(QLatin1Char('&')) == QLatin1String(szText))
                    return candidate;
            return nullptr;
        };
        const auto clickEntry = [](QMenu* menu, QAction* item) {
            return corvtest::waitUntil([&] { return menu->isVisible(); }, 5000)
                   && clickAt(menu->mapToGlobal(menu->actionGeometry(item).center()));
        };
        QMenuBar* bar = s_underTest->window()->menuBar();
        QAction* view = nullptr;
        for (QAction* candidate : bar->actions())
            if (candidate->text().remove(QLatin1Char('&')) == QLatin1String("View"))
                view = candidate;
        if (!view || !view->menu() || !clickAt(bar->mapToGlobal(bar->actionGeometry(view).center())))
            return false;
        QAction* setup = entry(view->menu(), "Colour Setup");
        if (!setup || !setup->menu() || !clickEntry(view->menu(), setup))
            return false;
        QAction* depth = entry(setup->menu(), "Depth...");
        return depth && clickEntry(setup->menu(), depth);
    }

    static corvtest::WindowUnderOpenbox* s_underTest;
    orlex_standin::StandinControl m_control;
    QRect m_view; // the viewer's window on the screen
};

corvtest::WindowUnderOpenbox* MapKeysTest::s_underTest = nullptr;

// After a drag or a click in the view the pointer rests over the viewer's window, a window of
// another program inside the main window, and the X server hands it the keys: F3 (Move to Vessel)
// and F7 (Save position) still work there, once per press, as they do over the main window. Two
// other vessels report after the followed one: F7 saves the followed one's position (it saved
// whichever vessel reported last).
TEST_F(MapKeysTest, ViewShortcutsAnswerAfterThePointerWasUsedInTheView)
{
    COrlexViewer* viewer = COrlexViewer::instance(QStringLiteral("dremm"));
    ASSERT_TRUE(viewer && viewer->getShipModel());
    QAction* follow = s_underTest->window()->findChild<QAction*>(QStringLiteral("actionFollowShip"));
    ASSERT_TRUE(follow);
    ASSERT_FALSE(follow->isChecked());
    // The vessel beside the middle of the view.
    const QPointF vessel = cameraCentre() + QPointF(150, 100) * metresPerPixel();
    const CControllerLinks& links = CControllerLinks::current();
    const QString name = links.vesselId ? links.vesselId() : QStringLiteral("default");
    viewer->getShipModel()->updateVessel(static_cast<int>(std::lround(vessel.x() * 100)),
                                         static_cast<int>(std::lround(vessel.y() * 100)), 0, name);
    const QString saved = platform::toNativePath(programDataPath() + QStringLiteral("savedpos.txt"));

    // Each way of leaving the vessel; the first two end with the pointer over the view.
    auto drag = [&] {
        const QPoint start = m_view.center() + QPoint(-100, 50);
        return moveTo(start) && xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) && moveTo(start + QPoint(60, -20))
               && moveTo(start + QPoint(120, -40)) && xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    auto away = [&] {
        // At 1:5000 first, so that the 200 pixels are that scale's (a zoom before, a case's or
        // the vessel's, may have left the view at another).
        QPointF before = cameraCentre();
        viewer->moveToArea(before.x() + 1, before.y(), -5000);
        if (!corvtest::waitUntil([&] { return cameraCentre() != before; }, 5000))
            return false;
        before = cameraCentre();
        viewer->moveToArea(vessel.x() - 200 * metresPerPixel(), vessel.y(), -5000);
        return corvtest::waitUntil([&] { return cameraCentre() != before; }, 5000);
    };
    auto click = [&] { return away() && clickAt(m_view.center() + QPoint(-60, -60)); };
    const struct {
        const char* szUse;
        std::function<bool()> use;
    } aCases[] = {{"drag", drag}, {"click", click}, {"main window", away}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szUse);
        ASSERT_NO_FATAL_FAILURE(clickMainWindow());
        ASSERT_TRUE(oCase.use());
        ASSERT_GT(std::hypot(cameraCentre().x() - vessel.x(), cameraCentre().y() - vessel.y()), 10 * metresPerPixel());

        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("F3")}));
        EXPECT_TRUE(corvtest::waitUntil([&] {
            return std::hypot(cameraCentre().x() - vessel.x(), cameraCentre().y() - vessel.y()) < 1.0;
        }, 5000)) << qPrintable(screenshot("f3-ignored.png"));

        const int nLines = lineCount(saved);
        for (const auto& other : {std::make_pair(300.0, "SIM3:1_3"), std::make_pair(-400.0, "SIM4:1_4")})
            viewer->getShipModel()->updateVessel(static_cast<int>(std::lround((vessel.x() + other.first) * 100)),
                                                 static_cast<int>(std::lround((vessel.y() + other.first) * 100)), 0,
                                                 QLatin1String(other.second));
        s_underTest->window()->statusBar()->clearMessage();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("F7")}));
        EXPECT_TRUE(corvtest::waitUntil([&] { return lineCount(saved) > nLines; }, 5000));
        double latitude = 0;
        double longitude = 0;
        ASSERT_EQ(CProjection::instance()->toGeographic(std::lround(vessel.y() * 100), std::lround(vessel.x() * 100), latitude, longitude), 0);
        QFile savedFile(saved);
        ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
        const QStringList lstLatLon =
            QString::fromLatin1(savedFile.readAll().trimmed().split('\n').last()).section(QStringLiteral("Lat/Lon: "), 1).split(QLatin1Char('/'));
        ASSERT_EQ(lstLatLon.size(), 2);
        EXPECT_NEAR(lstLatLon.at(0).toDouble(), latitude, 1e-6);
        EXPECT_NEAR(lstLatLon.at(1).toDouble(), longitude, 1e-6);
        // The operator sees that it was saved.
        EXPECT_TRUE(corvtest::waitUntil([&] {
            return s_underTest->window()->statusBar()->currentMessage() == QLatin1String("Current position saved to file");
        }, 5000)) << qPrintable(s_underTest->window()->statusBar()->currentMessage());
        // Not a second time.
        EXPECT_FALSE(corvtest::waitUntil([&] { return lineCount(saved) > nLines + 1; }, 500));
    }
}

// Zoom to Region works at each press: the two corners clicked after it frame the view, also
// after a drag, which moves the map and leaves no corner behind.
TEST_F(MapKeysTest, ZoomToRegionWorksAtEveryPressAndAfterADrag)
{
    const struct {
        QPoint corner;
        bool bDragFirst;
    } aCases[] = {{QPoint(160, 100), false}, {QPoint(90, 140), false}, {QPoint(120, 80), true}};
    for (const auto& oCase : aCases) {
        const QPoint& corner = oCase.corner;
        SCOPED_TRACE(oCase.bDragFirst ? "after a drag" : "clicks only");
        const QPoint button = toolButton("Zoom to Region");
        ASSERT_FALSE(button.isNull());
        ASSERT_TRUE(clickAt(button));
        // The view waits for the region's corners.
        const auto cursor = [&] {
            return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("cursor")).toString();
        };
        ASSERT_TRUE(corvtest::waitUntil([&] { return cursor() == QLatin1String("Cross"); }, 5000))
            << "corner " << corner.x() << ": cursor " << qPrintable(cursor());
        if (oCase.bDragFirst) {
            const QPointF before = cameraCentre();
            const QPoint start = m_view.center() + QPoint(-70, 40);
            ASSERT_TRUE(moveTo(start) && xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
            // As slow as a hand: the server reports the moves the press asked for.
            const auto reports = [&] {
                return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject()
                    .value(QStringLiteral("configuration")).toObject().value(QStringLiteral("NotifyMouseMove")).toString();
            };
            EXPECT_TRUE(corvtest::waitUntil([&] { return reports() == QLatin1String("true"); }, 5000));
            for (const QPoint& step : {QPoint(30, -10), QPoint(60, -20), QPoint(90, -30)})
                ASSERT_TRUE(moveTo(start + step) && xdotool({QStringLiteral("sleep"), QStringLiteral("0.15")}));
            ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
            ASSERT_TRUE(corvtest::waitUntil([&] { return cameraCentre() != before; }, 5000)) << "the drag moves the map";
            ASSERT_TRUE(xdotool({QStringLiteral("sleep"), QStringLiteral("0.5")}));
            EXPECT_EQ(cursor(), QStringLiteral("Cross")) << "still waiting for the corners";
        }
        const double mpp = metresPerPixel();
        // Corners round the middle: the new view keeps its centre.
        const QPointF expected = cameraCentre();
        const QPoint first = m_view.center() - corner / 2, second = m_view.center() + corner / 2;
        ASSERT_TRUE(clickAt(first));
        ASSERT_TRUE(xdotool({QStringLiteral("sleep"), QStringLiteral("0.5")})); // no double-click of the two
        ASSERT_TRUE(clickAt(second));
        const double height = std::max(corner.x(), corner.y()) * mpp;
        EXPECT_TRUE(corvtest::waitUntil([&] {
            return std::abs(camera().value(QStringLiteral("viewportHeight")).toDouble() - height) < 0.05 * height
                   && std::hypot(cameraCentre().x() - expected.x(), cameraCentre().y() - expected.y()) < 5 * mpp;
        }, 5000)) << "corner " << corner.x() << ": viewport " << camera().value(QStringLiteral("viewportHeight")).toDouble()
                  << " for " << height << ", see " << qPrintable(screenshot("zoom-region.png"));
        EXPECT_FALSE(action("Zoom to Region")->isChecked());
    }
}

// Help on a machine without xdg-open or a web browser, and with an opener that fails: the
// operator is told, and the pointer is not left busy; with an opener, the help page goes to it.
TEST_F(MapKeysTest, HelpPageThatCannotBeOpenedIsToldToTheOperator)
{
    const QString page = helpPage();

    // A folder of programs without xdg-open and browsers, one with an xdg-open that notes what it
    // was given, and one whose xdg-open fails after a moment.
    const QString bare = corvtest::scratchDir() + QStringLiteral("/bin-bare");
    const QString withOpener = corvtest::scratchDir() + QStringLiteral("/bin-opener");
    const QString failing = corvtest::scratchDir() + QStringLiteral("/bin-failing");
    const QString opened = corvtest::scratchDir() + QStringLiteral("/opened.txt");
    const auto writeOpener = [](const QString& folder, const QString& script) {
        QDir().mkpath(folder);
        QFile opener(folder + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(script.toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    QDir().mkpath(bare);
    writeOpener(withOpener, QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(opened));
    writeOpener(failing, QStringLiteral("#!/bin/sh\nsleep 0.3\nexit 4\n"));

    QAction* help = action("Help");
    ASSERT_TRUE(help);
    WarningRecorder recorder;
    const PrompterInstalled installed(&recorder);
    const QByteArray path = qgetenv("PATH");
    const auto busy = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor; };
    // Without a program first: the desktop's launcher, once found, is kept by Qt.
    const struct {
        QString folder;
        const char* szTold; // what the box says, or nothing
        bool bBusy;         // the pointer is busy until the opener is done
    } aCases[] = {{bare, "No program to show web pages was found", false},
                  {withOpener, nullptr, true},
                  {failing, "gave up (xdg-open: exit code 4)", true}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.folder.toStdString());
        recorder.warnings.clear();
        ASSERT_FALSE(QApplication::overrideCursor());
        qputenv("PATH", oCase.folder.toUtf8());
        help->trigger();
        qputenv("PATH", path);
        EXPECT_EQ(busy(), oCase.bBusy);
        if (oCase.szTold) {
            ASSERT_TRUE(corvtest::waitUntil([&] { return !recorder.warnings.isEmpty(); }, 10000));
            ASSERT_EQ(recorder.warnings.size(), 1);
            EXPECT_TRUE(recorder.warnings.first().startsWith(QStringLiteral("Help|")));
            EXPECT_TRUE(recorder.warnings.first().contains(QDir::toNativeSeparators(page))) << qPrintable(recorder.warnings.first());
            EXPECT_TRUE(recorder.warnings.first().contains(QLatin1String(oCase.szTold))) << qPrintable(recorder.warnings.first());
        } else {
            QFile seen(opened);
            EXPECT_TRUE(corvtest::waitUntil([&] { return seen.exists() && seen.size() > 0; }, 5000));
            ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
            EXPECT_TRUE(seen.readAll().contains("help/default.htm"));
        }
        // The opener is done and nothing of it comes up: the pointer is the operator's again.
        EXPECT_TRUE(corvtest::waitUntil([] { return !QApplication::overrideCursor(); }, 5000));
        if (!oCase.szTold) {
            EXPECT_TRUE(recorder.warnings.isEmpty()) << qPrintable(recorder.warnings.join(QLatin1Char('\n')));
        }
    }
}

// The manual rotation's angle dialog is wide enough for the window manager to show its whole
// title beside the buttons of its title bar; cancelled, it leaves the rotation as it was.
TEST_F(MapKeysTest, ManualRotationDialogShowsItsWholeTitleAndCancelKeepsTheRotation)
{
    QAction* manual = nullptr;
    for (QMenu* menu : s_underTest->window()->findChildren<QMenu*>())
        for (QAction* entry : menu->actions())
            if (entry->text() == QLatin1String("Manual") && menu->title() == QLatin1String("Rotate"))
                manual = entry;
    ASSERT_TRUE(manual);
    FramedDialog framed("rotation-dialog.png");
    QAction* northUp = nullptr;
    for (QAction* entry : manual->actionGroup()->actions())
        if (entry->text() == QLatin1String("North up"))
            northUp = entry;
    ASSERT_TRUE(northUp && northUp->isChecked());
    const qint64 from = corvtest::viewerMark(m_control);
    manual->trigger();
    ASSERT_EQ(framed.title(), QStringLiteral("Set rotation angle"));
    // North up still: ticked, and the view neither turned nor lost its graticule.
    EXPECT_TRUE(northUp->isChecked());
    EXPECT_FALSE(manual->isChecked());
    EXPECT_FALSE(corvtest::waitUntil([&] {
        return !m_control.entries(QStringLiteral("in"), orlex_standin::coreType("UpdateVisibilityMessage"), from).isEmpty()
               || !m_control.entries(QStringLiteral("in"), orlex_standin::coreType("SetCameraDataMessage"), from).isEmpty();
    }, 1000));
    // openbox cut the title at 215 pixels: "Set rot... n angle".
    EXPECT_NO_FATAL_FAILURE(framed.expectWholeTitle());
    // The rotation asked for no angle: north up again for the tests after this one.
    for (QAction* entry : manual->actionGroup()->actions())
        if (entry->text() == QLatin1String("North up"))
            entry->trigger();
}

// Colour Setup with no survey open says so in a box whose whole title the window manager shows
// (openbox cut it to "Colo...tup").
TEST_F(MapKeysTest, NoSurveyBoxShowsItsWholeTitle)
{
    QAction* depth = action("Depth...");
    ASSERT_TRUE(depth);
    FramedDialog framed("no-survey-box.png");
    depth->trigger();
    ASSERT_EQ(framed.title(), QStringLiteral("Colour Setup"));
    EXPECT_NO_FATAL_FAILURE(framed.expectWholeTitle());
}

// The boxes the network raises, which stay open beside the window: each shows its whole title.
TEST_F(MapKeysTest, BoxesOfTheNetworkShowTheirWholeTitle)
{
    CPostingGuiSink sink;
    CMainWindow* window = s_underTest->window();
    const struct {
        const char* szTitle;
        std::function<void()> raise;
    } aBoxes[] = {
        {"Warning", [&] { window->onHandleUlmaMsg(478, QStringLiteral("1;w")); }},
        {"Error", [&] { window->onHandleUlmaMsg(478, QStringLiteral("2;e")); }},
        {"QEL Proxy warning", [&] { sink.showWarning(QStringLiteral("QEL Proxy warning"), QStringLiteral("x")); }},
    };
    for (const auto& box : aBoxes) {
        SCOPED_TRACE(box.szTitle);
        FramedDialog framed((QStringLiteral("network-box-") + QLatin1String(box.szTitle) + QStringLiteral(".png")).toLatin1().constData(),
                            QLatin1String(box.szTitle));
        box.raise();
        ASSERT_TRUE(corvtest::waitUntil([&] { return !framed.title().isEmpty(); }, 20000));
        EXPECT_NO_FATAL_FAILURE(framed.expectWholeTitle());
    }
}

// Refuses the window's close and counts the requests.
class CloseRefuser : public QObject
{
public:
    int nCloses = 0;

protected:
    bool eventFilter(QObject*, QEvent* poEvent) override
    {
        if (poEvent->type() != QEvent::Close)
            return false;
        ++nCloses;
        poEvent->ignore();
        return true;
    }
};

// The window's own shortcuts answer once per press wherever the pointer rests: over the view the
// keys go to the viewer's window, over the rest of the window to the window.
TEST_F(MapKeysTest, WindowShortcutsAnswerOverTheViewAsElsewhere)
{
    QAction* debug = action("Show/Hide Debug Windows");
    QAction* exit = action("E&xit");
    QAction* help = action("Help");
    ASSERT_TRUE(debug && exit && help);
    const bool bDebugShown = debug->isChecked();
    CloseRefuser refuser;
    s_underTest->window()->installEventFilter(&refuser);
    // Help's page goes to an opener that only notes it (a browser's window would take the keys),
    // or to a box.
    helpPage();
    WarningRecorder recorder;
    const PrompterInstalled installed(&recorder);
    const QString opener = corvtest::scratchDir() + QStringLiteral("/bin-quiet/xdg-open");
    QDir().mkpath(QFileInfo(opener).path());
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFileInfo(opener).path().toUtf8() + ':' + path);

    const struct {
        const char* szKey;
        QAction* poAction;
    } aKeys[] = {{"ctrl+d", debug}, {"ctrl+q", exit}, {"F1", help}};
    for (const bool bOverView : {true, false}) {
        for (const auto& oKey : aKeys) {
            SCOPED_TRACE(std::string(oKey.szKey) + (bOverView ? " over the view" : " over the window"));
            ASSERT_NO_FATAL_FAILURE(clickMainWindow());
            if (bOverView) {
                ASSERT_TRUE(moveTo(m_view.center() + QPoint(40, -30)));
            }
            QSignalSpy triggered(oKey.poAction, &QAction::triggered);
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QLatin1String(oKey.szKey)}));
            EXPECT_TRUE(corvtest::waitUntil([&] { return triggered.count() >= 1; }, 5000))
                << qPrintable(screenshot("shortcut-ignored.png"));
            // Not a second time.
            EXPECT_FALSE(corvtest::waitUntil([&] { return triggered.count() > 1; }, 500));
        }
    }
    qputenv("PATH", path);
    s_underTest->window()->removeEventFilter(&refuser);
    EXPECT_EQ(refuser.nCloses, 2);
    EXPECT_EQ(debug->isChecked(), bDebugShown); // switched twice
    if (debug->isChecked() != bDebugShown)
        debug->trigger();
}

// View > Colour Setup > Depth... clicked as the operator clicks it: with two surveys open it tells
// why it does not open; once one is closed it opens the colour dialog of the one left.
TEST_F(MapKeysTest, ColourSetupFromTheMenuSaysWhyAndFollowsClosedSurveys)
{
    const QString first = openSurvey(QStringLiteral("First"));
    const QString second = openSurvey(QStringLiteral("Second"));
    const auto chooseDepth = [] { return chooseColourSetupDepth(); };

    WarningRecorder recorder;
    const PrompterInstalled installed(&recorder);
    ASSERT_TRUE(chooseDepth()) << qPrintable(screenshot("colour-setup-menu.png"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !recorder.informations.isEmpty(); }, 5000))
        << qPrintable(screenshot("colour-setup-silent.png"));
    EXPECT_TRUE(recorder.informations.first().startsWith(QStringLiteral("Colour Setup|2 surveys are open")))
        << qPrintable(recorder.informations.first());

    // One closed: the dialog opens for the survey left (and is cancelled).
    ASSERT_TRUE(CQaSurveyManager::instance()->surveyGridClose(second));
    QString dialogTitle;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            dialogTitle = dialog->windowTitle();
            dialog->reject();
        }
    });
    look.start(100);
    recorder.informations.clear();
    ASSERT_TRUE(chooseDepth()) << qPrintable(screenshot("colour-setup-menu.png"));
    EXPECT_TRUE(corvtest::waitUntil([&] { return !dialogTitle.isEmpty(); }, 10000))
        << qPrintable(recorder.informations.join(QLatin1Char('\n'))) << qPrintable(screenshot("colour-setup-closed.png"));
    look.stop();
    EXPECT_EQ(dialogTitle, QStringLiteral("Colour Setup - First: Grid / Depth"));
    EXPECT_TRUE(recorder.informations.isEmpty()) << qPrintable(recorder.informations.join(QLatin1Char('\n')));
    CQaSurveyManager::instance()->surveyGridClose(first);
}

// Colour Setup opens again where it was closed, also after the window manager moved it, and stays
// there however often it is opened (it opened some 35 px lower each time, so that a click meant
// for Cancel landed on Delete).
TEST_F(MapKeysTest, ColourSetupOpensWhereItWasClosed)
{
    const QString survey = openSurvey(QStringLiteral("Placed"));
    WarningRecorder recorder;
    const PrompterInstalled installed(&recorder);
    // Each opening: the dialog's place on the screen once the window manager has framed it and
    // it has stood still for a few looks; the first one is moved by the window manager first.
    QList<QRect> opened;
    QRect moved, last;
    int nStill = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            nStill = 0;
            return;
        }
        const QRect at = corvtest::screenRect(dialog->winId());
        nStill = at == last ? nStill + 1 : 0;
        last = at;
        if (nStill < 4)
            return;
        if (opened.isEmpty() && moved.isNull()) {
            opened << at;
            moved = at.translated(-150, 60);
            xdotool({QStringLiteral("windowmove"), QString::number(dialog->winId()), QString::number(moved.x()),
                     QString::number(moved.y())});
            return;
        }
        if (opened.size() == 1 && at == opened.first())
            return; // not moved yet
        opened << at;
        nStill = 0;
        dialog->reject();
    });
    look.start(100);
    for (int nOpening = 1; nOpening <= 3; ++nOpening) {
        SCOPED_TRACE(nOpening);
        const int nBefore = opened.size();
        ASSERT_TRUE(chooseColourSetupDepth()) << qPrintable(screenshot("colour-setup-menu.png"));
        ASSERT_TRUE(corvtest::waitUntil([&] { return opened.size() > nBefore && !QApplication::activeModalWidget(); }, 20000))
            << qPrintable(recorder.informations.join(QLatin1Char('\n'))) << qPrintable(screenshot("colour-setup-placed.png"));
    }
    look.stop();
    ASSERT_EQ(opened.size(), 4);
    // Where the window manager put it, and the same at the next two openings.
    QStringList lstPlaces;
    for (const QRect& at : opened)
        lstPlaces << QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    EXPECT_NE(lstPlaces[1], lstPlaces[0]);
    EXPECT_EQ(lstPlaces[2], lstPlaces[1]);
    EXPECT_EQ(lstPlaces[3], lstPlaces[1]);
    CQaSurveyManager::instance()->surveyGridClose(survey);
}

// Dusk, then Help > Reload custom style: the window, the ticked palette and the station's page
// stay in the one palette the menu ticks.
TEST_F(MapKeysTest, ReloadingTheCustomStyleKeepsThePaletteTheMenuTicks)
{
    QAction* dusk = action("Dusk");
    QAction* day = action("Day");
    QAction* reload = action("Reload custom style");
    ASSERT_TRUE(dusk && day && reload);
    auto* page = s_underTest->window()->findChild<QWebEngineView*>();
    ASSERT_NE(page, nullptr);
    // The window as the operator sees it: its status line's colour.
    const auto statusLightness = [] {
        QStatusBar* bar = s_underTest->window()->statusBar();
        return bar->grab().toImage().pixelColor(bar->width() - 4, bar->height() / 2).lightness();
    };
    day->trigger();
    const QString strDaySheet = qApp->styleSheet();
    const int nDayLightness = statusLightness();
    dusk->trigger();
    const QString strDuskSheet = qApp->styleSheet();
    const int nDuskLightness = statusLightness();
    ASSERT_NE(strDuskSheet, strDaySheet);
    ASSERT_LT(nDuskLightness, nDayLightness);

    reload->trigger();
    EXPECT_TRUE(dusk->isChecked());
    EXPECT_EQ(qApp->styleSheet(), strDuskSheet) << "not the palette ticked";
    EXPECT_EQ(statusLightness(), nDuskLightness) << qPrintable(screenshot("reloaded-style.png"));
    EXPECT_EQ(page->page()->backgroundColor(), QColor(30, 30, 30));

    day->trigger();
    reload->trigger();
    EXPECT_TRUE(day->isChecked());
    EXPECT_EQ(qApp->styleSheet(), strDaySheet);
    EXPECT_EQ(page->page()->backgroundColor(), QColor(Qt::white));
}

// The menus' keys answer wherever the operator clicked last: after a click in the view (whose
// window, another program's, then has the keyboard) Alt+F opens the File menu as it does after a
// click on the window's status line.
TEST_F(MapKeysTest, MenuKeysOpenTheirMenuAfterAClickInTheView)
{
    QMenu* file = nullptr;
    for (QAction* candidate : s_underTest->window()->menuBar()->actions())
        if (candidate->text() == QLatin1String("&File"))
            file = candidate->menu();
    ASSERT_NE(file, nullptr);
    const struct {
        const char* szWhere;
        bool bInView;
    } aCases[] = {{"the view", true}, {"the status line", false}};
    // The window's own click is handled before the keys come through the view: a click still
    // waiting in the window's queue would close the menu the key opened.
    struct ReleaseSeen : QObject {
        bool eventFilter(QObject*, QEvent* pEvent) override
        {
            bSeen = bSeen || pEvent->type() == QEvent::MouseButtonRelease;
            return false;
        }
        bool bSeen = false;
    } released;
    s_underTest->window()->statusBar()->installEventFilter(&released);
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhere);
        released.bSeen = false;
        ASSERT_NO_FATAL_FAILURE(clickMainWindow());
        ASSERT_TRUE(corvtest::waitUntil([&] { return released.bSeen; }, 10000));
        if (oCase.bInView) {
            ASSERT_TRUE(clickAt(m_view.center() + QPoint(-60, -60)));
        }
        ASSERT_FALSE(file->isVisible());
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+f")}));
        EXPECT_TRUE(corvtest::waitUntil([&] { return file->isVisible(); }, 5000)) << qPrintable(screenshot("alt-f.png"));
        // The open menu has the keys: Escape closes it.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        EXPECT_TRUE(corvtest::waitUntil([&] { return !file->isVisible(); }, 5000));
        // The menu bar keeps the keys with File marked, as after the operator's Escape (taking the
        // mark away by hand left a bar that a click on another menu did not open).
    }
    s_underTest->window()->statusBar()->removeEventFilter(&released);
}

// The scale typed into the scale field is the scale it shows, also once the view has answered
// with a camera height a hair off the one asked for, as a viewer that keeps it in single
// precision does (2000 came back as 1999.99..., shown as 1:1999).
TEST_F(MapKeysTest, TheScaleTypedIsTheScaleShown)
{
    QLineEdit* scale = nullptr;
    for (QLineEdit* candidate : s_underTest->window()->findChildren<QLineEdit*>())
        if (candidate->toolTip() == QLatin1String("Background map scale"))
            scale = candidate;
    ASSERT_NE(scale, nullptr);
    // The view has told its scale: a typed one has a camera height to go to.
    ASSERT_TRUE(corvtest::waitUntil([&] { return scale->text().startsWith(QLatin1String("1:")); }, 30000));
    QStringList lstShown;
    QObject::connect(scale, &QLineEdit::textChanged, scale, [&](const QString& strText) { lstShown << strText; });
    const QString strAnswer = orlex_standin::coreType("QueryNavigationStateResponseMessage");
    const int nViewer = m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
    // A navigation answer of the view: the camera where it is, this high.
    const auto answer = [&](double dHeight) {
        const QJsonArray position = camera().value(QStringLiteral("position")).toArray();
        const QJsonArray state{QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("t"), QStringLiteral("struct")},
                                           {QStringLiteral("levels"), QJsonArray{QJsonArray{orlex_standin::field(0, QStringLiteral("double"), position.at(0).toDouble()),
                                                                                            orlex_standin::field(1, QStringLiteral("double"), position.at(1).toDouble()),
                                                                                            orlex_standin::field(2, QStringLiteral("double"), position.at(2).toDouble())}}}},
                               orlex_standin::field(3, QStringLiteral("double"), dHeight)};
        return m_control.send(strAnswer, orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)},
                                                                        QJsonArray{orlex_standin::structField(1, QJsonArray() << state)}}));
    };
    for (const int nTyped : {2000, 2500, 7000}) {
        SCOPED_TRACE(nTyped);
        const double dHeightBefore = camera().value(QStringLiteral("viewportHeight")).toDouble();
        ASSERT_TRUE(clickAt(scale->mapToGlobal(scale->rect().center())));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QString::number(nTyped)}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        ASSERT_TRUE(corvtest::waitUntil([&] { return camera().value(QStringLiteral("viewportHeight")).toDouble() != dHeightBefore; }, 10000));
        const double dHeight = camera().value(QStringLiteral("viewportHeight")).toDouble();
        // Two of the view's own answers after the move (the first after a typed scale is passed
        // over), then one a hair low, then one twice as high, which shows once the others were read.
        const int nAnswers = m_control.entries(QStringLiteral("out"), strAnswer).size();
        ASSERT_TRUE(corvtest::waitUntil([&] { return m_control.entries(QStringLiteral("out"), strAnswer).size() >= nAnswers + 2; }, 30000));
        lstShown.clear();
        ASSERT_TRUE(answer(dHeight * (1 - 1e-9)));
        ASSERT_TRUE(answer(2 * dHeight));
        const QString strDouble = QStringLiteral("1:%1").arg(2 * nTyped);
        EXPECT_TRUE(corvtest::waitUntil([&] { return lstShown.contains(strDouble); }, 10000)) << qPrintable(lstShown.join(QLatin1Char(' ')));
        EXPECT_EQ(lstShown.first(), strDouble) << "shown before it: " << qPrintable(lstShown.join(QLatin1Char(' ')));
        // The view's next answer at the typed height.
        EXPECT_TRUE(corvtest::waitUntil([&] { return scale->text() == QStringLiteral("1:%1").arg(nTyped); }, 10000)) << qPrintable(scale->text());
    }
    QObject::disconnect(scale, &QLineEdit::textChanged, scale, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickMainWindow());
}

} // namespace
