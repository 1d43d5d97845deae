/*
 * Google Test checks of the variant property manager, the variant editor factory and the tree
 * browser, driven through real widgets, signal spies and synthetic mouse and key events. Two
 * parameterized tables cover value conversion per type and, for the richer types, the shown text,
 * the sub-property parts and one edit. BrowserTest connects a manager and factory to a shown
 * browser holding a Group with a Number inside, so editors can really open. Other tests check
 * signal counts, clamping, cycle refusal, painting of cells under an open editor, and teardown
 * when a property, factory or manager goes away first.
 */
#include <gtest/gtest.h>

#include "qttreepropertybrowser.h"
#include "test_wait.h"
#include "qtvariantproperty.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFont>
#include <QKeySequenceEdit>
#include <QLocale>
#include <QSizePolicy>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// One conversion case: the property type, the value passed to setValue, and what the property must
// hold afterwards.
struct ConvertCase
{
    const char* name;
    int type;
    QVariant input;
    QVariant expected; // invalid: the value stays as it was
};

class VariantManagerTest : public ::testing::TestWithParam<ConvertCase>
{
};

// Int cases get the range 1..8 so clamping shows, and enum cases get two names. One
// propertyChanged is expected only when the stored value actually moves; for EnumIndex the value
// is 0 before (the first name), so setting 1 expects one signal.
TEST_P(VariantManagerTest, ConvertsOrIgnoresValues)
{
    const ConvertCase& c = GetParam();
    QtVariantPropertyManager manager;
    QtVariantProperty* property = manager.addProperty(c.type, QStringLiteral("p"));
    ASSERT_NE(property, nullptr);
    if (c.type == QVariant::Int) {
        property->setAttribute(QStringLiteral("minimum"), 1);
        property->setAttribute(QStringLiteral("maximum"), 8);
    }
    if (c.type == QtVariantPropertyManager::enumTypeId())
        property->setAttribute(QStringLiteral("enumNames"), QStringList{"A", "B"});
    const QVariant before = property->value();
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);

    property->setValue(c.input);

    if (c.expected.isValid()) {
        EXPECT_EQ(property->value(), c.expected);
        // QVariant equality may convert between types, so the user type is compared too; this is
        // what shows StringFromInt stored a QString and not an int.
        EXPECT_EQ(property->value().userType(), c.expected.userType());
        EXPECT_EQ(changed.count(), before == c.expected ? 0 : 1);
    } else {
        EXPECT_EQ(property->value(), before);
        EXPECT_EQ(changed.count(), 0);
    }
}

// The name field of each case becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Types, VariantManagerTest,
    ::testing::Values(
        ConvertCase{"BoolFromText", QVariant::Bool, QStringLiteral("true"), true},
        ConvertCase{"IntClampedHigh", QVariant::Int, 42, 8},
        ConvertCase{"IntClampedLow", QVariant::Int, -3, 1},
        ConvertCase{"IntFromText", QVariant::Int, QStringLiteral("5"), 5},
        ConvertCase{"IntFromGarbageIgnored", QVariant::Int, QStringLiteral("five"), QVariant()},
        ConvertCase{"StringFromInt", QVariant::String, 12, QStringLiteral("12")},
        ConvertCase{"ColorFromName", QVariant::Color, QStringLiteral("#ff8000"),
                    QColor(255, 128, 0)},
        ConvertCase{"ColorFromGarbageIgnored", QVariant::Color, QStringLiteral("nope"),
                    QVariant()},
        ConvertCase{"EnumIndex", QtVariantPropertyManager::enumTypeId(), 1, 1},
        ConvertCase{"InvalidIgnored", QVariant::String, QVariant(), QVariant()},
        ConvertCase{"GroupTakesNoValue", QtVariantPropertyManager::groupTypeId(), true,
                    QVariant()}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

// A global, because a Qt message handler is a plain function and cannot carry state.
QStringList s_warnings;

// Only warnings are collected; other message types are dropped.
void collectWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        s_warnings << text;
}

// The handler is installed only around the two calls and restored before the checks. Each warning
// must name the rejected type or id, and the first must also carry the quoted property name.
TEST(VariantManager, UnsupportedTypeMakesNoPropertyAndSaysSo)
{
    QtVariantPropertyManager manager;
    s_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    EXPECT_EQ(manager.addProperty(QVariant::Polygon, QStringLiteral("k")), nullptr);
    EXPECT_EQ(manager.addProperty(-5), nullptr);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(manager.properties().isEmpty());
    // Each row left out is named in a warning.
    ASSERT_EQ(s_warnings.size(), 2);
    EXPECT_TRUE(s_warnings[0].contains(QLatin1String("QPolygon")) && s_warnings[0].contains(QLatin1String("\"k\"")))
        << s_warnings[0].toStdString();
    EXPECT_TRUE(s_warnings[1].contains(QLatin1String("-5"))) << s_warnings[1].toStdString();
}

// Setting 7 twice gives one valueChanged, carrying the property and the new QVariant; the second
// call changes nothing.
TEST(VariantManager, ValueChangeSignalsOnlyOnRealChange)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* property = manager.addProperty(QVariant::Int, QStringLiteral("n"));
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);

    property->setValue(7);
    property->setValue(7);

    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).value<QtProperty*>(), property);
    EXPECT_EQ(values.at(0).at(1).value<QVariant>(), QVariant(7));
    EXPECT_EQ(changed.count(), 1);
}

// Maximum 4 pulls the value from 10 down to 4 with one value signal. Minimum 6 then lifts the
// maximum to 6 and the value with it, so attributeChanged counts maximum, minimum and the dragged
// maximum: 3. An unknown attribute is neither stored nor signalled.
TEST(VariantManager, RangeAttributesKeepValueInside)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* property = manager.addProperty(QVariant::Int, QStringLiteral("n"));
    property->setValue(10);
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);
    QSignalSpy attributes(&manager, &QtVariantPropertyManager::attributeChanged);

    property->setAttribute(QStringLiteral("maximum"), 4);
    EXPECT_EQ(property->value(), QVariant(4));
    EXPECT_EQ(values.count(), 1);

    // A minimum above the maximum drags the maximum along.
    property->setAttribute(QStringLiteral("minimum"), 6);
    EXPECT_EQ(property->attributeValue(QStringLiteral("maximum")), QVariant(6));
    EXPECT_EQ(property->value(), QVariant(6));
    EXPECT_EQ(attributes.count(), 3);

    property->setAttribute(QStringLiteral("noSuchAttribute"), 1);
    EXPECT_FALSE(property->attributeValue(QStringLiteral("noSuchAttribute")).isValid());
    EXPECT_EQ(attributes.count(), 3);
}

// Bool text is "True", and colour text is "[r, g, b] (alpha)". An enum without names holds -1; a
// group has no value and an invalid value type, while an enum holds an Int even though its
// property type is the enum id.
TEST(VariantManager, TextsOfValues)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* flag = manager.addProperty(QVariant::Bool);
    QtVariantProperty* colour = manager.addProperty(QVariant::Color);
    QtVariantProperty* choice = manager.addProperty(QtVariantPropertyManager::enumTypeId());
    QtVariantProperty* group = manager.addProperty(QtVariantPropertyManager::groupTypeId());

    flag->setValue(true);
    colour->setValue(QColor(1, 2, 3));
    EXPECT_EQ(flag->valueText(), QStringLiteral("True"));
    EXPECT_EQ(colour->valueText(), QStringLiteral("[1, 2, 3] (255)"));

    EXPECT_EQ(choice->value(), QVariant(-1));
    choice->setAttribute(QStringLiteral("enumNames"), QStringList{"North", "South"});
    EXPECT_EQ(choice->value(), QVariant(0)); // names given: the first is chosen
    choice->setValue(1);
    EXPECT_EQ(choice->valueText(), QStringLiteral("South"));
    // An index without a name is shown as itself, not as a wrong name.
    choice->setValue(7);
    EXPECT_EQ(choice->value(), QVariant(7));
    EXPECT_EQ(choice->valueText(), QStringLiteral("7"));

    EXPECT_FALSE(group->hasValue());
    EXPECT_TRUE(choice->hasValue());
    EXPECT_EQ(group->valueType(), int(QVariant::Invalid));
    EXPECT_EQ(choice->valueType(), int(QVariant::Int));
    EXPECT_EQ(choice->propertyType(), QtVariantPropertyManager::enumTypeId());
}

// Each refused call would close a loop or repeat a child: c under a gives a→b→c→a, b under a gives
// a→b→a, a under itself is a loop, and b is already a child of a.
TEST(Property, SubPropertiesRefuseCycles)
{
    QtVariantPropertyManager manager;
    QtProperty* a = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "a");
    QtProperty* b = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "b");
    QtProperty* c = manager.addProperty(QVariant::Int, "c");
    a->addSubProperty(b);
    b->addSubProperty(c);

    c->addSubProperty(a);
    b->addSubProperty(a);
    a->addSubProperty(a);
    a->addSubProperty(b); // already there

    EXPECT_TRUE(c->subProperties().isEmpty());
    EXPECT_EQ(b->subProperties(), QList<QtProperty*>{c});
    EXPECT_EQ(a->subProperties(), QList<QtProperty*>{b});
}

// A browser with a manager and factory, shown so that editors can open.
class BrowserTest : public ::testing::Test
{
protected:
    // The factory is set before properties are added and the browser is shown, because editors
    // only open as index widgets of a visible tree.
    void SetUp() override
    {
        browser.setFactoryForManager(&manager, &factory);
        browser.resize(400, 300);
        browser.show();
        group = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "Group");
        number = manager.addProperty(QVariant::Int, "Number");
        number->setStatusTip("A number");
        group->addSubProperty(number);
    }

    // The browser's inner tree widget, the first one found among its children.
    QTreeWidget* tree() const { return browser.findChild<QTreeWidget*>(); }
    // child -1 means the top-level row itself.
    QTreeWidgetItem* row(int top, int child = -1) const
    {
        QTreeWidgetItem* item = tree()->topLevelItem(top);
        return child < 0 ? item : item->child(child);
    }
    // The index widget of the current row, or null when no editor is open there.
    QWidget* openEditor() const { return tree()->indexWidget(tree()->currentIndex()); }

    // Members are destroyed in reverse order, so the browser goes first, then the factory and the
    // manager.
    QtVariantPropertyManager manager;
    QtVariantEditorFactory factory;
    QtTreePropertyBrowser browser;
    QtVariantProperty* group = nullptr;
    QtVariantProperty* number = nullptr;
};

// Adding the same top-level property twice gives null. Column 1 holds the value text, so Number
// shows "0" and then "12" after the change, and the rename shows in column 0. Text sits at top
// level and under Group, so it has two browser items; deleting it removes both.
TEST_F(BrowserTest, TreeFollowsPropertiesAndTheirChanges)
{
    QtBrowserItem* top = browser.addProperty(group);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(browser.addProperty(group), nullptr);
    ASSERT_EQ(top->children().size(), 1);
    EXPECT_EQ(top->children().at(0)->property(), number);
    EXPECT_EQ(row(0)->text(0), QStringLiteral("Group"));
    EXPECT_EQ(row(0, 0)->text(1), QStringLiteral("0"));

    number->setValue(12);
    number->setPropertyName("Count");
    EXPECT_EQ(row(0, 0)->text(0), QStringLiteral("Count"));
    EXPECT_EQ(row(0, 0)->text(1), QStringLiteral("12"));

    // A sub-property added later shows under every place of its parent.
    QtVariantProperty* text = manager.addProperty(QVariant::String, "Text");
    browser.addProperty(text);
    group->addSubProperty(text);
    ASSERT_EQ(row(0)->childCount(), 2);
    EXPECT_EQ(row(0, 1)->text(0), QStringLiteral("Text"));
    EXPECT_EQ(browser.items(text).size(), 2);

    group->removeSubProperty(number);
    EXPECT_EQ(row(0)->childCount(), 1);
    EXPECT_TRUE(browser.items(number).isEmpty());

    delete text;
    EXPECT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(row(0)->childCount(), 0);
    EXPECT_EQ(browser.properties(), QList<QtProperty*>{group});
}

// The second setCurrentItem with the same item sends nothing. The click at x 20 falls in the name
// column of the Group row. Removing Group ends with a null current item, announced by the last
// signal.
TEST_F(BrowserTest, CurrentItemSignalsOnlyOnChange)
{
    QtBrowserItem* top = browser.addProperty(group);
    QtBrowserItem* child = top->children().at(0);
    QSignalSpy current(&browser, &QtAbstractPropertyBrowser::currentItemChanged);

    browser.setCurrentItem(child);
    browser.setCurrentItem(child);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).value<QtBrowserItem*>(), child);
    EXPECT_EQ(tree()->currentItem(), row(0, 0));

    // A click on a row in the tree reaches the browser's signal.
    const QRect rect = tree()->visualItemRect(row(0));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, QPoint(20, rect.center().y()));
    ASSERT_EQ(current.count(), 2);
    EXPECT_EQ(browser.currentItem(), top);

    // Removing the current row clears or moves the current item; never a dangling one.
    browser.removeProperty(group);
    EXPECT_EQ(browser.currentItem(), nullptr);
    EXPECT_EQ(current.last().at(0).value<QtBrowserItem*>(), nullptr);
}

// Rows start expanded without a signal; each operator-style setExpanded call then sends exactly
// one signal carrying the item.
TEST_F(BrowserTest, ExpandAndCollapseSignalOperatorChangesOnly)
{
    QSignalSpy expanded(&browser, &QtTreePropertyBrowser::expanded);
    QSignalSpy collapsed(&browser, &QtTreePropertyBrowser::collapsed);
    QtBrowserItem* top = browser.addProperty(group);
    // New rows start expanded without telling anyone.
    EXPECT_TRUE(browser.isExpanded(top));
    EXPECT_EQ(expanded.count(), 0);

    browser.setExpanded(top, false);
    ASSERT_EQ(collapsed.count(), 1);
    EXPECT_EQ(collapsed.at(0).at(0).value<QtBrowserItem*>(), top);
    EXPECT_FALSE(row(0)->isExpanded());

    browser.setExpanded(top, true);
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded.at(0).at(0).value<QtBrowserItem*>(), top);
}

// Editing the Group row still makes it current but opens no editor. The spin box takes its range
// and value from the attributes. The later maximum of 6 clamps both the open spin box and the
// stored value from 7 to 6.
TEST_F(BrowserTest, EditorOpensOnTheItemAndWritesThrough)
{
    number->setAttribute("minimum", 1);
    number->setAttribute("maximum", 8);
    number->setValue(3);
    QtBrowserItem* top = browser.addProperty(group);
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);

    browser.editItem(top); // a group row has no editor
    EXPECT_EQ(browser.currentItem(), top);
    EXPECT_EQ(openEditor(), nullptr);

    browser.editItem(top->children().at(0));
    auto* spin = qobject_cast<QSpinBox*>(openEditor());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(browser.currentItem(), top->children().at(0));
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 8);
    EXPECT_EQ(spin->value(), 3);

    spin->setValue(5);
    EXPECT_EQ(number->value(), QVariant(5));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QtProperty*>(), number);

    // A change made by the program shows in the open editor without coming back as an edit.
    number->setValue(7);
    EXPECT_EQ(spin->value(), 7);
    number->setAttribute("maximum", 6);
    EXPECT_EQ(spin->maximum(), 6);
    EXPECT_EQ(spin->value(), 6);
    EXPECT_EQ(number->value(), QVariant(6));
}

// Each kind writes on the user's change: toggling the check box, typing "ab" (one textEdited per
// key), and choosing index 1, which the third row then shows as "Median".
TEST_F(BrowserTest, EditorsOfEachKind)
{
    QtVariantProperty* flag = manager.addProperty(QVariant::Bool, "Flag");
    QtVariantProperty* text = manager.addProperty(QVariant::String, "Text");
    QtVariantProperty* choice = manager.addProperty(QtVariantPropertyManager::enumTypeId(), "C");
    choice->setAttribute("enumNames", QStringList{"Min", "Median"});
    QtBrowserItem* flagItem = browser.addProperty(flag);
    QtBrowserItem* textItem = browser.addProperty(text);
    QtBrowserItem* choiceItem = browser.addProperty(choice);

    browser.editItem(flagItem);
    auto* check = qobject_cast<QCheckBox*>(openEditor());
    ASSERT_NE(check, nullptr);
    check->setChecked(true);
    EXPECT_EQ(flag->value(), QVariant(true));

    browser.editItem(textItem);
    auto* line = qobject_cast<QLineEdit*>(openEditor());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, "ab");
    EXPECT_EQ(text->value(), QVariant(QStringLiteral("ab")));

    browser.editItem(choiceItem);
    auto* combo = qobject_cast<QComboBox*>(openEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    EXPECT_EQ(choice->value(), QVariant(1));
    EXPECT_EQ(tree()->topLevelItem(2)->text(1), QStringLiteral("Median"));
}

// One click on a check box's value toggles it, as the operator expects: whether its editor is
// open already or the click opens it (the first click only opened the editor before), after a
// click elsewhere and after its group was closed and opened again. The name only selects the row;
// a press released off the box changes nothing.
TEST_F(BrowserTest, OneClickTogglesACheckBox)
{
    QtVariantProperty* flag = manager.addProperty(QVariant::Bool, "Flag");
    group->addSubProperty(flag);
    QtBrowserItem* top = browser.addProperty(group);
    QWidget* viewport = tree()->viewport();
    // Where the pointer is: in the flag's row or the number's, over its name or its value.
    const auto at = [&](int child, bool value) {
        const QRect rect = tree()->visualItemRect(row(0, child));
        const int x = value ? tree()->header()->sectionViewportPosition(1) + 8 : 20;
        return QPoint(x, rect.center().y());
    };
    // The window system gives the press to the widget under the pointer, and the move and the
    // release to the same one.
    QPointer<QWidget> pressed;
    QPoint pressedAt;
    // The press goes to the widget under the point, which is the open editor if there is one,
    // otherwise the viewport.
    const auto press = [&](QPoint point) {
        QWidget* under = viewport->childAt(point);
        pressed = under ? under : viewport;
        pressedAt = point;
        QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->mapFrom(viewport, point));
    };
    // The move and release go to the widget that took the press even when the pointer has left it,
    // matching a pointer grab.
    const auto release = [&](QPoint point) {
        ASSERT_TRUE(pressed);
        const QPoint local = pressed->mapFrom(viewport, point);
        QMouseEvent move(QEvent::MouseMove, local, pressed->mapToGlobal(local), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pressed, &move);
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(viewport, point));
    };
    const auto click = [&](QPoint point) {
        press(point);
        release(point);
    };
    // Each step's expected flag value after it runs: false, true, false, true, false, and false
    // again for the press released off the box. The click on the number's value only opens its
    // editor.
    const struct {
        const char* name;
        std::function<void()> act;
        bool value;
    } steps[] = {
        {"the name clicked", [&] { click(at(1, false)); }, false},
        {"the value clicked, its editor not open", [&] { click(at(1, true)); }, true},
        {"the value clicked, its editor open", [&] { click(at(1, true)); }, false},
        {"after a click on the number's value", [&] { click(at(0, true)); click(at(1, true)); }, true},
        {"after its group was closed and opened",
         [&] {
             browser.setExpanded(top, false);
             browser.setExpanded(top, true);
             click(at(1, true));
         },
         false},
        {"pressed and released over its name", [&] { click(at(0, true)); press(at(1, true)); release(at(1, false)); }, false},
    };
    // SCOPED_TRACE labels any failure with the step's name; both the stored value and the row's
    // text are checked.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(flag->value(), QVariant(step.value));
        EXPECT_EQ(row(0, 1)->text(1), step.value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    // Nothing else was written on the way.
    EXPECT_EQ(number->value(), QVariant(0));
}

// One row of each kind beyond the basic ones: the text of a value, the parts a compound value
// is shown in, and an edit made in the editor of the row or of one of its parts.
struct RowCase
{
    // Case name, also used as the test's parameter and as the property name.
    const char* name;
    int type;
    QVariant value;
    QString text;
    QStringList parts;
    QStringList partTexts; // empty: not checked
    int editedPart;        // -1: the row's own editor
    // Acts on the editor opened for the row or for the chosen part.
    std::function<void(QWidget*)> edit;
    // The whole property's value expected after the edit.
    QVariant edited;
};

// On a type mismatch, records a failure naming the editor's class and returns null, so the edit
// lambdas skip their action.
template <class Editor>
Editor* editorAs(QWidget* editor)
{
    auto* typed = qobject_cast<Editor*>(editor);
    if (!typed)
        ADD_FAILURE() << "editor is a " << (editor ? editor->metaObject()->className() : "null");
    return typed;
}

std::function<void(QWidget*)> spinTo(int value)
{
    return [value](QWidget* e) {
        if (auto* spin = editorAs<QSpinBox>(e))
            spin->setValue(value);
    };
}

std::function<void(QWidget*)> doubleSpinTo(double value)
{
    return [value](QWidget* e) {
        if (auto* spin = editorAs<QDoubleSpinBox>(e))
            spin->setValue(value);
    };
}

std::function<void(QWidget*)> check(bool on)
{
    return [on](QWidget* e) {
        if (auto* box = editorAs<QCheckBox>(e))
            box->setChecked(on);
    };
}

// The ASSERT ends only this lambda when the text is missing; the failure is still recorded.
std::function<void(QWidget*)> chooseText(const QString& text)
{
    return [text](QWidget* e) {
        auto* combo = editorAs<QComboBox>(e);
        if (!combo)
            return;
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    };
}

// Cursors compare by shape.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Other values must match in both user type and equality, since QVariant equality alone may
    // convert between types.
    if (a.userType() == QMetaType::QCursor && b.userType() == QMetaType::QCursor)
        return a.value<QCursor>().shape() == b.value<QCursor>().shape();
    return a.userType() == b.userType() && a == b;
}

QFont latoFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Lato"), pointSize);
    font.setBold(bold);
    return font;
}

// Only the horizontal stretch is set; the vertical one stays 0.
QSizePolicy policy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical, int stretch)
{
    QSizePolicy result(horizontal, vertical);
    result.setHorizontalStretch(stretch);
    return result;
}

// Expected date and time texts are built from the current locale's short formats, with a space
// between them for the combined value.
std::vector<RowCase> rowCases()
{
    const QString date = QLocale().dateFormat(QLocale::ShortFormat);
    const QString time = QLocale().timeFormat(QLocale::ShortFormat);
    const QDateTime moment(QDate(2024, 2, 29), QTime(13, 45));
    const QStringList xy{"X", "Y"};
    const QStringList size{"Width", "Height"};
    const QStringList rect{"X", "Y", "Width", "Height"};
    const int flag = QtVariantPropertyManager::flagTypeId();
    // Flag bits follow the names Left=1, Right=2, Top=4: value 5 reads "Left|Top", and checking
    // Right gives 7. Value 9 has the unnamed bit 8, so it reads "Left", and clearing Left leaves
    // 8.
    return {
        {"Date", QVariant::Date, QDate(2024, 2, 29), QDate(2024, 2, 29).toString(date), {}, {}, -1,
         [](QWidget* e) {
             if (auto* edit = editorAs<QDateEdit>(e))
                 edit->setDate(QDate(2024, 3, 1));
         },
         QDate(2024, 3, 1)},
        {"Time", QVariant::Time, QTime(13, 45), QTime(13, 45).toString(time), {}, {}, -1,
         [](QWidget* e) {
             if (auto* edit = editorAs<QTimeEdit>(e))
                 edit->setTime(QTime(8, 5));
         },
         QTime(8, 5)},
        {"DateTime", QVariant::DateTime, moment, moment.toString(date + ' ' + time), {}, {}, -1,
         [moment](QWidget* e) {
             if (auto* edit = editorAs<QDateTimeEdit>(e))
                 edit->setDateTime(moment.addDays(1));
         },
         moment.addDays(1)},
        {"KeySequence", QVariant::KeySequence, QKeySequence(QStringLiteral("Ctrl+K")),
         QKeySequence(QStringLiteral("Ctrl+K")).toString(QKeySequence::NativeText), {}, {}, -1,
         [](QWidget* e) {
             // The edit hands its sequence on once the operator has stopped typing.
             auto* edit = editorAs<QKeySequenceEdit>(e);
             if (!edit)
                 return;
             QSignalSpy finished(edit, &QKeySequenceEdit::editingFinished);
             QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
             EXPECT_TRUE(corvtest::waitUntil([&] { return finished.count() > 0; }));
         },
         QKeySequence(Qt::CTRL + Qt::Key_J)},
        {"Char", QVariant::Char, QChar('a'), "a", {}, {}, -1,
         [](QWidget* e) {
             if (auto* edit = editorAs<QLineEdit>(e))
                 QTest::keyClick(edit, 'z');
         },
         QChar('z')},
        {"Cursor", QVariant::Cursor, QVariant::fromValue(QCursor(Qt::IBeamCursor)), "IBeam", {}, {},
         -1, chooseText("Wait"), QVariant::fromValue(QCursor(Qt::WaitCursor))},
        {"LocaleCountry", QVariant::Locale, QLocale(QLocale::German, QLocale::Austria),
         "German, Austria", {"Language", "Country"}, {"German", "Austria"}, 1,
         chooseText("Germany"), QLocale(QLocale::German, QLocale::Germany)},
        // A country the new language has no locale for gives way to the language's own.
        {"LocaleLanguage", QVariant::Locale, QLocale(QLocale::German, QLocale::Austria),
         "German, Austria", {"Language", "Country"}, {}, 0, chooseText("French"),
         QLocale(QLocale::French, QLocale::France)},
        {"Point", QVariant::Point, QPoint(3, -4), "(3, -4)", xy, {"3", "-4"}, 1, spinTo(7),
         QPoint(3, 7)},
        {"PointF", QVariant::PointF, QPointF(1.5, -2.25), "(1.50, -2.25)", xy, {}, 0,
         doubleSpinTo(0.75), QPointF(0.75, -2.25)},
        {"Size", QVariant::Size, QSize(640, 480), "640 x 480", size, {"640", "480"}, 0,
         spinTo(800), QSize(800, 480)},
        {"SizeF", QVariant::SizeF, QSizeF(1.5, 2), "1.50 x 2.00", size, {}, 1, doubleSpinTo(3.25),
         QSizeF(1.5, 3.25)},
        {"Rect", QVariant::Rect, QRect(1, 2, 30, 40), "[(1, 2), 30 x 40]", rect,
         {"1", "2", "30", "40"}, 0, spinTo(5), QRect(5, 2, 30, 40)},
        {"RectF", QVariant::RectF, QRectF(0.5, 1, 2, 3), "[(0.50, 1.00), 2.00 x 3.00]", rect, {}, 3,
         doubleSpinTo(4.5), QRectF(0.5, 1, 2, 4.5)},
        {"SizePolicy", QVariant::SizePolicy,
         QVariant::fromValue(policy(QSizePolicy::Preferred, QSizePolicy::Expanding, 2)),
         "[Preferred, Expanding, 2, 0]",
         {"Horizontal Policy", "Vertical Policy", "Horizontal Stretch", "Vertical Stretch"},
         {"Preferred", "Expanding", "2", "0"}, 0, chooseText("Fixed"),
         QVariant::fromValue(policy(QSizePolicy::Fixed, QSizePolicy::Expanding, 2))},
        {"Font", QVariant::Font, latoFont(12, false), "[Lato, 12]",
         {"Family", "Point Size", "Bold", "Italic", "Underline", "Strikeout", "Kerning"},
         {"Lato", "12", "False", "False", "False", "False", "True"}, 2, check(true),
         latoFont(12, true)},
        {"Flag", flag, 5, "Left|Top", {"Left", "Right", "Top"}, {"True", "False", "True"}, 1,
         check(true), 7},
        // Bits without a name stay as they are.
        {"FlagKeepsUnnamedBits", flag, 9, "Left", {"Left", "Right", "Top"}, {}, 0, check(false),
         8},
    };
}

// The table holds cursors, fonts and key sequences, so it is built once the application exists.
const char* const kRowCaseNames[] = {
    "Date",  "Time",  "DateTime", "KeySequence", "Char",       "Cursor", "LocaleCountry",
    "LocaleLanguage", "Point", "PointF", "Size", "SizeF", "Rect", "RectF", "SizePolicy", "Font",
    "Flag", "FlagKeepsUnnamedBits"};

// Parameterized by case name only; the case itself is looked up in the table.
class RowTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RowTest, ShowsTheValueAndTakesAnEdit)
{
    // Built once, on the first run, when the application already exists. The size check keeps the
    // table and the name list in step.
    static const std::vector<RowCase> cases = rowCases();
    ASSERT_EQ(cases.size(), std::size(kRowCaseNames));
    const auto found = std::find_if(cases.begin(), cases.end(), [](const RowCase& c) {
        return std::strcmp(c.name, GetParam()) == 0;
    });
    ASSERT_NE(found, cases.end());
    const RowCase& c = *found;
    QtVariantPropertyManager manager;
    QtVariantEditorFactory factory;
    QtTreePropertyBrowser browser;
    browser.setFactoryForManager(&manager, &factory);
    browser.resize(500, 400);
    browser.show();
    QtVariantProperty* property = manager.addProperty(c.type, QString::fromLatin1(c.name));
    ASSERT_NE(property, nullptr);
    // A flag property holds an Int value; every other kind holds its own type.
    EXPECT_EQ(property->valueType(), c.type == QtVariantPropertyManager::flagTypeId()
                                         ? int(QVariant::Int)
                                         : c.type);
    // The flag names must exist before the value, so that the parts are there to show it.
    if (c.type == QtVariantPropertyManager::flagTypeId())
        property->setAttribute(QStringLiteral("flagNames"), QStringList{"Left", "Right", "Top"});
    property->setValue(c.value);
    EXPECT_TRUE(sameValue(property->value(), c.value));
    QtBrowserItem* item = browser.addProperty(property);
    auto* tree = browser.findChild<QTreeWidget*>();
    EXPECT_EQ(tree->topLevelItem(0)->text(1), c.text);

    QStringList parts;
    QStringList partTexts;
    // Parts are the row's children in browser order, with their names and texts.
    for (QtBrowserItem* part : item->children()) {
        parts << part->property()->propertyName();
        partTexts << part->property()->valueText();
    }
    EXPECT_EQ(parts, c.parts);
    if (!c.partTexts.isEmpty()) {
        EXPECT_EQ(partTexts, c.partTexts);
    }

    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    // An editedPart of -1 edits the row itself, otherwise the part at that index.
    browser.editItem(c.editedPart < 0 ? item : item->children().value(c.editedPart));
    QWidget* editor = tree->indexWidget(tree->currentIndex());
    ASSERT_NE(editor, nullptr);
    c.edit(editor);

    EXPECT_TRUE(sameValue(property->value(), c.edited))
        << property->valueText().toStdString();
    EXPECT_EQ(tree->topLevelItem(0)->text(1), property->valueText());
    // At least one propertyChanged must name the whole property, not just the edited part.
    bool wholeChanged = false;
    for (const QList<QVariant>& signal : qAsConst(changed))
        wholeChanged = wholeChanged || signal.at(0).value<QtProperty*>() == property;
    EXPECT_TRUE(wholeChanged);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RowTest, ::testing::ValuesIn(kRowCaseNames),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Names A and B with value 3 give two parts. Adding C makes a third, keeps B checked and leaves
// the value 3. The count is 2 wholes + 3 flag parts + 4 size-policy parts = 9.
TEST(VariantManager, PartsBelongToTheirWhole)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* flags = manager.addProperty(QtVariantPropertyManager::flagTypeId(), "f");
    QtVariantProperty* sizing = manager.addProperty(QVariant::SizePolicy, "p");
    ASSERT_NE(flags, nullptr);
    ASSERT_NE(sizing, nullptr);
    flags->setAttribute(QStringLiteral("flagNames"), QStringList{"A", "B"});
    flags->setValue(3);
    ASSERT_EQ(flags->subProperties().size(), 2);

    // New names make new parts, showing the value as it is.
    flags->setAttribute(QStringLiteral("flagNames"), QStringList{"A", "B", "C"});
    ASSERT_EQ(flags->subProperties().size(), 3);
    EXPECT_EQ(flags->subProperties().at(2)->propertyName(), QStringLiteral("C"));
    EXPECT_EQ(manager.variantProperty(flags->subProperties().at(1))->value(), QVariant(true));
    EXPECT_EQ(flags->value(), QVariant(3));
    EXPECT_EQ(manager.properties().size(), 2 + 3 + 4);

    // A part given a value that fits no whole is put back.
    auto* horizontal = manager.variantProperty(sizing->subProperties().at(0));
    const QVariant before = sizing->value();
    // 99 is not a size-policy choice, so the whole stays as it was and the part reads 0 again.
    horizontal->setValue(99);
    EXPECT_EQ(sizing->value(), before);
    EXPECT_EQ(horizontal->value(), QVariant(0));

    // Deleting a whole takes its parts with it, which leaves the manager empty.
    delete flags;
    delete sizing;
    EXPECT_TRUE(manager.properties().isEmpty());
}

// A cell painted on its own: true when anything but its background was drawn.
bool cellShowsText(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // Paints the item's column 1 into a white 120 by 24 image through the tree's delegate, then
    // compares every pixel with the top-left one.
    QImage image(120, 24, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = image.rect();
    option.widget = tree;
    tree->itemDelegate()->paint(&painter, option, tree->model()->index(tree->indexOfTopLevelItem(item), 1));
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// Both rows hold true, but only the row without an open editor should draw its value text under
// the cell.
TEST_F(BrowserTest, OpenEditorIsNotDrawnOverTheValueText)
{
    QtVariantProperty* open = manager.addProperty(QVariant::Bool, "Open");
    QtVariantProperty* closed = manager.addProperty(QVariant::Bool, "Closed");
    open->setValue(true);
    closed->setValue(true);
    QtBrowserItem* openItem = browser.addProperty(open);
    browser.addProperty(closed);
    browser.editItem(openItem);
    ASSERT_NE(qobject_cast<QCheckBox*>(openEditor()), nullptr);
    EXPECT_FALSE(cellShowsText(tree(), row(0)));
    EXPECT_TRUE(cellShowsText(tree(), row(1)));
}

TEST_F(BrowserTest, NamesAreShownInFull)
{
    const QString name = QStringLiteral("Show Realtime Positions and a much longer name");
    QtVariantProperty* flag = manager.addProperty(QVariant::Bool, name);
    browser.addProperty(flag);
    browser.resize(260, 200);
    QCoreApplication::processEvents();
    // After the resize is processed, the name column must still be at least as wide as the long
    // name's text.
    EXPECT_GE(tree()->header()->sectionSize(0), tree()->fontMetrics().horizontalAdvance(name));
}

TEST_F(BrowserTest, DeletingAPropertyWithOpenEditorIsSafe)
{
    QtVariantProperty* text = manager.addProperty(QVariant::String, "Text");
    QtBrowserItem* item = browser.addProperty(text);
    browser.editItem(item);
    QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(openEditor());
    ASSERT_FALSE(line.isNull());

    // Deleting the property may or may not delete the open editor, so keys are sent only if it
    // still exists, and the row must be gone either way.
    delete text;
    if (line)
        QTest::keyClicks(line, "x"); // writes to nothing
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
}

TEST(Browser, FactoryAndManagerMayDieFirst)
{
    QtTreePropertyBrowser browser;
    auto manager = std::make_unique<QtVariantPropertyManager>();
    auto factory = std::make_unique<QtVariantEditorFactory>();
    browser.setFactoryForManager(manager.get(), factory.get());
    browser.addProperty(manager->addProperty(QVariant::Int, "n"));
    // The factory goes first and then the manager; the browser must drop the manager's properties
    // and its rows with them.
    factory.reset();
    manager.reset();
    EXPECT_TRUE(browser.properties().isEmpty());
    EXPECT_TRUE(browser.topLevelItems().isEmpty());
}

} // namespace
