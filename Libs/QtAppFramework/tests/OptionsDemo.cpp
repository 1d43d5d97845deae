// Shows the options dialog and the control pane in a styled window, for looking at them.
// Usage: QtAppFramework_options_demo [mode [milliseconds]]  (mode 0 Day, 1 Dusk, 3 BrightDay)
#include "TestGroup.h"

#include "QtAppFramework/AppPropertiesNode.h"
#include "QtAppFramework/ControlPane.h"
#include "QtAppFramework/OptionsDialog.h"
#include "QtAppFramework/SettingsManager.h"
#include "QtAppFramework/UiStyle.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QDate>
#include <QFont>
#include <QKeySequence>
#include <QLocale>
#include <QRect>
#include <QSizePolicy>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <clocale>

namespace {

// Item values run from 0 and equal their indices.
const PropertyEnumItem kVariable[] = {{"Z", 0}, {"Zt", 1}, {"Zv", 2}, {"Zg", 3}, {"Zr", 4}};
const PropertyEnumItem kOperation[] = {{"Min", 0}, {"Median", 1}};
const PropertyEnumItem kLight[] = {
    {"North West", 0}, {"North East", 1}, {"South East", 2}, {"South West", 3}};

class CApplicationPage : public CAppPropertiesNode
{
public:
    CApplicationPage() : CAppPropertiesNode(QStringLiteral("Application"), nullptr)
    {
        // Group 2, with row 0 as the parent of settings 1 to 3.
        addTopLevelSetting(PropertyType::Group, 2, 0, "General",
                           "General settings that apply to the application as a whole.");
        addSubSetting(2, 0, PropertyType::Bool, 2, 1, "Auto Save Layout",
                      "Determines if the window layout is automatically saved to persistent "
                      "storage when the application exits.");
        addSubSetting(2, 0, PropertyType::Bool, 2, 2, "Auto Load Settings",
                      "Determines if the application settings are automatically loaded from "
                      "persistent storage when the application starts.");
        addSubSetting(2, 0, PropertyType::Int, 2, 3, "Length of Recent Survey List",
                      "Number of entries on the list of recently opened surveys.");
        collapseAll();
        init();
    }
};

class CSurveyPage : public CAppPropertiesNode
{
public:
    explicit CSurveyPage(const QString& strName) : CAppPropertiesNode(strName, nullptr)
    {
        // A static table of descriptors for group 1. The Terrain Model group row comes first, then
        // its rows; Ships Track starts a second group row at setting 5.
        static const PropertyDescriptor aRows[] = {
            {PropertyType::Group, 1, 0, "Terrain Model",
             "These settings affect the way the gridded data is displayed.", nullptr, 0},
            {PropertyType::Bool, 1, 1, "Visibility",
             "Visibility state of the gridded data in the view.", nullptr, 0},
            {PropertyType::Enum, 1, 2, "Variable",
             "Type of point set variable to be used to pick a point or value for a grid cell.",
             kVariable, 5},
            {PropertyType::Enum, 1, 3, "Operation",
             "Type of point set operation to be used to pick a point or value for a grid cell.",
             kOperation, 2},
            {PropertyType::Enum, 1, 4, "Light Direction",
             "Select the direction the light shines from", kLight, 4},
            {PropertyType::Group, 1, 5, "Ships Track",
             "These settings affect the way the ships track data is displayed.", nullptr, 0},
            {PropertyType::Color, 1, 6, "Stored Track Colour",
             "Base colour used for each ships track line when a colour map has not been "
             "applied.",
             nullptr, 0},
            {PropertyType::Int, 1, 7, "Stored Line Width",
             "Displayed width of each ships track line (in pixels).", nullptr, 0},
            {PropertyType::String, 1, 8, "QEL5 PC IP Address",
             "Host IP address of the QEL5 PC.", nullptr, 0},
        };
        // The count is taken from the array so that adding entries keeps it right.
        addPropertyTable(aRows, int(sizeof(aRows) / sizeof(aRows[0])));
        // The row exists only after addPropertyTable. The Int row's minimum and maximum attributes
        // limit the spin box to 1 to 8, and they are set before init loads the value 2.
        if (auto* poWidth = manager()->variantProperty(property(propertyId(1, 7)))) {
            poWidth->setAttribute(QStringLiteral("minimum"), 1);
            poWidth->setAttribute(QStringLiteral("maximum"), 8);
        }
        collapseAll();
        init();
    }
};

class CLoggingPage : public CAppPropertiesNode
{
public:
    CLoggingPage() : CAppPropertiesNode(QStringLiteral("Logging"), nullptr)
    {
        // Group 8 has no group row; its three settings are all top-level rows.
        addTopLevelSetting(PropertyType::Bool, 8, 0, "Logging State",
                           "Enable/Disable the logging service.");
        addTopLevelSetting(PropertyType::String, 8, 1, "Log File Name",
                           "Name and location of the application log file.");
        addTopLevelSetting(PropertyType::Int, 8, 2, "Log File Size Max",
                           "Maximum size of log file.");
        init();
    }
};

// One row of each compound kind and a few others, for looking at their parts and editors.
class CDisplayPage : public CAppPropertiesNode
{
public:
    CDisplayPage() : CAppPropertiesNode(QStringLiteral("Display"), nullptr)
    {
        // A static item table for the flag row.
        static const PropertyEnumItem aLayers[] = {{"Depth", 1}, {"Slope", 2}, {"Hits", 4}};
        // One group row for group 4, followed by one row of each compound or less common type.
        static const PropertyDescriptor aRows[] = {
            {PropertyType::Group, 4, 0, "Display", "Rows of every compound kind.", nullptr, 0},
            {PropertyType::Flag, 4, 1, "Layers", "Layers drawn over the terrain.", aLayers, 3},
            {PropertyType::Rect, 4, 2, "Window", "Place and size of the window.", nullptr, 0},
            {PropertyType::Font, 4, 3, "Label Font", "Font of the labels.", nullptr, 0},
            {PropertyType::Locale, 4, 4, "Locale", "Language and country of numbers.", nullptr, 0},
            {PropertyType::SizePolicy, 4, 5, "Sizing", "How the pane grows.", nullptr, 0},
            {PropertyType::Date, 4, 6, "Survey Date", "Day of the survey.", nullptr, 0},
            {PropertyType::KeySequence, 4, 7, "Shortcut", "Keys of the command.", nullptr, 0},
            {PropertyType::Cursor, 4, 8, "Pointer", "Pointer over the map.", nullptr, 0},
        };
        addPropertyTable(aRows, int(sizeof(aRows) / sizeof(aRows[0])));
        collapseAll();
        init();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication oApp(argc, argv);
    // As the program does.
    std::setlocale(LC_NUMERIC, "C");
    // The style is chosen before initUiStyle and the style sheet are applied.
    QApplication::setStyle(QStringLiteral("fusion"));
    // toInt gives 0 for a missing or non-numeric argument, which is mode 0, Day.
    const int nMode = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    // A non-numeric second argument gives 0, and the quit timer then fires as soon as the event
    // loop runs.
    const int nMillis = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    initUiStyle();
    applyStyleSheet(nullptr, nMode, 1);

    // Each group id matches the page that shows it. m_aLive is indexed by setting id, and group
    // rows get an invalid QVariant.
    CTestGroup oApplication(2, QStringLiteral("Application"), {"A", "B", "C", "D"});
    oApplication.m_aLive = {QVariant(), true, false, 8};
    CTestGroup oSurvey(1, QStringLiteral("Survey"),
                       {"G", "Vis", "Var", "Op", "Light", "T", "Col", "W", "Ip"});
    // Var 2 selects "Zv", Op 1 "Median" and Light 1 "North East" in the enum tables.
    oSurvey.m_aLive = {QVariant(), true, 2, 1, 1, QVariant(), QColor(74, 144, 226), 2,
                       QStringLiteral("127.0.0.1")};
    CTestGroup oLogging(8, QStringLiteral("Logging"), {"On", "File", "Size"});
    oLogging.m_aLive = {true, QStringLiteral("c:/temp/_logger_default.log"), 1048576};
    CTestGroup oDisplay(4, QStringLiteral("Display"),
                        {"G", "Layers", "Window", "Font", "Locale", "Sizing", "Date", "Keys", "Pointer"});
    QFont oLabelFont(QStringLiteral("Lato"), 11);
    oLabelFont.setBold(true);
    // One value per Display row, in setting-id order. SizePolicy and Cursor are wrapped with
    // QVariant::fromValue.
    oDisplay.m_aLive = {QVariant(),
                        5,
                        QRect(40, 30, 1280, 800),
                        oLabelFont,
                        QLocale(QLocale::NorwegianBokmal, QLocale::Norway),
                        QVariant::fromValue(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding)),
                        QDate(2026, 12, 12),
                        QKeySequence(QStringLiteral("Ctrl+Shift+L")),
                        QVariant::fromValue(QCursor(Qt::CrossCursor))};
    // Each group is loaded and registered before any page is built, because each page's init reads
    // the values.
    for (CTestGroup* poGroup : {&oApplication, &oSurvey, &oLogging, &oDisplay}) {
        poGroup->loadAll();
        CSettingsManager::instance()->addGroup(poGroup);
    }

    QMainWindow oWindow;
    oWindow.setWindowTitle(QStringLiteral("Options demo"));
    QMenuBar* poMenus = oWindow.menuBar();
    poMenus->addMenu(QStringLiteral("File"));
    poMenus->addMenu(QStringLiteral("View"));
    poMenus->addMenu(QStringLiteral("Tools"));
    markSystemMenu(poMenus);
    // Reparenting gives the window ownership of the tool bar before it is added.
    QToolBar* poLogoBar = createLogoToolBar(QStringLiteral("CORV"));
    poLogoBar->setParent(&oWindow);
    poLogoBar->addAction(QIcon(QStringLiteral(":/uistyle/md/action/ic_zoom_in_24px.svg")),
                         QStringLiteral("Zoom In"));
    poLogoBar->addAction(QIcon(QStringLiteral(":/uistyle/md/action/ic_zoom_out_24px.svg")),
                         QStringLiteral("Zoom Out"));
    QAction* poFollow = poLogoBar->addAction(
        QIcon(QStringLiteral(":/uistyle/md/device/ic_brightness_auto_24px.svg")),
        QStringLiteral("Follow"));
    poFollow->setCheckable(true);
    poFollow->setChecked(true);
    oWindow.addToolBar(poLogoBar);
    auto* poMapBar = new QToolBar(QStringLiteral("Map"), &oWindow);
    // Each action's text is its icon's resource path.
    for (const char* pszIcon :
         {":/uistyle/md/action/ic_open_with_24px.svg", ":/uistyle/md/action/ic_aspect_ratio_24px.svg",
          ":/uistyle/md/image/ic_straighten_24px.svg", ":/uistyle/zeplin/boresight-d.svg",
          ":/uistyle/zeplin/boresight-p.svg", ":/uistyle/md/action/ic_timeline_24px.svg",
          ":/uistyle/md/maps/ic_directions_boat_24px.svg", ":/uistyle/md/maps/ic_place_24px.svg"})
        poMapBar->addAction(QIcon(QLatin1String(pszIcon)), QString::fromLatin1(pszIcon));
    oWindow.addToolBar(Qt::LeftToolBarArea, poMapBar);
    auto* poCentre = new QLabel(QStringLiteral("map view"), &oWindow);
    poCentre->setAlignment(Qt::AlignCenter);
    oWindow.setCentralWidget(poCentre);
    oWindow.statusBar()->showMessage(QStringLiteral("Ready"));

    // This pane page is a separate instance from the dialog's Survey page, but both show group 1.
    CSurveyPage oPanePage(QStringLiteral("Survey"));
    // QDockWidget::setWidget below takes ownership of the pane.
    auto* poPane = new CControlPane();
    poPane->addNode(&oPanePage);
    // Activated before init, in the same order the tests use.
    poPane->activate();
    poPane->init();
    auto* poDock = new QDockWidget(QStringLiteral("Preferences"), &oWindow);
    poDock->setWidget(poPane);
    oWindow.addDockWidget(Qt::RightDockWidgetArea, poDock);
    // Applied after every widget of the window exists.
    applyStyleClasses(&oWindow);
    oWindow.setGeometry(0, 0, 1280, 800);
    oWindow.show();

    CApplicationPage oApplicationPage;
    CSurveyPage oSurveyPage(QStringLiteral("Survey"));
    CLoggingPage oLoggingPage;
    // The window is the dialog's parent, so the dialog opens over it.
    COptionsDialog oDialog(&oWindow);
    oDialog.addNode(&oApplicationPage);
    oDialog.addNode(&oSurveyPage);
    oDialog.addNode(&oLoggingPage);
    CDisplayPage oDisplayPage;
    oDialog.addNode(&oDisplayPage);
    // activate selects the first page and its first row; init loads every page's values.
    oDialog.activate();
    oDialog.init();
    oDialog.setGeometry(260, 170, 640, 480);
    oDialog.show();
    // Open the survey page on its light row, as an operator would.
    QTimer::singleShot(300, [&] {
        auto* poTree = oDialog.findChild<QTreeWidget*>(QStringLiteral("m_poTreeWidget"));
        // Top-level item 1 is the Survey page, the second node added.
        poTree->setCurrentItem(poTree->topLevelItem(1));
        // Both group rows are expanded so that the Light Direction row, setting 4 of group 1, has
        // a browser item to select.
        oSurveyPage.browser()->setExpanded(oSurveyPage.browser()->topLevelItems().value(0), true);
        oSurveyPage.browser()->setExpanded(oSurveyPage.browser()->topLevelItems().value(1), true);
        // items().value(0) gives nullptr if the row is not shown, and the selection is then
        // skipped.
        if (QtBrowserItem* poItem = oSurveyPage.browser()->items(oSurveyPage.property(CPropertiesNode::propertyId(1, 4))).value(0))
            oSurveyPage.browser()->setCurrentItem(poItem);
    });
    // Ends the demo after nMillis milliseconds, 5000 by default.
    QTimer::singleShot(nMillis, &oApp, &QApplication::quit);
    return oApp.exec();
}
