/*
 * Tests the style layer: applyStyleSheet fills a CSS template's @variables from the block of the
 * chosen mode, scales sizes and sets the application style sheet; applyStyleClasses tags widgets
 * through a "class" property; SvgIconEngine recolours icon shapes by palette, GP flag, icon mode
 * and state. The style sheet, UISTYLEDIR, UISTYLE_DEBUG_STYLESHEET and the palette belong to the
 * whole process, so the fixture clears them before and after each test and restores the day
 * palette afterwards. useTemplate writes a template into the scratch folder and points UISTYLEDIR
 * at it; the other tests read whatever template applyStyleSheet finds with UISTYLEDIR unset.
 * Colours are compared with a tolerance of 2 per channel.
 */
#include <gtest/gtest.h>

#include "QtAppFramework/SvgIconEngine.h"
#include "QtAppFramework/UiStyle.h"

#include "test_scratch.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

QString classOf(const QObject* poObject)
{
    // An unset property gives an invalid QVariant, whose string is empty, so unclassed widgets
    // compare equal to QString().
    return poObject->property("class").toString();
}

// A square icon: opaque in the middle, transparent at the border.
QIcon squareIcon()
{
    QPixmap oPixmap(100, 100);
    oPixmap.fill(Qt::transparent);
    QPainter oPainter(&oPixmap);
    // The square spans 20..80 of 100; drawn at 40x40 it covers about 8..32, so pixel (20,20) lies
    // inside it and pixels (1,1) or (2,2) lie outside.
    oPainter.fillRect(20, 20, 60, 60, Qt::black);
    oPainter.end();
    return QIcon(oPixmap);
}

::testing::AssertionResult colourNear(const QColor& oActual, const QColor& oExpected)
{
    // The largest difference over red, green, blue and alpha; e.g. actual (98,96,97) against
    // (97,97,97) gives 1 and passes, absorbing rounding from scaling and blending.
    const int nDiff = qMax(qMax(qAbs(oActual.red() - oExpected.red()),
                                qAbs(oActual.green() - oExpected.green())),
                           qMax(qAbs(oActual.blue() - oExpected.blue()),
                                qAbs(oActual.alpha() - oExpected.alpha())));
    if (nDiff <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << oActual.name(QColor::HexArgb).toStdString() << " expected "
           << oExpected.name(QColor::HexArgb).toStdString();
}

QColor centrePixel(const QIcon& oIcon, QIcon::Mode eMode = QIcon::Normal,
                 QIcon::State eState = QIcon::Off)
{
    // Samples the middle of a 40x40 render, which lands inside squareIcon's opaque square.
    return oIcon.pixmap(QSize(40, 40), eMode, eState).toImage().pixelColor(20, 20);
}

class UiStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // initUiStyle runs first; the variables are cleared next so no template folder or debug
        // flag from an earlier test is seen.
        initUiStyle();
        qunsetenv("UISTYLEDIR");
        qunsetenv("UISTYLE_DEBUG_STYLESHEET");
        qApp->setStyleSheet(QString());
    }
    void TearDown() override
    {
        qunsetenv("UISTYLEDIR");
        qunsetenv("UISTYLE_DEBUG_STYLESHEET");
        qApp->setStyleSheet(QString());
        // Some tests switch to the dusk palette; restoring the day one keeps later icon colours as
        // expected.
        setDayPalette();
    }

    // Points UISTYLEDIR at a folder holding this template.
    void useTemplate(const QByteArray& oText)
    {
        // The template must sit at uistyle/CommonStylesheet.css under the folder UISTYLEDIR names.
        const QString strDir = QDir(corvtest::scratchDir()).filePath(QStringLiteral("style"));
        QDir().mkpath(strDir + QStringLiteral("/uistyle"));
        QFile oFile(strDir + QStringLiteral("/uistyle/CommonStylesheet.css"));
        // Truncate keeps a shorter template from keeping the tail of a longer one written earlier
        // in the same scratch folder.
        ASSERT_TRUE(oFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oFile.write(oText);
        qputenv("UISTYLEDIR", strDir.toUtf8());
    }
};

struct ModeCase
{
    int nMode;
    const char* pszContent;  // content_normal of the mode
    const char* pszGPActive; // GP_active_normal of the mode
    // Colour SvgIconEngine must report for a non-GP icon in the normal, off state once this mode
    // is applied.
    QColor oIconNormal;
};

class UiStyleModeTest : public UiStyleTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(UiStyleModeTest, TemplateGivesTheColoursOfTheMode)
{
    const ModeCase& c = GetParam();
    // No extra device and scale 1, so only the template and the mode decide the sheet.
    applyStyleSheet(nullptr, c.nMode, 1);
    const QString strSheet = qApp->styleSheet();

    EXPECT_TRUE(strSheet.contains(QStringLiteral("color: %1;").arg(c.pszContent)));
    EXPECT_TRUE(strSheet.contains(QStringLiteral("selection-background-color: %1;").arg(c.pszGPActive)));
    EXPECT_TRUE(strSheet.contains(QStringLiteral("image: url(:/uistyle/zeplin/logo-tavrin.svg);")));
    // Every variable that a rule uses is defined, except the one BrightDay leaves out.
    QString strRest = strSheet;
    strRest.remove(QStringLiteral("@GP_elementBackground_normal;"));
    EXPECT_FALSE(strRest.section(QStringLiteral("*/"), 1).contains(QLatin1Char('@')));
    // That placeholder survives for mode 3 only.
    EXPECT_EQ(strSheet.contains(QStringLiteral("@GP_elementBackground_normal;")), c.nMode == 3);
    EXPECT_EQ(SvgIconEngine::colour(false, QIcon::Normal, QIcon::Off), c.oIconNormal);
}

// Mode -4 is expected to give the same sheet and icon colours as modes 1 and 2.
INSTANTIATE_TEST_SUITE_P(Modes, UiStyleModeTest,
                         ::testing::Values(ModeCase{0, "#616161", "#4a90e2", QColor(97, 97, 97)},
                                           ModeCase{1, "#eaeaea", "#4a90e2", QColor(163, 163, 163)},
                                           ModeCase{2, "#eaeaea", "#4a90e2", QColor(163, 163, 163)},
                                           ModeCase{3, "#56595C", "#56595C", QColor(97, 97, 97)},
                                           ModeCase{-4, "#eaeaea", "#4a90e2", QColor(163, 163, 163)}));

// Check boxes and radio buttons show their state in every mode: the unticked box has a frame
// that stands out from the dialog, the ticked one the mode's active colour.
TEST_P(UiStyleModeTest, TickBoxesShowTheirStateOnTheDialog)
{
    const ModeCase& c = GetParam();
    // Fusion is set so the indicators are drawn by one known style whatever the platform default
    // is.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    applyStyleSheet(nullptr, c.nMode, 1);
    QDialog oDialog;
    auto* poOff = new QCheckBox(QStringLiteral("Auto"), &oDialog);
    auto* poOn = new QCheckBox(QStringLiteral("Auto"), &oDialog);
    auto* poRadioOff = new QRadioButton(QStringLiteral("Cut"), &oDialog);
    auto* poRadioOn = new QRadioButton(QStringLiteral("Clamp"), &oDialog);
    poOn->setChecked(true);
    poRadioOn->setChecked(true);
    // Boxes are 22 px tall and stacked 30 px apart from y 10: tops at 10, 40, 70, 100, leaving nY
    // at 130 and a dialog 140 tall.
    int nY = 10;
    for (QWidget* poBox : std::initializer_list<QWidget*>{poOff, poOn, poRadioOff, poRadioOn}) {
        poBox->setGeometry(10, nY, 120, 22);
        nY += 30;
    }
    oDialog.resize(160, nY + 10);
    const QImage oImage = oDialog.grab().toImage();
    // Pixel (150,5) is right of the boxes, which end at x 130, and above the first one, so it
    // shows bare dialog.
    const QColor oBackground = oImage.pixelColor(150, 5);
    const QColor oActive(QLatin1String(c.pszGPActive));
    // The indicator lies in the first 16 pixels of each row of the box.
    auto indicator = [&](QWidget* poBox, auto&& fnCounts) {
        int nCount = 0;
        for (int x = poBox->x(); x < poBox->x() + 16; ++x)
            for (int y = poBox->y(); y < poBox->y() + poBox->height(); ++y)
                nCount += fnCounts(oImage.pixelColor(x, y)) ? 1 : 0;
        return nCount;
    };
    auto standsOut = [&](const QColor& oPixel) {
        // Lightness runs 0..255; a difference above 12 counts as a visible frame pixel.
        return qAbs(oPixel.lightness() - oBackground.lightness()) > 12;
    };
    // colourNear's AssertionResult converts to bool where the counter tests it.
    auto isActive = [&](const QColor& oPixel) { return colourNear(oPixel, oActive); };
    for (QWidget* poOffBox : std::initializer_list<QWidget*>{poOff, poRadioOff})
        EXPECT_GT(indicator(poOffBox, standsOut), 20) << poOffBox->metaObject()->className() << " unticked, mode " << c.nMode;
    for (QWidget* poOnBox : std::initializer_list<QWidget*>{poOn, poRadioOn})
        EXPECT_GT(indicator(poOnBox, isActive), 20) << poOnBox->metaObject()->className() << " ticked, mode " << c.nMode;
}

TEST_F(UiStyleTest, ModeBlocksAndDefinitions)
{
    // The global @top comes before the Day block's @top and the expected sheet keeps #111111, so
    // the first definition wins; the zero byte ends the template, so the rule after it never
    // appears.
    static const char szTemplate[] =
                "/*\n"
                "@top: #111111\n"
                "Mode=Day\n@a: #00000a\n@top: #999999\nMode=\n"
                "Mode=DayExtra\n@b: #00000b\nMode=\n"
                "Mode=BrightDay\n@a: #0000ba\n@b: rgba(1, 2, 3, 4)\nMode=\n"
                "Mode=Dusk\n@a: #0000d0\nMode=\n"
                "*/\n"
                "X { color: @a; background: @b; border-color: @top; outline-color: @none; }\n"
                "\0ignored after a zero byte { color: @a; }\n";
    // sizeof minus one keeps the embedded zero byte but not the literal's terminator.
    useTemplate(QByteArray(szTemplate, sizeof(szTemplate) - 1));

    applyStyleSheet(nullptr, 0, 1);
    // @none has no definition and stays as text.
    QString strSheet = qApp->styleSheet();
    // A block whose name begins with the mode name is kept as well.
    EXPECT_TRUE(strSheet.contains(
        "X { color: #00000a; background: #00000b; border-color: #111111; outline-color: @none; }"));
    EXPECT_FALSE(strSheet.contains(QStringLiteral("ignored")));

    // Mode 3 takes the BrightDay block; the Day and DayExtra values are gone from the sheet while
    // the chosen block's own text stays.
    applyStyleSheet(nullptr, 3, 1);
    strSheet = qApp->styleSheet();
    EXPECT_TRUE(strSheet.contains("X { color: #0000ba; background: rgba(1, 2, 3, 4);"));
    EXPECT_FALSE(strSheet.contains(QStringLiteral("#00000a")));
    EXPECT_TRUE(strSheet.contains(QStringLiteral("Mode=BrightDay")));

    // Mode 1 takes the Dusk block, which defines no @b, so that placeholder stays unreplaced.
    applyStyleSheet(nullptr, 1, 1);
    EXPECT_TRUE(qApp->styleSheet().contains("X { color: #0000d0; background: @b;"));
}

TEST_F(UiStyleTest, ExtraStyleSheetIsAppendedWhenItOpens)
{
    useTemplate("/*\nMode=Day\n@a: #123456\nMode=\n*/\nA { color: @a; }\n");
    QByteArray oExtra("B { color: @a; }\n");
    QBuffer oBuffer(&oExtra);

    // The extra device's text is appended after the template with the same variables filled in,
    // and the device is closed afterwards.
    applyStyleSheet(&oBuffer, 0, 1);
    EXPECT_TRUE(qApp->styleSheet().endsWith(QStringLiteral("B { color: #123456; }\n")));
    EXPECT_FALSE(oBuffer.isOpen());

    QFile oMissing(QDir(corvtest::scratchDir()).filePath(QStringLiteral("no-such.css")));
    // A device that cannot be opened adds nothing: the sheet ends with the template's last rule.
    applyStyleSheet(&oMissing, 0, 1);
    EXPECT_TRUE(qApp->styleSheet().endsWith(QStringLiteral("A { color: #123456; }\n")));
}

TEST_F(UiStyleTest, MissingTemplateKeepsTheStyleSheetButSwitchesIconColours)
{
    applyStyleSheet(nullptr, 0, 1);
    const QString strBefore = qApp->styleSheet();
    ASSERT_FALSE(strBefore.isEmpty());
    qputenv("UISTYLEDIR", QDir(corvtest::scratchDir()).filePath("nowhere").toUtf8());

    // With no template under UISTYLEDIR the sheet stays as it was, but icon colours still switch
    // to the mode's, 163 grey for mode 1.
    applyStyleSheet(nullptr, 1, 1);

    EXPECT_EQ(qApp->styleSheet(), strBefore);
    EXPECT_EQ(SvgIconEngine::colour(false, QIcon::Normal, QIcon::Off), QColor(163, 163, 163));
}

TEST_F(UiStyleTest, DebugCopyHoldsWhatTheApplicationGot)
{
    const QString strOld = QDir::currentPath();
    // The debug copy is written under a relative name, so the working directory is moved to the
    // scratch folder and restored at the end.
    ASSERT_TRUE(QDir::setCurrent(corvtest::scratchDir()));
    QFile::remove(QStringLiteral("stylesheet_debug.css"));
    qputenv("UISTYLE_DEBUG_STYLESHEET", "1");

    applyStyleSheet(nullptr, 1, 2);

    QFile oDebug(QStringLiteral("stylesheet_debug.css"));
    ASSERT_TRUE(oDebug.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(oDebug.readAll()), qApp->styleSheet());
    oDebug.close();
    QFile::remove(QStringLiteral("stylesheet_debug.css"));
    QDir::setCurrent(strOld);
}

TEST_F(UiStyleTest, ScaleMultipliesSpacedSizes)
{
    // At scale 2 the template's sizes double; the icon size of 22px at scale 1 reads 44px.
    applyStyleSheet(nullptr, 0, 2);
    const QString strSheet = qApp->styleSheet();
    EXPECT_TRUE(strSheet.contains(QStringLiteral("icon-size: 44px 44px;")));
    EXPECT_TRUE(strSheet.contains(QStringLiteral("font-size: 18pt;")));
    EXPECT_TRUE(strSheet.contains(QStringLiteral("font-size: 32pt;")));

    applyStyleSheet(nullptr, 0, 1);
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("icon-size: 22px 22px;")));
    // A scale below 1 would make every size 0; it is taken as 1.
    applyStyleSheet(nullptr, 0, 0);
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("icon-size: 22px 22px;")));
}

TEST(ScaleStyleSheetSizes, EachSizeOnceAndOnlyAfterWhiteSpace)
{
    struct Case
    {
        QString strIn;
        QString strUnit;
        unsigned nFactor;
        QString strOut;
    };
    // Only sizes after white space and in the given unit change: "a:3px" stays, "x\t5px" becomes
    // "x 10px" with the tab turned into a space, and " 2px 4px" gives " 4px 8px", so a size made
    // by scaling is not scaled again.
    const Case aCases[] = {
        {" 2px 4px", "px", 2, " 4px 8px"},
        {"a:3px; b: 3px;", "px", 3, "a:3px; b: 9px;"},
        {"x\t5px", "px", 2, "x 10px"},
        {" 9pt 9px", "pt", 2, " 18pt 9px"},
        {" 12px", "pt", 2, " 12px"},
        {" 7px", "px", 1, " 7px"},
    };
    for (const Case& c : aCases) {
        QString strText = c.strIn;
        scaleStyleSheetSizes(strText, c.strUnit, c.nFactor);
        EXPECT_EQ(strText, c.strOut) << c.strIn.toStdString();
    }
}

TEST_F(UiStyleTest, ClassesFollowTheWidgetTree)
{
    QDialog oDialog;
    auto* poIconButton = new QPushButton(squareIcon(), QString(), &oDialog);
    auto* poTextButton = new QPushButton(QStringLiteral("OK"), &oDialog);
    auto* poOwnClass = new QPushButton(squareIcon(), QString(), &oDialog);
    poOwnClass->setProperty("class", "Special");
    // Key taken before applyStyleClasses, to show the widget keeps the very icon it was given.
    const qint64 nOwnKey = poOwnClass->icon().cacheKey();

    auto* poBar = new QToolBar(&oDialog);
    poBar->setProperty("class", "GP");
    auto* poWithText = new QToolButton(poBar);
    poWithText->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* poAction = new QAction(squareIcon(), QStringLiteral("Go"), poBar);
    poWithText->setDefaultAction(poAction);
    poBar->addWidget(poWithText);
    QAction* poBarAction = poBar->addAction(squareIcon(), QStringLiteral("Zoom"));
    auto* poPlain = new QWidget(poBar);

    auto* poMenuBar = new QMenuBar(&oDialog);
    // Marking the menu bar is expected to give its menus the SystemMenu class as well.
    markSystemMenu(poMenuBar);
    QMenu* poMenu = poMenuBar->addMenu(QStringLiteral("File"));

    // Classes follow parents: an icon-only button gets "Icon", a text button none, an own class
    // stays; children of a "GP" bar get "GP", with a suffix for a tool button showing text beside
    // its icon.
    applyStyleClasses(&oDialog);

    EXPECT_EQ(classOf(poIconButton), QStringLiteral("Icon"));
    EXPECT_EQ(classOf(poTextButton), QString());
    EXPECT_EQ(classOf(poOwnClass), QStringLiteral("Special"));
    EXPECT_EQ(poOwnClass->icon().cacheKey(), nOwnKey);
    EXPECT_EQ(classOf(poBar), QStringLiteral("GP"));
    EXPECT_EQ(classOf(poWithText), QStringLiteral("GPIconWithText"));
    EXPECT_EQ(classOf(poPlain), QStringLiteral("GP"));
    EXPECT_EQ(classOf(poMenuBar), QStringLiteral("SystemMenu"));
    EXPECT_EQ(classOf(poMenu), QStringLiteral("SystemMenu"));
    EXPECT_TRUE(classOf(&oDialog).isEmpty());

    // Recoloured icons: the button's in the plain colours, the bar's in the GP colours.
    EXPECT_TRUE(colourNear(centrePixel(poIconButton->icon()), QColor(97, 97, 97)));
    EXPECT_TRUE(colourNear(centrePixel(poAction->icon()), QColor(163, 163, 163)));
    EXPECT_TRUE(colourNear(centrePixel(poBarAction->icon()), QColor(163, 163, 163)));
    // The checked state of a GP bar icon takes the active colour instead of the bar's grey.
    EXPECT_TRUE(colourNear(centrePixel(poBarAction->icon(), QIcon::Normal, QIcon::On),
                           QColor(74, 144, 226)));
}

TEST_F(UiStyleTest, LogoToolBar)
{
    // The bar comes back without a parent, so unique_ptr owns and deletes it.
    std::unique_ptr<QToolBar> poBar(createLogoToolBar(QStringLiteral("CORV")));
    ASSERT_NE(poBar, nullptr);
    EXPECT_EQ(poBar->parent(), nullptr);
    EXPECT_EQ(classOf(poBar.get()), QStringLiteral("GP"));
    auto* poLogo = poBar->findChild<QFrame*>(QStringLiteral("TavrinLogo"));
    auto* poName = poBar->findChild<QLabel*>(QStringLiteral("ProductName"));
    ASSERT_NE(poLogo, nullptr);
    ASSERT_NE(poName, nullptr);
    EXPECT_EQ(poName->text(), QStringLiteral("CORV"));
    EXPECT_EQ(poName->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(poName->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

struct IconCase
{
    const char* pszName;
    bool bGP;
    // When set, the dusk palette is applied before the engine is built.
    bool bDusk;
    QIcon::Mode eMode;
    QIcon::State eState;
    QColor oExpected;
};

class SvgIconColourTest : public UiStyleTest, public ::testing::WithParamInterface<IconCase>
{
};

TEST_P(SvgIconColourTest, DrawsTheShapeInTheColourOfModeAndState)
{
    const IconCase& c = GetParam();
    if (c.bDusk)
        setDuskPalette();
    const QIcon oIcon(new SvgIconEngine(squareIcon(), c.bGP));

    const QImage oImage = oIcon.pixmap(QSize(40, 40), c.eMode, c.eState).toImage();
    ASSERT_EQ(oImage.size(), QSize(40, 40));
    EXPECT_TRUE(colourNear(oImage.pixelColor(20, 20), c.oExpected));
    // Pixel (1,1) lies outside the scaled square.
    EXPECT_EQ(qAlpha(oImage.pixel(1, 1)), 0); // outside the shape stays transparent
}

// Cases are named by pszName, so each name must be unique and usable in a test name; disabled
// icons take half alpha, while Selected and Disabled-On draw like Normal.
INSTANTIATE_TEST_SUITE_P(
    Colours, SvgIconColourTest,
    ::testing::Values(
        IconCase{"GPNormal", true, false, QIcon::Normal, QIcon::Off, QColor(163, 163, 163)},
        IconCase{"GPDisabled", true, false, QIcon::Disabled, QIcon::Off, QColor(245, 245, 245, 128)},
        IconCase{"GPOn", true, true, QIcon::Normal, QIcon::On, QColor(74, 144, 226)},
        IconCase{"ActiveOn", false, false, QIcon::Active, QIcon::On, QColor(74, 144, 226)},
        IconCase{"DisabledOnIsNormal", false, false, QIcon::Disabled, QIcon::On, QColor(97, 97, 97)},
        IconCase{"SelectedIsNormal", false, false, QIcon::Selected, QIcon::Off, QColor(97, 97, 97)},
        IconCase{"DayDisabled", false, false, QIcon::Disabled, QIcon::Off, QColor(97, 97, 97, 128)},
        IconCase{"DuskNormal", false, true, QIcon::Normal, QIcon::Off, QColor(163, 163, 163)},
        IconCase{"DuskDisabled", false, true, QIcon::Disabled, QIcon::Off, QColor(234, 234, 234, 128)}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return info.param.pszName; });

TEST_F(UiStyleTest, RecolouredIconsKeepTheirShapeAndFollowTheMode)
{
    const QIcon oOnce(new SvgIconEngine(squareIcon(), false));
    // An engine wrapping an already recoloured icon must still keep the shape and colour.
    const QIcon oTwice(new SvgIconEngine(oOnce, false));
    const QIcon oCopy = oTwice; // shares the engine
    // A pixmap taken now keeps the day colours, unlike icons drawn through the engine.
    const QIcon oSnapshot(oTwice.pixmap(40)); // a plain pixmap, for contrast
    EXPECT_TRUE(colourNear(centrePixel(oTwice), QColor(97, 97, 97)));
    EXPECT_EQ(qAlpha(oTwice.pixmap(QSize(40, 40)).toImage().pixel(2, 2)), 0);

    // Icons already made take the new colours the next time they are drawn.
    setDuskPalette();
    EXPECT_TRUE(colourNear(centrePixel(oCopy), QColor(163, 163, 163)));
    EXPECT_TRUE(colourNear(centrePixel(oSnapshot), QColor(97, 97, 97)));

    // Resource artwork goes through the same engine.
    const QIcon oWidgets(new SvgIconEngine(QIcon(":/uistyle/md/device/ic_widgets_24px.svg"), true));
    const QImage oImage = oWidgets.pixmap(QSize(24, 24)).toImage();
    // The test expects artwork at (7,17) and a transparent pixel at (12,12) at 24x24.
    EXPECT_TRUE(colourNear(oImage.pixelColor(7, 17), QColor(163, 163, 163)));
    EXPECT_EQ(qAlpha(oImage.pixel(12, 12)), 0);
}

// The logo tool bar is light in Bright Day: its icons must not take the pale colour that reads as
// disabled there; the other modes take the pale colour back.
TEST_F(UiStyleTest, BrightDayDrawsLogoBarIconsDark)
{
    const QIcon oLogoBar(new SvgIconEngine(squareIcon(), true));
    applyStyleSheet(nullptr, 3, 1);
    // In mode 3 a GP icon draws at (86,89,92) instead of the pale grey.
    EXPECT_TRUE(colourNear(centrePixel(oLogoBar), QColor(86, 89, 92)));
    for (int nMode : {0, 1}) {
        // BrightDay is applied again before each other mode, so each pass tests the switch away
        // from it.
        applyStyleSheet(nullptr, 3, 1);
        applyStyleSheet(nullptr, nMode, 1);
        EXPECT_TRUE(colourNear(centrePixel(oLogoBar), QColor(163, 163, 163))) << nMode;
    }
}

TEST_F(UiStyleTest, ResourcesHoldFontsAndTheNamedArtwork)
{
    EXPECT_TRUE(QFontDatabase().families().contains(QStringLiteral("Lato")));
    const char* const apszIcons[] = {
        ":/uistyle/md/action/ic_zoom_in_24px.svg",
        ":/uistyle/md/action/ic_zoom_out_24px.svg",
        ":/uistyle/md/image/ic_straighten_24px.svg",
        ":/uistyle/zeplin/boresight-d.svg",
        ":/uistyle/zeplin/boresight-p.svg",
        ":/uistyle/zeplin/increase.svg",
        ":/uistyle/zeplin/decrease.svg",
        ":/uistyle/zeplin/logo-tavrin.svg",
        ":/uistyle/md/action/ic_timeline_24px.svg",
        ":/uistyle/md/device/ic_widgets_24px.svg",
        ":/uistyle/md/image/ic_grain_24px.svg",
        ":/uistyle/md/action/ic_open_with_24px.svg",
        ":/uistyle/md/action/ic_picture_in_picture_24px.svg",
        ":/uistyle/md/maps/ic_directions_boat_24px.svg",
        ":/uistyle/md/action/ic_aspect_ratio_24px.svg",
        ":/uistyle/md/device/ic_brightness_auto_24px.svg",
        ":/uistyle/md/device/ic_screen_rotation_24px.svg",
        ":/uistyle/md/communication/ic_clear_all_24px.svg",
        ":/uistyle/md/action/ic_autorenew_24px.svg",
        ":/uistyle/md/maps/ic_place_24px.svg",
        ":/uistyle/images/logo-tavrin.svg",
        ":/uistyle/images/tavrin_logo_white_notext.svg",
        ":/uistyle/images/tavrin_logo_#EAEDF3_notext.svg",
        ":/uistyle/images/ic_arrow_drop_down_black_24px.svg",
        ":/uistyle/images/ic_arrow_drop_down_white_24px.svg",
    };
    // Each listed resource must render at least one pixel with alpha above zero at 24 px; both
    // loops stop at the first one found.
    for (const char* pszPath : apszIcons) {
        const QImage oImage = QIcon(QString::fromLatin1(pszPath)).pixmap(24).toImage();
        bool bDrawn = false;
        for (int y = 0; y < oImage.height() && !bDrawn; ++y) {
            for (int x = 0; x < oImage.width() && !bDrawn; ++x)
                bDrawn = qAlpha(oImage.pixel(x, y)) > 0;
        }
        EXPECT_TRUE(bDrawn) << pszPath;
    }
}

} // namespace
