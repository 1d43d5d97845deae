// The edit, parallels and calibration-line dialogs, driven through their widgets without exec.
#include "OrlexViewer/CalLinesDlg.h"
#include "OrlexViewer/EditObjDlg.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"
#include "test_desktop_locale.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Returns the Del button the dialog puts in column 2 of a row, or null when that cell holds no
// push button, as for rows made by onAddPoint, so callers can test for its absence.
QPushButton* delButton(CEditObjDlg& dialog, int nRow)
{
    return qobject_cast<QPushButton*>(dialog.table()->cellWidget(nRow, 2));
}

// Reads one column from top to bottom; a row with no item in that column reads "-", so an empty
// cell still takes its place and shows in a failed comparison instead of shortening the list.
QStringList column(CEditObjDlg& dialog, int nColumn)
{
    QStringList texts;
    for (int nRow = 0; nRow < dialog.table()->rowCount(); ++nRow) {
        const QTableWidgetItem* pItem = dialog.table()->item(nRow, nColumn);
        texts << (pItem ? pItem->text() : QStringLiteral("-"));
    }
    return texts;
}

class PlanningDialogsTest : public ::testing::Test
{
protected:
    // Runs once for the suite, before any dialog converts between projected and geographic values,
    // so every format test below reads through the same projection file.
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        // Plate carree where one degree is 100,000 m.
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357"));
    }
};

TEST_F(PlanningDialogsTest, EditDialogShowsAndReturnsProjectedCoordinates)
{
    // Three points, so three rows, each with East and North cells and a Del button in column 2.
    CEditObjDlg dialog(3);
    // Flat east, north pairs: (100.5, 200.25), (300, 400) and (-50, 60.125).
    std::vector<float> points{100.5f, 200.25f, 300, 400, -50, 60.125f};
    dialog.setPoints(points, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit object"));
    // The dialog opens in the projected format, with each value written to six decimals.
    EXPECT_EQ(column(dialog, 0), (QStringList{"100.500000", "300.000000", "-50.000000"}));
    EXPECT_EQ(column(dialog, 1), (QStringList{"200.250000", "400.000000", "60.125000"}));
    for (int nRow = 0; nRow < 3; ++nRow)
        ASSERT_NE(delButton(dialog, nRow), nullptr);
    EXPECT_EQ(dialog.table()->horizontalHeaderItem(0)->text(), QStringLiteral("East"));

    dialog.setRuntimeParams(QStringLiteral("speed=4"));
    // accept is called directly instead of exec, so the test never blocks; it still sets the
    // result to Accepted, which equals 1.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.getRuntimeParams(), QStringLiteral("speed=4"));
    // coordinateList flattens the rows back into east, north pairs in row order, in the same
    // six-decimal text as the cells.
    EXPECT_EQ(dialog.coordinateList(),
              (QStringList{"100.500000", "200.250000", "300.000000", "400.000000", "-50.000000", "60.125000"}));
}

TEST_F(PlanningDialogsTest, DelButtonsDeleteTheirOwnRowAndAddedRowsNeedBothCells)
{
    CEditObjDlg dialog(4);
    std::vector<float> points{1, 2, 3, 4, 5, 6, 7, 8};
    dialog.setPoints(points, false);
    // Row 0 goes first; the button shown in row 2 afterwards is the one made for point 4.
    delButton(dialog, 0)->click();
    // After row 0 goes, the rows hold points 2, 3 and 4, so row 2 holds the (7, 8) button;
    // clicking it leaves (3, 4) and (5, 6), which shows that each button removes its own point
    // rather than a fixed row index.
    delButton(dialog, 2)->click();
    EXPECT_EQ(column(dialog, 0), (QStringList{"3.000000", "5.000000"}));

    // Two empty rows are appended, at indices 2 and 3.
    dialog.onAddPoint();
    dialog.onAddPoint();
    EXPECT_EQ(delButton(dialog, 2), nullptr) << "added rows have no Del button";
    dialog.table()->setItem(2, 0, new QTableWidgetItem(QStringLiteral("9")));
    dialog.table()->setItem(2, 1, new QTableWidgetItem(QStringLiteral("10")));
    // Row 3 gets an east value only. The expected list ends at 9, 10, so a row without both cells
    // is left out, and typed values come back as typed rather than reformatted.
    dialog.table()->setItem(3, 0, new QTableWidgetItem(QStringLiteral("11")));
    dialog.accept();
    EXPECT_EQ(dialog.coordinateList(), (QStringList{"3.000000", "4.000000", "5.000000", "6.000000", "9", "10"}));
}

// Deleted points stay deleted across format changes, and an added row keeps what was typed.
TEST_F(PlanningDialogsTest, DeletedPointsStayDeletedWhenTheFormatChanges)
{
    struct Case {
        const char* szName;
        bool bAddRow;
        std::vector<int> deleteRows;
        QStringList expected;
    };
    // Rows listed for deletion are clicked in that order. "two points" deletes row 2 before row 0,
    // so the first click does not shift the second target, leaving only (200, 2000). The added row
    // in the second case holds 9 and 10 and must survive the deletion of row 1.
    const Case cases[] = {
        {"first point", false, {0}, {"200.000000", "2000.000000", "300.000000", "3000.000000"}},
        {"middle point, a row added", true, {1}, {"100.000000", "1000.000000", "300.000000", "3000.000000", "9", "10"}},
        {"two points", false, {2, 0}, {"200.000000", "2000.000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CEditObjDlg dialog(3);
        std::vector<float> points{100, 1000, 200, 2000, 300, 3000};
        dialog.setPoints(points, false);
        if (c.bAddRow) {
            dialog.onAddPoint();
            dialog.table()->setItem(3, 0, new QTableWidgetItem(QStringLiteral("9")));
            dialog.table()->setItem(3, 1, new QTableWidgetItem(QStringLiteral("10")));
        }
        for (const int nRow : c.deleteRows)
            delButton(dialog, nRow)->click();
        // Switching to degrees (button 0) and back to projected (button 2) rebuilds the table. A
        // deleted point must not reappear, and the added row must keep its typed text.
        dialog.formatButtons()->button(0)->click();
        dialog.formatButtons()->button(2)->click();
        dialog.accept();
        EXPECT_EQ(dialog.coordinateList(), c.expected);
    }
}

TEST_F(PlanningDialogsTest, GeographicFormatsConvertBothWays)
{
    CEditObjDlg dialog(2);
    // (150000, 250000) and (50000, 1000); at 100,000 per degree these are longitude 1.5 with
    // latitude 2.5, and longitude 0.5 with latitude 0.01.
    std::vector<float> points{150000, 250000, 50000, 1000};
    dialog.setPoints(points, false);

    dialog.formatButtons()->button(0)->click();
    // In degrees the columns swap: latitude comes first, so column 0 holds the north values
    // divided by 100,000.
    EXPECT_EQ(dialog.table()->horizontalHeaderItem(0)->text(), QStringLiteral("Lat"));
    EXPECT_EQ(column(dialog, 0), (QStringList{"2.500000", "0.010000"}));
    EXPECT_EQ(column(dialog, 1), (QStringList{"1.500000", "0.500000"}));
    dialog.accept();
    // Accepting in a geographic format converts back to projected values, written with two
    // decimals rather than six.
    EXPECT_EQ(dialog.coordinateList(), (QStringList{"150000.00", "250000.00", "50000.00", "1000.00"}));

    dialog.formatButtons()->button(1)->click();
    // Button 1 writes the same latitudes in another notation: 2.5 reads 230 and 0.01 reads 0.6.
    // Accepting still returns the same projected pairs.
    EXPECT_EQ(column(dialog, 0), (QStringList{"230.000000", "0.600000"}));
    dialog.accept();
    EXPECT_EQ(dialog.coordinateList(), (QStringList{"150000.00", "250000.00", "50000.00", "1000.00"}));

    // Back to projected: typed values in the first rows are replaced by the stored points.
    dialog.table()->item(0, 0)->setText(QStringLiteral("7"));
    dialog.formatButtons()->button(2)->click();
    // The "7" typed in degrees is gone, because the projected view is rebuilt from the stored
    // points, not from the cells.
    EXPECT_EQ(column(dialog, 0), (QStringList{"150000.000000", "50000.000000"}));
}

// A point typed as the desktop writes decimals is that point; a cell that is no number keeps the
// dialog open with the point named (never a point at 0 or a request the library drops).
TEST_F(PlanningDialogsTest, EditDialogReadsPointsAsTypedOnTheDesktop)
{
    struct Case {
        const char* szDesktop;
        int nFormat; // 0: degrees, 2: projected
        const char* szFirst;
        const char* szSecond;
        QStringList expected; // the second point's coordinates
        const char* szRefusal;
    };
    // Each row gives the desktop locale, the format button, what is typed into point 2, the pair
    // expected back for it, and the refusal. On nb_NO, "2,5" and "1,5" in degrees give east 150000
    // and north 250000, and a dot is read there too. On "C" a comma is no number, so the dialog
    // refuses. Projected text comes back in shortest form: "150000.5", not six decimals.
    const Case cases[] = {
        {"nb_NO", 0, "2,5", "1,5", {"150000.00", "250000.00"}, ""},
        {"nb_NO", 0, "2.5", "1,5", {"150000.00", "250000.00"}, ""},
        {"de_DE", 0, "-2,5", "1,5", {"150000.00", "-250000.00"}, ""},
        {"nb_NO", 2, "150000,5", "250000", {"150000.5", "250000"}, ""},
        {"C", 2, "150000.5", "250000", {"150000.5", "250000"}, ""},
        {"C", 0, "2,5", "1.5", {}, "Point 2: \"2,5\" is no number."},
        {"nb_NO", 2, "150000", "abc", {}, "Point 2: \"abc\" is no number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.szDesktop) + ": " + c.szFirst + " " + c.szSecond);
        // The desktop locale is held for one case only, so each case reads its own decimal sign.
        const corvtest::DesktopLocale desktop(c.szDesktop);
        CEditObjDlg dialog(2);
        std::vector<float> points{100, 200, 300, 400};
        dialog.setPoints(points, false);
        dialog.formatButtons()->button(c.nFormat)->click();
        // Row 1 is the second point, which the refusal calls "Point 2".
        dialog.table()->item(1, 0)->setText(QLatin1String(c.szFirst));
        dialog.table()->item(1, 1)->setText(QLatin1String(c.szSecond));
        dialog.accept();
        EXPECT_EQ(dialog.refusal(), QLatin1String(c.szRefusal));
        // On refusal the dialog is not accepted and coordinateList stays empty, so no partial set
        // of points is handed on.
        if (*c.szRefusal) {
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(dialog.coordinateList().isEmpty());
            continue;
        }
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // mid(2) skips the first point's pair, which was left unchanged.
        EXPECT_EQ(dialog.coordinateList().mid(2), c.expected);
    }
}

TEST_F(PlanningDialogsTest, ParallelsAndCalibrationLineForms)
{
    CParallelsDlg parallels;
    EXPECT_EQ(parallels.windowTitle(), QStringLiteral("Make Parallels"));
    EXPECT_EQ(parallels.size(), QSize(260, 162));
    // No field has a validator: anything can be typed, and all checking happens when OK is
    // clicked, as the next test shows.
    for (QLineEdit* pEdit : {parallels.linesPort, parallels.linesStbd, parallels.distPort, parallels.distStbd}) {
        EXPECT_EQ(pEdit->validator(), nullptr);
        EXPECT_TRUE(pEdit->text().isEmpty());
    }
    parallels.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(parallels.result(), QDialog::Rejected);

    // Typed as the rows read: count, Tab, distance, Tab, count, Tab, distance. Filling a polygon
    // has no counts: Tab goes from one distance to the other.
    struct Typing {
        bool bFill;
        QStringList lstTyped;
        QStringList lstFields; // linesPort, distPort, linesStbd, distStbd
    };
    const Typing aTypings[] = {
        {false, {"2", "50", "3", "75"}, {"2", "50", "3", "75"}},
        {true, {"25", "30"}, {"", "25", "", "30"}},
    };
    for (const Typing& t : aTypings) {
        SCOPED_TRACE(t.bFill ? "fill" : "parallels");
        CParallelsDlg dialog;
        if (t.bFill)
            dialog.setFillPolygon();
        // The dialog must be shown and active so that keyboard focus and the Tab order apply;
        // keystrokes go to whichever widget has focus.
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 30000));
        // The first entry goes to the field focused on opening; each later one follows a Tab. In
        // fill mode, "25", Tab, "30" ends up in distPort and distStbd, so the count fields are not
        // on the Tab path.
        for (int i = 0; i < t.lstTyped.size(); ++i) {
            if (i > 0)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), t.lstTyped[i]);
        }
        EXPECT_EQ((QStringList{dialog.linesPort->text(), dialog.distPort->text(), dialog.linesStbd->text(), dialog.distStbd->text()}),
                  t.lstFields);
        // One more Tab after the last distance must reach cmbReverse in both modes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(dialog.cmbReverse));
    }

    // An empty count is none: the field says 0.
    EXPECT_EQ(parallels.linesPort->placeholderText(), QStringLiteral("0"));
    EXPECT_EQ(parallels.linesStbd->placeholderText(), QStringLiteral("0"));

    CCalLinesDlg lines;
    EXPECT_EQ(lines.windowTitle(), QStringLiteral("Select Lines"));
    // Extended selection lets several lines be picked at once.
    EXPECT_EQ(lines.lineList()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The button box exists but is hidden.
    EXPECT_TRUE(lines.findChild<QDialogButtonBox*>()->isHidden());
}

// Values that make no line are refused in the dialog, as the planning library would refuse them:
// counts are whole numbers from 0 to 50 and at least one is above 0, a side with lines needs a
// spacing in metres above 0 (below 1,000 km); filling takes the starboard spacing, else the port
// one. The dialog stays open with the values, the field at fault marked and the reason shown;
// typing into the field unmarks it.
TEST_F(PlanningDialogsTest, ValuesThatMakeNoLineAreRefusedInTheOpenDialog)
{
    struct Case {
        bool bFill;
        QStringList typed;  // lines to port, its distance, lines to starboard, its distance
        QStringList faults; // object names of the fields marked; none: accepted
        const char* szSaid;
        // "C" by default; only the last three cases pick a desktop with its own decimal sign.
        const char* szDesktop = "C";
    };
    // "1e6" is 1,000,000 m, that is 1,000 km, and is refused. "50" with "0.5" and a starboard
    // count of 0 is accepted: 50 is the top of the range, and a side with no lines needs no
    // spacing. In fill mode a bad starboard "x" is marked even though port holds 12, while with
    // starboard empty the port "0" is refused.
    const Case cases[] = {
        {false, {"", "", "", ""}, {"linesPort", "linesStbd"}, "Give the number of lines to port or to starboard."},
        {false, {"0", "5", "0", "5"}, {"linesPort", "linesStbd"}, "Give the number of lines to port or to starboard."},
        {false, {"2.5", "10", "", ""}, {"linesPort"}, "The number of lines to port must be a whole number from 0 to 50, not \"2.5\"."},
        {false, {"-1", "10", "1", "10"}, {"linesPort"}, "The number of lines to port must be a whole number from 0 to 50, not \"-1\"."},
        {false, {"", "", "51", "10"}, {"linesStbd"}, "The number of lines to starboard must be a whole number from 0 to 50, not \"51\"."},
        {false, {"3", "", "", ""}, {"distPort"}, "Give the distance to port."},
        {false, {"3", "abc", "", ""}, {"distPort"}, "The distance to port must be a number of metres above 0, not \"abc\"."},
        {false, {"", "", "2", "-5"}, {"distStbd"}, "The distance to starboard must be a number of metres above 0, not \"-5\"."},
        {false, {"", "", "2", "1e6"}, {"distStbd"}, "The distance to starboard must be a number of metres above 0, not \"1e6\"."},
        {false, {"", "", "2", "40"}, {}, ""},
        {false, {"50", "0.5", "0", ""}, {}, ""},
        {true, {"", "", "", ""}, {"distPort"}, "Give the distance between the lines."},
        {true, {"", "12", "", "x"}, {"distStbd"}, "The distance between the lines must be a number of metres above 0, not \"x\"."},
        {true, {"", "0", "", ""}, {"distPort"}, "The distance between the lines must be a number of metres above 0, not \"0\"."},
        {true, {"", "12", "", ""}, {}, ""},
        // A spacing as typed on a desktop that writes a decimal comma; elsewhere the comma is no number.
        {false, {"", "", "2", "12,5"}, {}, "", "nb_NO"},
        {true, {"", "0,5", "", ""}, {}, "", "de_DE"},
        {false, {"", "", "2", "12,5"}, {"distStbd"}, "The distance to starboard must be a number of metres above 0, not \"12,5\".", "en_US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(((c.bFill ? QStringLiteral("fill ") : QStringLiteral("parallels ")) + c.typed.join(QLatin1Char('|'))).toStdString()
                     + " on " + c.szDesktop);
        const corvtest::DesktopLocale desktop(c.szDesktop);
        CParallelsDlg dialog;
        if (c.bFill)
            dialog.setFillPolygon();
        dialog.show();
        // Same order as the typed column of the cases.
        QLineEdit* const fields[] = {dialog.linesPort, dialog.distPort, dialog.linesStbd, dialog.distStbd};
        for (int i = 0; i < 4; ++i)
            fields[i]->setText(c.typed[i]);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        if (c.faults.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // An accepted dialog hides itself.
            EXPECT_FALSE(dialog.isVisible());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        QStringList kept;
        QStringList marked;
        for (QLineEdit* pField : fields) {
            kept << pField->text();
            // Each faulty field carries a boolean "fault" property; its object name is what the
            // cases list.
            if (pField->property("fault").toBool())
                marked << pField->objectName();
        }
        EXPECT_EQ(kept, c.typed);
        // Both lists are sorted, so the order in which fields are marked does not matter.
        marked.sort();
        QStringList faults = c.faults;
        faults.sort();
        EXPECT_EQ(marked, faults);
        EXPECT_EQ(dialog.refusal(), QLatin1String(c.szSaid));
        // The first listed fault is looked up by object name, which must equal the member name
        // used in the cases.
        auto* pFirst = dialog.findChild<QLineEdit*>(c.faults.first());
        // Typing one character into the marked field must clear its mark without another click on
        // OK.
        QTest::keyClicks(pFirst, QStringLiteral("7"));
        EXPECT_FALSE(pFirst->property("fault").toBool());
    }
}

} // namespace
