// The palette editor driven through its controls: what reaches its own map, what stays with the
// map handed in, the band table and the preview.
#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/ColorMapDialog.h"

#include "platform/color_triangle.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>

#include <cmath>
#include <limits>

namespace {

// Fixture holding one freshly built ColorMapDialog per test, so every test starts from the
// dialog's default map and controls, and nothing one test edits reaches another.
class ColorMapDialogTest : public ::testing::Test
{
protected:
    // Looks a child widget up by type and object name; a missing child is recorded as a non-fatal
    // failure that names it, and the null pointer is still returned.
    template <typename T>
    T* control(const char* szName)
    {
        T* poControl = m_dialog.findChild<T*>(QLatin1String(szName));
        EXPECT_NE(poControl, nullptr) << szName;
        return poControl;
    }
    // The map the dialog edits. The tests below show that it is the dialog's own object and never
    // the one handed to setGradient.
    ColorMap& map() { return *m_dialog.getGradient(); }
    // The band table: one row per band; column 1 holds the band's stop as text and column 2 shows
    // its colour as the cell background.
    QTableWidget* table() { return control<QTableWidget>("staticRanges"); }

    ColorMapDialog m_dialog;
};

} // namespace

// A fresh dialog starts with red to hue 0.75, a range of 25..75, clockwise and cut ends; the data
// maximum shows 100 and cannot be edited, and the auto-maximum box is hidden.
TEST_F(ColorMapDialogTest, ANewDialogEditsItsOwnMapWithTheDefaultControls)
{
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Colour Setup"));
    // QColor equality also compares the colour spec, so each expected HSV colour is converted to
    // RGB to match what the map returns.
    EXPECT_EQ(map().startColor(), QColor::fromHsvF(0, 1, 1).toRgb());
    EXPECT_EQ(map().stopColor(), QColor::fromHsvF(0.75, 1, 1).toRgb());
    EXPECT_EQ(map().getMin(), 25.0);
    EXPECT_EQ(map().getMax(), 75.0);
    EXPECT_EQ(map().direction(), ColorMap::CW);
    EXPECT_EQ(map().endMode(), ColorMap::CUT);
    EXPECT_TRUE(control<QCheckBox>("autoMaximum")->isHidden());
    EXPECT_EQ(control<QDoubleSpinBox>("dataMaximum")->value(), 100.0);
    EXPECT_FALSE(control<QDoubleSpinBox>("dataMaximum")->isEnabled());
    EXPECT_GE(control<platform::ColorTriangle>("startTriangle")->minimumSize().width(), 100);
}

// Loading a map copies it: the dialog's map saves to the same bytes as the given one, while the
// controls show rounded values without that rounding reaching either map.
TEST_F(ColorMapDialogTest, OpeningCopiesTheMapAndRoundsNothing)
{
    ColorMap given;
    given.setObjectName(QStringLiteral("Depth"));
    given.setMin(0.123);
    given.setMax(9.876);
    given.setAutoMin(true);
    given.setEndMode(ColorMap::WRAP);
    given.setDirection(ColorMap::CCW);
    given.setStartColor(QColor(10, 20, 30, 40));
    given.setStartList({0, 2.5});
    given.setStopList({12.5f, 3.0});
    given.setColorList({QColor(Qt::white), QColor(Qt::green)});
    const QByteArray baGiven = given.save();

    m_dialog.setGradient(&given);
    // Different pointers prove the dialog made its own copy rather than adopting the caller's map.
    EXPECT_NE(m_dialog.getGradient(), &given);
    EXPECT_EQ(map().save(), baGiven);
    // The spin box shows two decimals, so 0.123 reads as 0.12; later the map's minimum is still
    // 0.123.
    EXPECT_EQ(control<QDoubleSpinBox>("rangeMinimum")->value(), 0.12);
    EXPECT_TRUE(control<QRadioButton>("wrapButton")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("CCWButton")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("autoMinimum")->isChecked());
    // The transparency slider shows the start colour's alpha, 40 here.
    EXPECT_EQ(control<QSlider>("startTransparency")->value(), 40);
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(0, 1)->text(), QStringLiteral("12.5"));
    EXPECT_EQ(table()->item(1, 2)->background().color(), QColor(Qt::green));

    // Edits reach the dialog's map only.
    control<QRadioButton>("clampButton")->click();
    // Setting the spin box's value emits its change signal, and that alone carries the new maximum
    // into the dialog's map.
    control<QDoubleSpinBox>("rangeMaximum")->setValue(20);
    control<QSlider>("startTransparency")->setValue(128);
    EXPECT_EQ(map().endMode(), ColorMap::CLAMP);
    EXPECT_EQ(map().getMax(), 20.0);
    // The minimum control was never edited, so the map keeps the full 0.123 even though the
    // control displays 0.12.
    EXPECT_EQ(map().getMin(), 0.123);
    // The slider changes only alpha: the start colour keeps its 10, 20, 30 and takes 128.
    EXPECT_EQ(map().startColor(), QColor(10, 20, 30, 128));
    // The caller's map is untouched byte for byte after all three edits.
    EXPECT_EQ(given.save(), baGiven);

    // Handing the dialog's own map in again reloads the controls from it.
    map().setMax(30);
    // Passing the dialog's own map back in reloads the controls from it, so a change made directly
    // on the map shows up, here as 30.
    m_dialog.setGradient(m_dialog.getGradient());
    EXPECT_EQ(control<QDoubleSpinBox>("rangeMaximum")->value(), 30.0);
}

// A map whose range is not known yet still opens as itself, not as the map shown before.
TEST_F(ColorMapDialogTest, AMapWithoutARangeOpensAsItself)
{
    // A first map with a black start colour is loaded so that, if the second load were dropped,
    // black would still show instead of yellow.
    ColorMap before;
    before.setStartColor(QColor(Qt::black));
    m_dialog.setGradient(&before);

    ColorMap given;
    given.setStartColor(QColor(Qt::yellow));
    given.setEndMode(ColorMap::CLAMP);
    given.setAutoMax(true);
    // A NaN maximum with autoMax set stands for a range not known yet; the dialog must still take
    // it whole.
    given.setMax(std::numeric_limits<double>::quiet_NaN());
    m_dialog.setGradient(&given);
    EXPECT_EQ(map().startColor(), QColor(Qt::yellow));
    EXPECT_EQ(map().endMode(), ColorMap::CLAMP);
    // NaN never compares equal to itself, so the check is isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(map().getMax()));
    EXPECT_TRUE(control<QRadioButton>("clampButton")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("autoMaximum")->isChecked());
}

// Each case drives one control and checks one field of the dialog's map. All cases run in order on
// the same dialog, so CW after CCW and cut after wrap prove a change back, not a default.
TEST_F(ColorMapDialogTest, ControlsWriteTheMap)
{
    struct Case {
        const char* szName;
        std::function<void()> act;
        std::function<bool(const ColorMap&)> check;
    };
    const Case aCases[] = {
        {"CCW", [&] { control<QRadioButton>("CCWButton")->click(); }, [](const ColorMap& m) { return m.direction() == ColorMap::CCW; }},
        {"CW", [&] { control<QRadioButton>("CWButton")->click(); }, [](const ColorMap& m) { return m.direction() == ColorMap::CW; }},
        {"wrap", [&] { control<QRadioButton>("wrapButton")->click(); }, [](const ColorMap& m) { return m.endMode() == ColorMap::WRAP; }},
        {"cut", [&] { control<QRadioButton>("cutButton")->click(); }, [](const ColorMap& m) { return m.endMode() == ColorMap::CUT; }},
        {"range min", [&] { control<QDoubleSpinBox>("rangeMinimum")->setValue(-5.5); }, [](const ColorMap& m) { return m.getMin() == -5.5; }},
        {"auto min", [&] { control<QCheckBox>("autoMinimum")->setChecked(true); }, [](const ColorMap& m) { return m.autoMin(); }},
        {"stop opacity", [&] { control<QSlider>("stopTransparency")->setValue(7); }, [](const ColorMap& m) { return m.stopColor().alpha() == 7; }},
        {"start triangle keeps the opacity",
         [&] {
             // The opacity is set first; the triangle then supplies cyan's RGB while the map keeps
             // alpha 100, giving 0, 255, 255, 100.
             control<QSlider>("startTransparency")->setValue(100);
             control<platform::ColorTriangle>("startTriangle")->setColor(Qt::cyan);
         },
         [](const ColorMap& m) { return m.startColor() == QColor(0, 255, 255, 100); }},
    };
    for (const Case& c : aCases) {
        c.act();
        EXPECT_TRUE(c.check(map())) << c.szName;
    }
    // The start-colour button shows the colour as a style sheet holding its RGB hex, without the
    // alpha.
    EXPECT_EQ(control<QPushButton>("startColor")->styleSheet(), QStringLiteral("background-color: #00ffff"));
}

TEST_F(ColorMapDialogTest, BandsAreAddedSelectedEditedAndDeleted)
{
    auto* poStart = control<QDoubleSpinBox>("startStaticRange");
    auto* poStop = control<QDoubleSpinBox>("endStaticRange");
    // With no band selected the band controls change nothing.
    poStart->setValue(5);
    poStop->setValue(2);
    EXPECT_TRUE(map().startList().isEmpty());

    // A band is stored as given, even backwards, in the colour the button shows.
    control<QPushButton>("addButton")->click();
    EXPECT_EQ(map().eval(3, 0, 0).alpha(), 0) << "a backwards band matches nothing";
    poStart->setValue(0);
    poStop->setValue(10);
    control<QPushButton>("addButton")->click();
    // Bands are kept in the order added; both take black, the colour the band colour button holds
    // by default.
    EXPECT_EQ(map().startList(), (QVariantList{5.0, 0.0}));
    EXPECT_EQ(map().stopList(), (QVariantList{2.0, 10.0}));
    EXPECT_EQ(map().colorList(), (QVariantList{QColor(Qt::black), QColor(Qt::black)}));
    // The second band [0, 10) covers 3, so the band colour wins over the cut range.
    EXPECT_EQ(map().eval(3, 0, 0), QColor(Qt::black));
    ASSERT_EQ(table()->rowCount(), 2);

    // Selecting loads the band's values without writing them back.
    table()->selectRow(0);
    EXPECT_EQ(poStart->value(), 5.0);
    EXPECT_EQ(poStop->value(), 2.0);
    EXPECT_EQ(map().startList(), (QVariantList{5.0, 0.0}));
    // With row 0 selected, editing the stop writes 8 into the first band only and refreshes its
    // table cell to "8".
    poStop->setValue(8);
    EXPECT_EQ(map().stopList(), (QVariantList{8.0, 10.0}));
    EXPECT_EQ(table()->item(0, 1)->text(), QStringLiteral("8"));

    // Delete removes the selected row 0, leaving only the [0, 10) band in all three lists and in
    // the table.
    control<QPushButton>("deleteButton")->click();
    EXPECT_EQ(map().startList(), QVariantList{0.0});
    EXPECT_EQ(map().colorList().size(), 1);
    EXPECT_EQ(table()->rowCount(), 1);
}

TEST_F(ColorMapDialogTest, PreviewFollowsTheDataRangeAndShowsTransparency)
{
    m_dialog.resize(610, 764);
    m_dialog.show();
    const QByteArray baBefore = map().save();
    // setDataRange fills the data spin boxes only; the map's saved bytes do not change.
    m_dialog.setDataRange(10, 20);
    EXPECT_EQ(control<QDoubleSpinBox>("dataMinimum")->value(), 10.0);
    EXPECT_EQ(map().save(), baBefore);

    // Over 0..100 the map's own 25..75 is cut at both ends: the checkerboard shows at the left.
    m_dialog.setDataRange(0, 100);
    // Over 0..100, x 0 falls below 25 and is cut to transparent, so the checkerboard drawn under
    // the gradient shows: black at x 0 and white at x 5.
    const QImage preview = control<QLabel>("gradientLabel")->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(preview.pixelColor(5, 0), QColor(Qt::white));
    // The middle column stands for 50, inside 25..75: fully opaque and coloured, not a checker
    // square.
    const int nMiddle = preview.width() / 2;
    EXPECT_EQ(preview.pixelColor(nMiddle, 0).alpha(), 255);
    EXPECT_NE(preview.pixelColor(nMiddle, 0), QColor(Qt::white));

    // A half-transparent start colour lets the checkerboard through inside the range.
    control<QDoubleSpinBox>("rangeMinimum")->setValue(0);
    control<QSlider>("startTransparency")->setValue(128);
    const QImage half = control<QLabel>("gradientLabel")->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_NE(half.pixelColor(0, 0), half.pixelColor(5, 0));
    EXPECT_NE(half.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(ColorMapDialogTest, ButtonsAskForFilesAndCloseTheDialog)
{
    // Open and Save only emit the dialog's signals here; the spies count one emission each.
    QSignalSpy open(&m_dialog, &ColorMapDialog::openButtonClicked);
    QSignalSpy save(&m_dialog, &ColorMapDialog::saveButtonClicked);
    control<QPushButton>("openButton")->click();
    control<QPushButton>("saveButton")->click();
    EXPECT_EQ(open.size(), 1);
    EXPECT_EQ(save.size(), 1);

    QSignalSpy finished(&m_dialog, &QDialog::finished);
    auto* poBox = control<QDialogButtonBox>("buttonBox");
    // Ok then Cancel on a dialog that was never shown still emit finished twice, first Accepted
    // then Rejected.
    poBox->button(QDialogButtonBox::Ok)->click();
    poBox->button(QDialogButtonBox::Cancel)->click();
    ASSERT_EQ(finished.size(), 2);
    // The first argument of finished is the result code.
    EXPECT_EQ(finished.at(0).first().toInt(), QDialog::Accepted);
    EXPECT_EQ(finished.at(1).first().toInt(), QDialog::Rejected);
}
