/*
 * Tests the property pages (CAppPropertiesNode), the options and preferences dialogs and the
 * control pane against two CTestGroup groups that the fixture loads and registers with the
 * CSettingsManager singleton. A page row is addressed by a property id that folds a group id and a
 * setting id together, and the page carries edits between that row and the group's CSetting. Most
 * tests build a page after the fixture has run, call activate, then drive the browser by finding
 * the editor widget the tree opens for the current row. They then check the setting's value and
 * dirty flag, the group's m_lstSets record of values set on it, and its m_nAfterApply count.
 * Dialog and pane tests add pages with addNode, then activate and init before showing, as the main
 * window does.
 */
#include <gtest/gtest.h>

#include "TestGroup.h"

#include "QtAppFramework/AppPropertiesNode.h"
#include "QtAppFramework/ControlPane.h"
#include "QtAppFramework/OptionsDialog.h"
#include "QtAppFramework/SettingsManager.h"

#include <qttreepropertybrowser.h>
#include <qtvariantproperty.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Group ids of the two test groups. Pages find their settings by these ids, so they must match the
// ids the fixture registers its CTestGroup instances under.
constexpr int kGroup = 64;
constexpr int kOther = 128;

// Item values equal their indices here. EnumTableMapsIndexToValue uses values that differ from the
// index.
const PropertyEnumItem kLight[] = {{"North West", 0}, {"North East", 1}};

// Head (group row), Light (enum), Width (int) of group 64.
class CTestPage : public CAppPropertiesNode
{
public:
    // The name has a default so that CTwoPages can hold two of these under different names. init
    // runs last and fills the rows from the registered groups, so the fixture must register them
    // before a page is built.
    explicit CTestPage(const QString& strName = QStringLiteral("Test Page"))
        : CAppPropertiesNode(strName, nullptr)
    {
        addTopLevelSetting(PropertyType::Group, kGroup, 0, "General", "General settings.");
        addSubSetting(kGroup, 0, PropertyType::Enum, kGroup, 1, "Light Direction",
                      "Where the light comes from.", kLight, 2);
        addSubSetting(kGroup, 0, PropertyType::Int, kGroup, 2, "Width", "Line width.");
        collapseAll();
        init();
    }

    QtVariantProperty* row(int nSettingId) const
    {
        // Returns the variant property of setting nSettingId in group 64.
        return manager()->variantProperty(property(propertyId(kGroup, nSettingId)));
    }
    QtBrowserItem* item(int nSettingId) const
    {
        // QList::value(0) gives nullptr when the property has no browser item yet, for example
        // when its group row was never expanded.
        return browser()->items(property(propertyId(kGroup, nSettingId))).value(0);
    }
};

// One Bool row of group 128.
class COtherPage : public CAppPropertiesNode
{
public:
    COtherPage() : CAppPropertiesNode(QStringLiteral("Other Page"), nullptr)
    {
        // A single Bool top-level row for setting 0 of group 128, so a dialog has a second page.
        addTopLevelSetting(PropertyType::Bool, kOther, 0, "Enabled", "On or off.");
        init();
    }
};

// The (title, description) pairs a node reports.
QList<QPair<QString, QString>>* recordInfo(CSettingsNodeComponent* poNode)
{
    // The list is heap-allocated and deleted when the node is destroyed. Callers must not delete
    // the returned pointer, and it lives exactly as long as the node.
    auto* poRecord = new QList<QPair<QString, QString>>();
    // The context object is the node itself, so the connection goes away with the node. The lambda
    // takes QString references to match the signal's signature.
    QObject::connect(poNode, &CSettingsNodeComponent::settingInfo, poNode,
                     [poRecord](QString& strTitle, QString& strDescription) {
                         poRecord->append(qMakePair(strTitle, strDescription));
                     });
    QObject::connect(poNode, &QObject::destroyed, [poRecord] { delete poRecord; });
    return poRecord;
}

class OptionPagesTest : public ::testing::Test
{
protected:
    OptionPagesTest()
        : m_oGroup(kGroup, QStringLiteral("Test"), {"Head", "Light", "Width", "Name"}),
          m_oOther(kOther, QStringLiteral("Other"), {"Enabled"})
    {
        // Light starts at 1, so the enum row shows "North East". loadAll is called after this so
        // the setting picks up the live value.
        m_oGroup.m_aLive[1] = 1;
        m_oGroup.loadAll();
        // Enabled starts false, so OkAppliesEdits setting it to true is a real change.
        m_oOther.m_aLive[0] = false;
        m_oOther.loadAll();
        CSettingsManager::instance()->addGroup(&m_oGroup);
        CSettingsManager::instance()->addGroup(&m_oOther);
    }

    // Returns group 64's CSetting, whose value and dirty flag show what a page wrote.
    CSetting* setting(int nSettingId) { return m_oGroup.findSetting(nSettingId); }

    CTestGroup m_oGroup;
    CTestGroup m_oOther;
};

TEST(PropertyIds, FoldGroupAndSetting)
{
    // The group id fills the high 16 bits and the setting id is masked to the low 16. For example,
    // 16 and 32 give 0x100000 | 0x20 = 0x100020; 2 and -1 give 0x20000 | 0xFFFF; 0xFFFF and 0xFFFF
    // give all bits set, which is -1 as an int.
    EXPECT_EQ(CPropertiesNode::propertyId(16, 32), 0x100020);
    EXPECT_EQ(CPropertiesNode::propertyId(1, 0x1FFFF), 0x1FFFF);
    EXPECT_EQ(CPropertiesNode::propertyId(2, -1), 0x2FFFF);
    EXPECT_EQ(CPropertiesNode::propertyId(0xFFFF, 0xFFFF), -1);
}

TEST_F(OptionPagesTest, RowsAreMadeOnlyWhereTheyCan)
{
    CAppPropertiesNode oPage(QStringLiteral("Rows"), nullptr);
    // Type 99 is no PropertyType, so no row is made.
    EXPECT_EQ(oPage.addTopLevelSetting(static_cast<PropertyType>(99), kGroup, 3, "Odd", ""),
              nullptr);
    ASSERT_NE(oPage.addTopLevelSetting(PropertyType::Int, kGroup, 2, "Width", ""), nullptr);
    // No parent, or a parent that is not a group row.
    EXPECT_EQ(oPage.addSubSetting(kGroup, 9, PropertyType::Bool, kGroup, 3, "Orphan", ""), nullptr);
    // Setting 9 has no row, and setting 2 is an Int row rather than a group row, so neither can be
    // a parent.
    EXPECT_EQ(oPage.addSubSetting(kGroup, 2, PropertyType::Bool, kGroup, 3, "Child", ""), nullptr);

    // The first entry has no group row above it. The expected ids and the top-level count of 2
    // show it adds no row, so id 3 is bound only once, by Name under General.
    const PropertyDescriptor aRows[] = {
        {PropertyType::String, kGroup, 3, "Before any group", "", nullptr, 0},
        {PropertyType::Group, kGroup, 0, "General", "", nullptr, 0},
        {PropertyType::Enum, kGroup, 1, "Light", "", kLight, 2},
        {PropertyType::String, kGroup, 3, "Name", "", nullptr, 0},
    };
    oPage.addPropertyTable(aRows, 4);
    // A null table adds nothing, whatever its count.
    oPage.addPropertyTable(nullptr, 3);

    const QList<int> lstExpected{CPropertiesNode::propertyId(kGroup, 2),
                                 CPropertiesNode::propertyId(kGroup, 0),
                                 CPropertiesNode::propertyId(kGroup, 1),
                                 CPropertiesNode::propertyId(kGroup, 3)};
    // boundIds lists ids in the order their rows were made.
    EXPECT_EQ(oPage.boundIds(), lstExpected);
    QtProperty* poGeneral = oPage.property(CPropertiesNode::propertyId(kGroup, 0));
    ASSERT_NE(poGeneral, nullptr);
    ASSERT_EQ(poGeneral->subProperties().size(), 2);
    EXPECT_EQ(poGeneral->subProperties().at(1)->propertyName(), QStringLiteral("Name"));
    EXPECT_EQ(oPage.browser()->topLevelItems().size(), 2);
}

// PropertyType values 0 to 22 map in declaration order to the manager types in aTypes. The loop
// index is cast to the enum, so this table must follow that order.
TEST_F(OptionPagesTest, EveryTypeOfTheTableGivesItsRow)
{
    const int nEnum = QtVariantPropertyManager::enumTypeId();
    const int nFlag = QtVariantPropertyManager::flagTypeId();
    const int nGroup = QtVariantPropertyManager::groupTypeId();
    const int aTypes[] = {nGroup,
                          QVariant::Bool,
                          QVariant::Int,
                          QVariant::Double,
                          QVariant::String,
                          QVariant::Date,
                          QVariant::Time,
                          QVariant::DateTime,
                          QVariant::KeySequence,
                          QVariant::Char,
                          QVariant::Locale,
                          QVariant::Point,
                          QVariant::PointF,
                          QVariant::Size,
                          QVariant::SizeF,
                          QVariant::Rect,
                          QVariant::RectF,
                          nEnum,
                          nFlag,
                          QVariant::SizePolicy,
                          QVariant::Font,
                          QVariant::Cursor,
                          QVariant::Color};
    CAppPropertiesNode oPage(QStringLiteral("Rows"), nullptr);
    for (int nType = 0; nType < int(sizeof(aTypes) / sizeof(aTypes[0])); ++nType) {
        // Setting ids 16 and up keep these rows apart from one another and from settings 0 to 3.
        QtProperty* poRow = oPage.addTopLevelSetting(static_cast<PropertyType>(nType), kGroup,
                                                     16 + nType, "Row", "");
        ASSERT_NE(poRow, nullptr) << "type " << nType;
        EXPECT_EQ(oPage.manager()->propertyType(poRow), aTypes[nType]) << "type " << nType;
    }
    // Every type, the group row included, becomes a top-level row here.
    EXPECT_EQ(oPage.browser()->topLevelItems().size(), 23);
}

TEST_F(OptionPagesTest, FlagRowsTickTheirNames)
{
    const PropertyEnumItem aLayers[] = {{"Depth", 0}, {"Slope", 1}, {"Hits", 2}};
    // 5 is binary 101. Items are matched by their values 0, 1 and 2 as bit positions, so the text
    // lists Depth and Hits.
    m_oGroup.m_aLive[3] = 5;
    m_oGroup.loadAll();
    CAppPropertiesNode oPage(QStringLiteral("Layers"), nullptr);
    QtProperty* poRow =
        oPage.addTopLevelSetting(PropertyType::Flag, kGroup, 3, "Layers", "", aLayers, 3);
    ASSERT_NE(poRow, nullptr);
    // A bare CAppPropertiesNode does not init itself, so values are loaded here after the row
    // exists.
    oPage.init();
    oPage.activate();
    oPage.browser()->show();

    EXPECT_EQ(poRow->valueText(), QStringLiteral("Depth|Hits"));
    QStringList lstNames;
    for (QtProperty* poPart : poRow->subProperties())
        lstNames << poPart->propertyName();
    EXPECT_EQ(lstNames, (QStringList{"Depth", "Slope", "Hits"}));

    // The operator ticks "Slope": the setting gets the whole set of bits.
    QtBrowserItem* poItem = oPage.browser()->topLevelItems().at(0);
    // Each flag item has its own sub-row with a check box. Child 1 is Slope.
    oPage.browser()->editItem(poItem->children().at(1));
    auto* poTree = oPage.browser()->findChild<QTreeWidget*>();
    auto* poCheck = qobject_cast<QCheckBox*>(poTree->indexWidget(poTree->currentIndex()));
    ASSERT_NE(poCheck, nullptr);
    poCheck->setChecked(true);
    // 5 with bit 1 added is 7. The page has no dialog, so the value stays dirty rather than
    // applied.
    EXPECT_EQ(setting(3)->value(), QVariant(7));
    EXPECT_TRUE(setting(3)->valueDirty());
}

TEST_F(OptionPagesTest, EnumRowsShowItemsAndWriteTheirValues)
{
    CTestPage oPage;
    oPage.activate();
    oPage.browser()->show();
    EXPECT_EQ(oPage.row(1)->valueText(), QStringLiteral("North East"));
    EXPECT_EQ(oPage.propertyValue(CPropertiesNode::propertyId(kGroup, 1)), QVariant(1));

    // The operator picks "North West" in the row's editor.
    oPage.browser()->setExpanded(oPage.item(0), true);
    oPage.browser()->setCurrentItem(oPage.item(1));
    auto* poCombo = oPage.browser()->findChild<QComboBox*>();
    ASSERT_NE(poCombo, nullptr);
    // Selecting the row opened its combo box, the only one in the browser. Index 0 is "North
    // West".
    poCombo->setCurrentIndex(0);
    // The setting receives the item's value as an Int.
    EXPECT_EQ(setting(1)->value(), QVariant(0));
    EXPECT_EQ(setting(1)->value().userType(), int(QMetaType::Int));
    EXPECT_TRUE(setting(1)->valueDirty());
    // Edits only mark the setting dirty; nothing reaches the group until apply.
    EXPECT_TRUE(m_oGroup.m_lstSets.isEmpty());

    // A value no item carries is shown as itself and read back as itself.
    m_oGroup.setValue(1, 7, true);
    EXPECT_EQ(oPage.row(1)->valueText(), QStringLiteral("7"));
    EXPECT_EQ(oPage.propertyValue(CPropertiesNode::propertyId(kGroup, 1)), QVariant(7));
}

TEST_F(OptionPagesTest, EnumTableMapsIndexToValue)
{
    const PropertyEnumItem aScale[] = {{"x 1", 10}, {"x 2", 20}, {"x 5", 50}};
    // 50 is the third item's value, so the row holds index 2.
    m_oGroup.m_aLive[3] = 50;
    m_oGroup.loadAll();
    CAppPropertiesNode oPage(QStringLiteral("Scale"), nullptr);
    oPage.addTopLevelSetting(PropertyType::Enum, kGroup, 3, "Scale", "", aScale, 3);
    oPage.init();
    const int nId = CPropertiesNode::propertyId(kGroup, 3);

    auto* poRow = oPage.manager()->variantProperty(oPage.property(nId));
    EXPECT_EQ(poRow->value(), QVariant(2));
    EXPECT_EQ(poRow->valueText(), QStringLiteral("x 5"));
    // setPropertyValue takes an item value: 20 becomes index 1, and propertyValue maps index 1
    // back to 20.
    oPage.setPropertyValue(nId, 20);
    EXPECT_EQ(poRow->value(), QVariant(1));
    EXPECT_EQ(oPage.propertyValue(nId), QVariant(20));
}

TEST_F(OptionPagesTest, ModelChangesShowWithoutComingBackAsEdits)
{
    CTestPage oPage;
    oPage.activate();
    QSignalSpy oEdits(&oPage, &CSettingsNodeComponent::settingValueChanged);

    // A change from the group side. The page must show it without echoing it back as an edit.
    m_oGroup.setValue(2, 5, true);

    EXPECT_EQ(oPage.row(2)->value(), QVariant(5));
    EXPECT_EQ(oEdits.count(), 0);
    EXPECT_FALSE(setting(2)->valueDirty());
    // The one entry is this setValue itself; the page adds none.
    EXPECT_EQ(m_oGroup.m_lstSets.size(), 1);
}

TEST_F(OptionPagesTest, SelectingARowOpensItsEditorAndReportsIt)
{
    CTestPage oPage;
    oPage.activate();
    oPage.browser()->show();
    oPage.browser()->setExpanded(oPage.item(0), true);
    // Recording starts after the expansion, so only the selection below is counted.
    const auto* poInfo = recordInfo(&oPage);

    // Selecting a row emits settingInfo once with the row's title and description, and opens its
    // spin box as the tree's index widget.
    oPage.browser()->setCurrentItem(oPage.item(2));

    ASSERT_EQ(poInfo->size(), 1);
    EXPECT_EQ(poInfo->at(0).first, QStringLiteral("Width"));
    EXPECT_EQ(poInfo->at(0).second, QStringLiteral("Line width."));
    auto* poTree = oPage.browser()->findChild<QTreeWidget*>();
    auto* poSpin = qobject_cast<QSpinBox*>(poTree->indexWidget(poTree->currentIndex()));
    ASSERT_NE(poSpin, nullptr);
    poSpin->setValue(9);
    EXPECT_EQ(setting(2)->value(), QVariant(9));
    EXPECT_TRUE(setting(2)->valueDirty());
}

// The Colour row's own editor: "..." opens the colour dialog, and the colour chosen there is the
// setting's (a cancelled dialog leaves it); the Double row's spin box writes its value.
TEST_F(OptionPagesTest, ColourAndDoubleRowsWriteTheirSettingsThroughTheirEditors)
{
    // Live values are set before loadAll so the settings start at 2.5 and red.
    m_oGroup.m_aLive[2] = 2.5;
    m_oGroup.m_aLive[3] = QColor(Qt::red);
    m_oGroup.loadAll();
    CAppPropertiesNode oPage(QStringLiteral("Rows"), nullptr);
    oPage.addTopLevelSetting(PropertyType::Group, kGroup, 0, "General", "");
    oPage.addSubSetting(kGroup, 0, PropertyType::Double, kGroup, 2, "Scale", "");
    oPage.addSubSetting(kGroup, 0, PropertyType::Color, kGroup, 3, "Colour", "");
    oPage.init();
    oPage.activate();
    oPage.browser()->show();
    const auto item = [&](int nSettingId) {
        return oPage.browser()->items(oPage.property(CPropertiesNode::propertyId(kGroup, nSettingId))).value(0);
    };
    oPage.browser()->setExpanded(item(0), true);
    auto* poTree = oPage.browser()->findChild<QTreeWidget*>();
    ASSERT_NE(poTree, nullptr);
    // Selecting a row opens its editor as the index widget of the tree's current index.
    const auto editor = [&](int nSettingId) {
        oPage.browser()->setCurrentItem(item(nSettingId));
        return poTree->indexWidget(poTree->currentIndex());
    };

    // Double: the spin box.
    auto* poSpin = qobject_cast<QDoubleSpinBox*>(editor(2));
    ASSERT_NE(poSpin, nullptr);
    EXPECT_DOUBLE_EQ(poSpin->value(), 2.5);
    poSpin->setValue(3.75);
    EXPECT_EQ(setting(2)->value(), QVariant(3.75));
    EXPECT_TRUE(setting(2)->valueDirty());

    // Colour: "...", then the dialog, cancelled and then accepted with a colour of its own.
    const struct {
        bool bAccept;
        QColor expected;
    } aCases[] = {{false, QColor(Qt::red)}, {true, QColor(10, 200, 30, 128)}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.bAccept ? "accepted" : "cancelled");
        QWidget* poEditor = editor(3);
        ASSERT_NE(poEditor, nullptr);
        QToolButton* poButton = poEditor->findChild<QToolButton*>();
        ASSERT_TRUE(poButton && poButton->text() == QLatin1String("..."));
        bool bSeen = false;
        // click opens a modal dialog whose exec blocks. This timer fires inside that nested event
        // loop and polls every 50 ms for the dialog.
        QTimer oLook;
        QObject::connect(&oLook, &QTimer::timeout, [&] {
            auto* poDialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!poDialog)
                return;
            // Stopped at once so the dialog is handled a single time.
            oLook.stop();
            bSeen = true;
            // The dialog opens at the setting's current colour.
            EXPECT_EQ(poDialog->currentColor(), setting(3)->value().value<QColor>());
            if (!oCase.bAccept) {
                poDialog->setCurrentColor(Qt::blue);
                poDialog->reject();
                return;
            }
            poDialog->setCurrentColor(oCase.expected);
            poDialog->accept();
        });
        oLook.start(50);
        poButton->click();
        // Covers the case where the dialog never appeared; bSeen then reports the failure.
        oLook.stop();
        EXPECT_TRUE(bSeen);
        EXPECT_EQ(setting(3)->value().value<QColor>(), oCase.expected);
        EXPECT_EQ(setting(3)->valueDirty(), oCase.bAccept);
    }
}

TEST_F(OptionPagesTest, ShowInfoReportsTheCurrentRowOrSelectsTheFirst)
{
    CTestPage oPage;
    oPage.activate();
    const auto* poInfo = recordInfo(&oPage);

    // The widget is not this page's browser, so no report is made.
    oPage.showInfo(new QWidget(oPage.browser())); // not a browser page: nothing
    EXPECT_EQ(poInfo->size(), 0);

    EXPECT_FALSE(oPage.browser()->isExpanded(oPage.item(0)));
    // The browser has no current row yet, so showInfo selects the first row, expands it and
    // reports it.
    oPage.showInfo(oPage.browser());
    EXPECT_EQ(oPage.browser()->currentItem(), oPage.item(0));
    EXPECT_TRUE(oPage.browser()->isExpanded(oPage.item(0)));
    ASSERT_EQ(poInfo->size(), 1);
    EXPECT_EQ(poInfo->at(0).first, QStringLiteral("General"));

    // With a current row, showInfo reports it again, so the list grows to two.
    oPage.showInfo(oPage.browser());
    ASSERT_EQ(poInfo->size(), 2);
    EXPECT_EQ(poInfo->at(1).second, QStringLiteral("General settings."));
}

TEST_F(OptionPagesTest, OpeningAGroupRowIsNoEdit)
{
    CTestPage oPage;
    oPage.activate();
    // Captured before the group row is expanded so any change to Head shows up.
    const QVariant vHead = setting(0)->value();
    QSignalSpy oEdits(&oPage, &CSettingsNodeComponent::settingValueChanged);

    oPage.browser()->setExpanded(oPage.item(0), true);
    oPage.browser()->setExpanded(oPage.item(0), false);
    // Nothing is dirty, so apply sets nothing on the group.
    oPage.apply(false);

    EXPECT_EQ(oEdits.count(), 0);
    EXPECT_EQ(setting(0)->value(), vHead);
    EXPECT_TRUE(setting(0)->value().isValid());
    EXPECT_TRUE(m_oGroup.m_lstSets.isEmpty());
}

// The options dialog with the test page and the other page, activated as the main window does.
class OptionsDialogTest : public OptionPagesTest
{
protected:
    OptionsDialogTest()
    {
        m_oDialog.addNode(&m_oPage);
        m_oDialog.addNode(&m_oOtherPage);
        m_oDialog.activate();
        m_oDialog.init();
        m_oDialog.show();
    }

    void click(QDialogButtonBox::StandardButton eButton)
    {
        // Buttons are found through the dialog's form object names.
        m_oDialog.findChild<QDialogButtonBox*>(QStringLiteral("m_poButtonBox"))->button(eButton)->click();
    }
    QStackedWidget* stack() { return m_oDialog.findChild<QStackedWidget*>(QStringLiteral("m_poStackedWidget")); }
    QTreeWidget* tree() { return m_oDialog.findChild<QTreeWidget*>(QStringLiteral("m_poTreeWidget")); }
    QString labelText(const char* pszName)
    {
        return m_oDialog.findChild<QLabel*>(QLatin1String(pszName))->text();
    }

    CTestPage m_oPage;
    COtherPage m_oOtherPage;
    COptionsDialog m_oDialog;
};

TEST_F(OptionsDialogTest, FormAndFirstOpening)
{
    EXPECT_EQ(m_oDialog.objectName(), QStringLiteral("m_poFormDialogOptions"));
    EXPECT_EQ(m_oDialog.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(tree()->columnCount(), 1);
    EXPECT_TRUE(tree()->isHeaderHidden());
    ASSERT_EQ(tree()->topLevelItemCount(), 2);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("Test Page"));
    // The two browsers follow the placeholders, so widget 0 is a form page.
    ASSERT_EQ(stack()->count(), 4); // two placeholders and two pages
    EXPECT_EQ(stack()->widget(0)->objectName(), QStringLiteral("page"));
    for (const char* pszName : {"gridLayout", "m_poHorizontalLayout", "m_poVerticalLayout",
                                "m_poFrameDescription", "m_frameLayout",
                                "m_poVerticalLayoutDescription", "m_poLabelTitle",
                                "m_poLabelDescription", "m_poButtonBox"})
        EXPECT_NE(m_oDialog.findChild<QObject*>(QLatin1String(pszName)), nullptr) << pszName;

    // activate chose the first page; it had no current row, so its first row is selected.
    EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(0));
    EXPECT_EQ(stack()->currentWidget(), m_oPage.browser());
    EXPECT_EQ(m_oPage.browser()->currentItem(), m_oPage.item(0));
    EXPECT_EQ(labelText("m_poLabelTitle"), QStringLiteral("<b>General</b>"));
    EXPECT_EQ(labelText("m_poLabelDescription"), QStringLiteral("General settings."));

    // Switching tree items swaps the stacked page and reports the other page's selected row.
    tree()->setCurrentItem(tree()->topLevelItem(1));
    EXPECT_EQ(stack()->currentWidget(), m_oOtherPage.browser());
    EXPECT_EQ(labelText("m_poLabelTitle"), QStringLiteral("<b>Enabled</b>"));
}

TEST_F(OptionsDialogTest, OkWithoutEditsSetsNothingButEndsEveryGroup)
{
    // Ok with no dirty setting still ends each registered group once.
    click(QDialogButtonBox::Ok);

    EXPECT_TRUE(m_oGroup.m_lstSets.isEmpty());
    EXPECT_TRUE(m_oOther.m_lstSets.isEmpty());
    EXPECT_EQ(m_oGroup.m_nAfterApply, 1);
    EXPECT_EQ(m_oOther.m_nAfterApply, 1);
    EXPECT_FALSE(m_oDialog.isVisible());
    EXPECT_EQ(m_oDialog.result(), int(QDialog::Accepted));
}

TEST_F(OptionsDialogTest, OkAppliesEdits)
{
    m_oPage.row(2)->setValue(7);
    // Edits on two pages, so each group must receive its own set.
    m_oOtherPage.manager()->variantProperty(m_oOtherPage.property(CPropertiesNode::propertyId(kOther, 0)))->setValue(true);
    EXPECT_TRUE(setting(2)->valueDirty());

    click(QDialogButtonBox::Ok);

    ASSERT_EQ(m_oGroup.m_lstSets.size(), 1);
    EXPECT_EQ(m_oGroup.m_lstSets.at(0), qMakePair(2, QVariant(7)));
    ASSERT_EQ(m_oOther.m_lstSets.size(), 1);
    EXPECT_EQ(m_oOther.m_lstSets.at(0), qMakePair(0, QVariant(true)));
    // Apply clears the dirty flag.
    EXPECT_FALSE(setting(2)->valueDirty());
}

TEST_F(OptionsDialogTest, CancelRevertsAndReopeningShowsTheRevertedValues)
{
    m_oPage.row(2)->setValue(7);

    click(QDialogButtonBox::Cancel);

    EXPECT_FALSE(m_oDialog.isVisible());
    EXPECT_FALSE(setting(2)->valueDirty());
    // 20 is setting 2's loaded value. The row's 7 is reverted in the setting only.
    EXPECT_EQ(setting(2)->value(), QVariant(20));
    EXPECT_TRUE(m_oGroup.m_lstSets.isEmpty());
    EXPECT_EQ(m_oPage.row(2)->value(), QVariant(7)); // until the next init
    // init reloads the rows from the settings, so the row shows 20 again.
    m_oDialog.init();
    m_oDialog.show();
    EXPECT_EQ(m_oPage.row(2)->value(), QVariant(20));
}

TEST_F(OptionsDialogTest, EscapeCancelsLikeTheCancelButton)
{
    m_oPage.row(2)->setValue(7);

    // QDialog::reject is what Escape calls, so it must revert like Cancel.
    m_oDialog.reject();

    EXPECT_FALSE(setting(2)->valueDirty());
    EXPECT_EQ(setting(2)->value(), QVariant(20));
    click(QDialogButtonBox::Ok); // nothing left to apply
    EXPECT_TRUE(m_oGroup.m_lstSets.isEmpty());
}

// The options dialog's buttons act from its construction on; the preferences dialog's only
// while it is active.
TEST_F(OptionPagesTest, PreferencesDialogButtonsActOnlyWhileActive)
{
    CTestPage oOptionsPage;
    COptionsDialog oOptions;
    oOptions.addNode(&oOptionsPage);
    CTestPage oPreferencesPage;
    CPreferencesDialog oPreferences;
    oPreferences.addNode(&oPreferencesPage);
    EXPECT_EQ(oPreferences.objectName(), QStringLiteral("m_poFormDialogOptions"));
    EXPECT_EQ(oPreferences.windowTitle(), QStringLiteral("Options"));
    // Showing before the click lets the test check that the button box hides the dialog.
    const auto clickOk = [](QDialog& oDialog) {
        oDialog.show();
        oDialog.findChild<QDialogButtonBox*>(QStringLiteral("m_poButtonBox"))
            ->button(QDialogButtonBox::Ok)
            ->click();
        EXPECT_FALSE(oDialog.isVisible()); // the box closes the dialog in any case
    };

    // The options dialog was never activated yet still applies, counting one after-apply.
    clickOk(oOptions);
    EXPECT_EQ(m_oGroup.m_nAfterApply, 1);
    // Not yet activated, so the preferences dialog applies nothing.
    clickOk(oPreferences);
    EXPECT_EQ(m_oGroup.m_nAfterApply, 1);

    oPreferences.activate();
    oPreferencesPage.row(2)->setValue(7);
    clickOk(oPreferences);
    ASSERT_EQ(m_oGroup.m_lstSets.size(), 1);
    EXPECT_EQ(m_oGroup.m_lstSets.at(0), qMakePair(2, QVariant(7)));
    EXPECT_EQ(m_oGroup.m_nAfterApply, 2);

    oPreferences.deactivate();
    clickOk(oPreferences);
    EXPECT_EQ(m_oGroup.m_nAfterApply, 2);
    oPreferences.activate();
    // A second activate must not connect the buttons twice, so one click still counts one apply.
    oPreferences.activate(); // one click, one apply
    clickOk(oPreferences);
    EXPECT_EQ(m_oGroup.m_nAfterApply, 3);
}

// A node with children, one of them without a page.
class CTwoPages : public CSettingsNodeComposite
{
public:
    CTwoPages() : CSettingsNodeComposite(QStringLiteral("Both"), nullptr)
    {
        // The children are added in this order, so the tree shows First, Empty, Second.
        addChild(&m_oFirst);
        addChild(&m_oEmpty);
        addChild(&m_oSecond);
    }
    COtherPage m_oFirst;
    CTestPage m_oEmpty{QStringLiteral("Empty")};
    CTestPage m_oSecond{QStringLiteral("Second")};
};

TEST_F(OptionPagesTest, DialogShowsCompositeNodesAsSubtrees)
{
    CTwoPages oNode;
    // Deleting the browser leaves the child's tree item but gives it no page to show.
    delete oNode.m_oEmpty.browser(); // a child whose page is gone
    COptionsDialog oDialog;
    oDialog.addNode(&oNode);
    oDialog.activate();
    auto* poTree = oDialog.findChild<QTreeWidget*>();
    auto* poStack = oDialog.findChild<QStackedWidget*>();

    ASSERT_EQ(poTree->topLevelItemCount(), 1);
    QTreeWidgetItem* poParent = poTree->topLevelItem(0);
    ASSERT_EQ(poParent->childCount(), 3);
    EXPECT_EQ(poParent->child(2)->text(0), QStringLiteral("Second"));
    // Two placeholders plus the two remaining browsers.
    EXPECT_EQ(poStack->count(), 4);
    EXPECT_EQ(poStack->currentWidget(), oNode.m_oFirst.browser());

    poTree->setCurrentItem(poParent->child(2));
    EXPECT_EQ(poStack->currentWidget(), oNode.m_oSecond.browser());
    poTree->setCurrentItem(poParent->child(1)); // no page: nothing changes
    EXPECT_EQ(poStack->currentWidget(), oNode.m_oSecond.browser());
    // The parent item shows its first child's page.
    poTree->setCurrentItem(poParent);
    EXPECT_EQ(poStack->currentWidget(), oNode.m_oFirst.browser());

    // The children's reports reach the description frame through their parent node.
    poTree->setCurrentItem(poParent->child(2));
    // The child's settingInfo reaches the dialog's labels through the composite node.
    oNode.m_oSecond.browser()->setCurrentItem(oNode.m_oSecond.item(0));
    EXPECT_EQ(oDialog.findChild<QLabel*>(QStringLiteral("m_poLabelTitle"))->text(),
              QStringLiteral("<b>General</b>"));
}

TEST_F(OptionPagesTest, ControlPaneAppliesEveryEditAtOnce)
{
    // A new pane has no tabs until nodes are added.
    CControlPane oPane;
    auto* poTabs = oPane.findChild<QTabWidget*>(QStringLiteral("m_poTabWidget"));
    EXPECT_EQ(oPane.objectName(), QStringLiteral("m_poFormControlPane"));
    EXPECT_EQ(poTabs->count(), 0);

    CTestPage oPage;
    COtherPage oOther;
    CTwoPages oComposite;
    oPane.addNode(&oPage);
    EXPECT_EQ(poTabs->currentWidget(), oPage.browser());
    // Each added node's tab is inserted at index 0 and becomes current.
    oPane.addNode(&oOther);
    ASSERT_EQ(poTabs->count(), 2);
    EXPECT_EQ(poTabs->widget(0), oOther.browser());
    EXPECT_EQ(poTabs->currentWidget(), oOther.browser());
    // The composite node adds no tab.
    oPane.addNode(&oComposite);
    EXPECT_EQ(poTabs->count(), 2);
    oPane.activate();
    oPane.init();

    // In the pane an edit is applied at once: the group gets the set, the setting stays clean and
    // after-apply runs.
    oPage.row(2)->setValue(3);
    ASSERT_EQ(m_oGroup.m_lstSets.size(), 1);
    EXPECT_EQ(m_oGroup.m_lstSets.at(0), qMakePair(2, QVariant(3)));
    EXPECT_FALSE(setting(2)->valueDirty());
    EXPECT_EQ(m_oGroup.m_nAfterApply, 1);

    // setCurrentPane goes by the name of the object that signals.
    QObject oSender;
    oSender.setObjectName(QStringLiteral("Test Page"));
    QObject::connect(&oSender, &QObject::objectNameChanged, &oPane, &CControlPane::setCurrentPane);
    // The name does not change, so objectNameChanged is not emitted.
    oSender.setObjectName(QStringLiteral("Test Page"));
    EXPECT_EQ(poTabs->currentWidget(), oOther.browser()); // no signal: no change
    oSender.setObjectName(QStringLiteral("test page"));
    EXPECT_EQ(poTabs->currentWidget(), oOther.browser()); // names are compared exactly
    oSender.setObjectName(QStringLiteral("Test Page"));
    EXPECT_EQ(poTabs->currentWidget(), oPage.browser());
    EXPECT_EQ(oPane.findChild<QLabel*>(QStringLiteral("m_poLabelTitle"))->text(),
              QStringLiteral("<b>General</b>"));
}

} // namespace
