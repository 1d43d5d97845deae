// Colour mapping against the stand-in server: the tree of colour targets, the palette editor
// run on a survey's map, palette files, and the safety-contour band.
#include "ControllerHarness.h"

#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/ColorMapDialog.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"

#include "test_scratch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>

#include <cmath>
#include <functional>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

// Answers every modal widget the code under test runs, while it runs it.
class ModalResponder
{
public:
    // The timer keeps firing inside a modal dialog's own event loop, so the callback reaches each
    // dialog while the call that opened it is still blocked. Every tick that finds a modal widget
    // counts as seen and calls the answer again. seen() therefore counts ticks, not dialogs: it
    // stays at 1 only when the answer closes the dialog on its first call.
    explicit ModalResponder(std::function<void(QWidget*)> answer) : m_answer(std::move(answer))
    {
        // A 10 ms poll is short enough that waits for a dialog stay brief.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* poModal = QApplication::activeModalWidget()) {
                ++m_nSeen;
                m_answer(poModal);
            }
        });
        // The timer runs from construction until the responder is destroyed, so a responder
        // answers only dialogs opened while its scope lasts; cases use nested blocks to limit
        // that.
        m_timer.start();
    }
    int seen() const { return m_nSeen; }

private:
    // Receives the active modal widget as a QWidget; answers cast it to the dialog type they
    // expect.
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    // Incremented before the answer runs, so it counts a tick even when the answer returns early.
    int m_nSeen = 0;
};

// Answers the palette editor's file dialogs with one file (empty cancels) and records warnings.
class FilePrompter : public CPrompter
{
public:
    // Installs itself and keeps the prompter it replaced; the destructor puts that one back.
    // Instances must therefore be destroyed in reverse order of creation, which the block scopes
    // below guarantee.
    explicit FilePrompter(QString strFile) : m_strFile(std::move(strFile)) { m_pPrevious = CPrompter::install(this); }
    ~FilePrompter() override { CPrompter::install(m_pPrevious); }

    // Open and save both return the same configured file, so one prompter serves either button.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return answer(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QStringList&) override
    {
        return answer();
    }
    // Only the last warning text is kept; an earlier one is overwritten. It always reports Ok.
    QMessageBox::StandardButton warning(QWidget*, const QString&, const QString& strText,
                                        QMessageBox::StandardButtons) override
    {
        strWarning = strText;
        return QMessageBox::Ok;
    }

    // Counts open and save requests together, one per call of answer().
    int nAsked = 0;
    // Stays empty when no warning was shown, so a missing message shows up as a failed contains()
    // check rather than a crash.
    QString strWarning;

private:
    QString answer()
    {
        ++nAsked;
        return m_strFile;
    }

    QString m_strFile;
    CPrompter* m_pPrevious = nullptr;
};

// Returns the first top-level ColorMapDialog, or nullptr when none exists. The editor stays a
// top-level widget after it closes, so cases can inspect it after accept or reject.
ColorMapDialog* paletteEditor()
{
    for (QWidget* poWidget : QApplication::topLevelWidgets())
        if (auto* poDialog = qobject_cast<ColorMapDialog*>(poWidget))
            return poDialog;
    return nullptr;
}

// One colour band as decoded from a sent record: its height range and its RGB colour.
struct Band {
    double dMin, dMax;
    QColor colour;
};

class ColourTest : public viewertest::LiveViewTest
{
protected:
    // Runs once for the suite, before any case's SetUp, so the model can be checked while no
    // survey is open.
    static void SetUpTestSuite()
    {
        LiveViewTest::SetUpTestSuite();
        // Empty before any survey is open.
        QStandardItemModel* poModel = s_pViewer->getColorMappingModel();
        // An ASSERT in this static function only returns from it; the survey file below is then
        // never written.
        ASSERT_EQ(poModel->rowCount(), 0);
        // No responder exists yet, so a modal dialog opened here would wait for input; with an
        // invalid index and nothing open the call is expected to return at once.
        s_pViewer->openColorMap(QModelIndex(), 1);

        s_strSurvey = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/Colour"));
        QDir().mkpath(s_strSurvey + QStringLiteral("/Terrain"));
        QFile file(s_strSurvey + QStringLiteral("/standin_survey.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Extents 0–100 in X and Y and heights from -40 to -5. The cases below read these heights
        // back as depths 5 to 40.
        file.write(QJsonDocument(QJsonObject{{"minX", 0}, {"maxX", 100}, {"minY", 0}, {"maxY", 100}, {"zMin", -40}, {"zMax", -5}}).toJson());
        file.close();
    }

    // Every case starts with the survey open and active (a case may leave it closed).
    void SetUp() override
    {
        surveyOpenAndActive();
        // Lets messages from reopening the survey settle before each case takes its harness mark.
        harness().sync();
    }

    // Opens the survey only when grid() finds none. Any other open survey is closed first, so
    // afterwards this survey is the only one. The spy is created before openSurvey, so a
    // completion signal emitted during that call is still caught. The survey is made active on
    // every call.
    void surveyOpenAndActive()
    {
        COrlexDataManager* poSurveys = viewer()->getDataManager();
        if (!grid()) {
            QSignalSpy completed(poSurveys, &COrlexDataManager::openSurveyCompletedSig);
            poSurveys->closeAllSurveys();
            poSurveys->openSurvey(s_strSurvey, false);
            // An ASSERT inside this helper only returns from the helper; callers that must stop
            // use ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(viewertest::waitUntil([&] { return !completed.isEmpty(); }));
        }
        poSurveys->setActiveSurvey(s_strSurvey);
    }

    // Returns null while the survey is closed; several cases use that as their "is it open" test.
    COrlexGrid* grid() { return viewer()->getDataManager()->getSurvey(s_strSurvey); }
    // Dereferences grid(), so it is only valid while the survey is open.
    ColorMap* depthMap() { return grid()->getColorMap(0, 0, 0); }

    // The index of the row with that path of texts below the survey row.
    QModelIndex indexOf(const QStringList& lstPath)
    {
        QStandardItemModel* poModel = viewer()->getColorMappingModel();
        QStandardItem* poItem = poModel->item(0);
        for (const QString& strText : lstPath) {
            QStandardItem* poChild = nullptr;
            for (int i = 0; poItem && i < poItem->rowCount(); ++i)
                if (poItem->child(i)->text() == strText)
                    poChild = poItem->child(i);
            poItem = poChild;
        }
        return poItem ? poItem->index() : QModelIndex();
    }

    // The colour records sent for the survey's terrain from a sequence number on.
    QList<LoggedBody> colourRecords(qint64 nFrom)
    {
        harness().sync();
        QList<LoggedBody> lstRecords;
        for (const QJsonObject& entry : harness().received(QStringLiteral("SetColorMapRangeMessage"), nFrom)) {
            const LoggedBody body = bodyOf(entry);
            EXPECT_EQ(static_cast<quint64>(body.number(1, 0)), grid()->getTerrainId());
            lstRecords.append(body.structAt(2, 0));
        }
        return lstRecords;
    }

    // Decodes list 6 of a colour record. Each element holds a colour struct and a range struct,
    // read as channels 0–2 and as min and max. The safety-contour case relies on this list being
    // in the order the map keeps its bands.
    static QList<Band> bands(const LoggedBody& record)
    {
        QList<Band> lstBands;
        for (const QJsonValue& value : record.list(0, 6)) {
            const LoggedBody band(value.toObject());
            const LoggedBody colour = band.structAt(0, 0);
            const LoggedBody range = band.structAt(0, 1);
            lstBands.append({range.number(0, 0), range.number(0, 1),
                             QColor::fromRgbF(colour.number(0, 0, 0.5), colour.number(0, 1, 0.5), colour.number(0, 2, 0.5))});
        }
        return lstBands;
    }

    // Shared by every case; it is also the survey's name in the data manager and the text of the
    // tree's top row.
    static QString s_strSurvey;
};

// Defined once here because the static member is declared in a class inside an anonymous
// namespace.
QString ColourTest::s_strSurvey;

} // namespace

TEST_F(ColourTest, TheTreeListsTheTargetsOfEachSurvey)
{
    QStandardItemModel* poModel = viewer()->getColorMappingModel();
    ASSERT_EQ(poModel->rowCount(), 1);
    QStandardItem* poSurvey = poModel->item(0);
    EXPECT_EQ(poSurvey->text(), s_strSurvey);
    // The survey row carries its path in UserRole+1 as well as in its text.
    EXPECT_EQ(poSurvey->data(Qt::UserRole + 1).toString(), s_strSurvey);
    // Exactly ItemIsEnabled: the survey row cannot be selected or edited.
    EXPECT_EQ(poSurvey->flags(), Qt::ItemIsEnabled);

    // Rows as "text target/kind", children in brackets.
    std::function<QString(QStandardItem*)> describe = [&](QStandardItem* poItem) {
        QString strLine = poItem->text();
        for (int nRole : {Qt::UserRole + 2, Qt::UserRole + 3, Qt::UserRole + 4})
            if (poItem->data(nRole).isValid())
                strLine += QStringLiteral(" %1=%2").arg(nRole - Qt::UserRole).arg(poItem->data(nRole).toInt());
        QStringList lstChildren;
        for (int i = 0; i < poItem->rowCount(); ++i)
            lstChildren << describe(poItem->child(i));
        return lstChildren.isEmpty() ? strLine : strLine + QStringLiteral(" [") + lstChildren.join(QStringLiteral(", ")) + QLatin1Char(']');
    };
    QStringList lstTargets;
    for (int i = 0; i < poSurvey->rowCount(); ++i)
        lstTargets << describe(poSurvey->child(i));
    // The scalar values list the grid's cell and point attributes by index.
    EXPECT_EQ(lstTargets,
              (QStringList{"Grid 2=0 [Static 3=2, Depth 3=0, Scalar Value 3=1 [Reflect 4=0, Depth Diff 4=1, CellPoints 4=2, "
                           "Distance plane 4=3, StdDeviation.Zt 4=4]]",
                           "Text 2=1 [Static 3=2, Depth 3=0]",
                           "Process Points 2=2 [Static 3=2, Depth 3=0, Scalar Value 3=1 [Time 4=0, Depth Flag 4=1, "
                           "Residual 4=2, Reflect 4=3, Range 4=4, Beam No 4=5, Angle 4=6, Graze Angle 4=7, "
                           "Phase / Amplitude 4=8, Quality factor 4=9, Horizontal error 4=10, Vertical Error 4=11]]",
                           "Contour Lines 2=3 [Static 3=2, Depth 3=0]"}));
    // Rebuilt in place on every call.
    EXPECT_EQ(viewer()->getColorMappingModel(), poModel);
    // A second call does not append another survey row.
    EXPECT_EQ(poModel->rowCount(), 1);
}

TEST_F(ColourTest, RowsWithoutAMapOpenNothing)
{
    // Any dialog opened by mistake is rejected so the case cannot hang; seen() being 0 at the end
    // shows none opened.
    ModalResponder responder([](QWidget* poModal) { qobject_cast<QDialog*>(poModal)->reject(); });
    const qint64 nFrom = harness().mark();
    // Snapshots the map bytes so any change made without a dialog is caught too.
    const QByteArray baBefore = depthMap()->save();
    for (const QStringList& lstPath : {QStringList{}, QStringList{"Grid"}, QStringList{"Text", "Depth"},
                                       QStringList{"Process Points", "Scalar Value"}, QStringList{"Contour Lines", "Static"}}) {
        // The survey row itself is checked by its model index; every other path goes through
        // indexOf.
        const QModelIndex index = lstPath.isEmpty() ? viewer()->getColorMappingModel()->index(0, 0) : indexOf(lstPath);
        ASSERT_TRUE(index.isValid()) << lstPath.join('/').toStdString();
        viewer()->openColorMap(index, 1);
    }
    // An index of another model is not taken for one of the tree.
    QStandardItemModel other;
    other.appendRow(new QStandardItem(QStringLiteral("Depth")));
    // The row text matches a real kind, but the index belongs to another model.
    viewer()->openColorMap(other.index(0, 0), 1);
    EXPECT_EQ(responder.seen(), 0);
    // Besides opening no dialog, these rows send no colour record and leave the depth map
    // unchanged.
    EXPECT_TRUE(colourRecords(nFrom).isEmpty());
    EXPECT_EQ(depthMap()->save(), baBefore);
}

TEST_F(ColourTest, InstalledAtOnceWithoutTheDialog)
{
    qint64 nFrom = harness().mark();
    // Mode 0 installs the row's map at once: choosing Static marks the depth map static and sends
    // one record.
    viewer()->openColorMap(indexOf({"Grid", "Static"}), 0);
    EXPECT_TRUE(depthMap()->isStatic());
    ASSERT_EQ(colourRecords(nFrom).size(), 1);

    // Depths 5 and 40 are expected back as heights -40 and -5 in the record's range.
    depthMap()->setMin(5);
    depthMap()->setMax(40);
    nFrom = harness().mark();
    viewer()->openColorMap(indexOf({"Grid", "Depth"}), 0);
    EXPECT_FALSE(depthMap()->isStatic());
    const QList<LoggedBody> lstRecords = colourRecords(nFrom);
    ASSERT_EQ(lstRecords.size(), 1);
    // Depths run downwards: the range is negated and the colours swapped.
    EXPECT_EQ(lstRecords[0].structAt(0, 4).number(0, 0), -40.0);
    EXPECT_EQ(lstRecords[0].structAt(0, 4).number(0, 1), -5.0);
}

TEST_F(ColourTest, TheDialogEditsACopyThatOnlyOkInstalls)
{
    // Values that the spin boxes would round, so that a save after Cancel can be compared byte for
    // byte.
    depthMap()->setDirection(ColorMap::CW);
    depthMap()->setMin(0.123);
    depthMap()->setMax(33.333);
    const QByteArray baBefore = depthMap()->save();

    // Cancel: the survey's map keeps every value, unrounded, though the controls were changed.
    qint64 nFrom = harness().mark();
    {
        // ASSERT_NE in a void lambda only returns from the lambda; the dialog would stay open and
        // the next tick would call this answer again.
        ModalResponder cancel([](QWidget* poModal) {
            auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
            ASSERT_NE(poDialog, nullptr);
            poDialog->findChild<QRadioButton*>(QStringLiteral("CCWButton"))->click();
            poDialog->reject();
        });
        viewer()->openColorMap(indexOf({"Grid", "Static"}), 1);
        // Reject closes the dialog on the first tick, so exactly one tick is counted.
        EXPECT_EQ(cancel.seen(), 1);
    }
    EXPECT_EQ(depthMap()->save(), baBefore);
    EXPECT_TRUE(colourRecords(nFrom).isEmpty());

    // OK: the edited copy is installed; the survey keeps its own map.
    ColorMap* poOwn = depthMap();
    double dShownMin = 0;
    double dShownMax = 0;
    QString strTitle;
    // Reads the shown values before changing anything, then switches direction and accepts.
    ModalResponder accept([&](QWidget* poModal) {
        auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
        ASSERT_NE(poDialog, nullptr);
        dShownMin = poDialog->findChild<QDoubleSpinBox*>(QStringLiteral("dataMinimum"))->value();
        dShownMax = poDialog->findChild<QDoubleSpinBox*>(QStringLiteral("dataMaximum"))->value();
        strTitle = poDialog->windowTitle();
        poDialog->findChild<QRadioButton*>(QStringLiteral("CCWButton"))->click();
        poDialog->accept();
    });
    nFrom = harness().mark();
    viewer()->openColorMap(indexOf({"Grid", "Depth"}), 1);
    EXPECT_EQ(accept.seen(), 1);
    // The data fields show the depths the survey holds (heights -40 to -5), not the map's range,
    // and the title says which layer is edited.
    EXPECT_EQ(dShownMin, 5.0);
    EXPECT_EQ(dShownMax, 40.0);
    EXPECT_EQ(strTitle, QStringLiteral("Colour Setup - Colour: Grid / Depth"));
    // OK copies the edited values into the survey's existing map object; the pointer does not
    // change.
    EXPECT_EQ(depthMap(), poOwn);
    // The editor keeps its own gradient object, separate from the survey's map.
    EXPECT_NE(paletteEditor()->getGradient(), poOwn);
    EXPECT_EQ(depthMap()->direction(), ColorMap::CCW);
    // Values that were not edited come back unrounded: 0.123 stays 0.123 after OK.
    EXPECT_EQ(depthMap()->getMin(), 0.123);
    // The Depth row clears the static state set by the earlier Static row.
    EXPECT_FALSE(depthMap()->isStatic());
    const QList<LoggedBody> lstRecords = colourRecords(nFrom);
    ASSERT_EQ(lstRecords.size(), 1);
    EXPECT_TRUE(lstRecords[0].flag(0, 2));
}

// A range report of unsounded cells only (NaN) or out of bounds (inf) is refused: the layer keeps
// its map, and the palette editor opened next shows that map, not the one it showed before.
TEST_F(ColourTest, ANonFiniteRangeReportChangesNoMap)
{
    // Sends the client a SurveyPropertyRangeUpdatedMessage for this terrain naming one property. A
    // value that parses as a finite number is sent as a JSON number; "nan", "inf" and "-inf" are
    // sent as their text.
    const auto rangeReport = [&](const char* szProperty, const QString& strMin, const QString& strMax) {
        // JSON has no NaN or infinity: the stand-in reads those from their text.
        const auto number = [](int nId, const QString& strValue) {
            bool bNumber = false;
            const double dValue = strValue.toDouble(&bNumber);
            return orlex_standin::field(nId, QStringLiteral("float"), bNumber && std::isfinite(dValue) ? QJsonValue(dValue) : QJsonValue(strValue));
        };
        const QJsonArray own{viewertest::uint64Field(0, grid()->getTerrainId()),
                             orlex_standin::structField(1, QJsonArray() << QJsonArray{number(0, strMin), number(1, strMax)}),
                             orlex_standin::field(2, QStringLiteral("string"), QLatin1String(szProperty))};
        // The first array is empty and the terrain's own fields follow in the second.
        ASSERT_TRUE(harness().sendToClient(orlex_standin::quennetType("SurveyPropertyRangeUpdatedMessage"),
                                           QJsonArray{QJsonArray(), own}));
    };
    // The editor shows another layer's map first.
    {
        ModalResponder cancel([](QWidget* poModal) { qobject_cast<QDialog*>(poModal)->reject(); });
        // Opening and cancelling on Reflect leaves the editor showing Reflect's map, so a later
        // look at the depth map cannot pass just because the editor still showed it.
        viewer()->openColorMap(indexOf({"Grid", "Scalar Value", "Reflect"}), 1);
        ASSERT_EQ(cancel.seen(), 1);
    }
    depthMap()->setStartColor(QColor(Qt::yellow));
    depthMap()->setStopColor(QColor(Qt::darkBlue));
    // Auto limits are set so that a range report could change the map if it were accepted.
    depthMap()->setAutoMin(true);
    depthMap()->setAutoMax(true);
    depthMap()->setMin(5);
    depthMap()->setMax(40);
    // Bytes of the map after setup; each refused report must leave exactly these.
    const QByteArray baBefore = depthMap()->save();

    struct Case
    {
        const char* szName;
        const char* szMin;
        const char* szMax;
    };
    const Case cases[] = {{"unsounded", "nan", "nan"}, {"no maximum", "-30", "inf"}, {"no minimum", "-inf", "-10"}};
    int nReport = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        rangeReport("Height", QLatin1String(c.szMin), QLatin1String(c.szMax));
        // A finite report of another property after it marks its handling.
        const double dMark = 100 + ++nReport;
        rangeReport("reflection", QStringLiteral("-50"), QString::number(dMark));
        // Waits until slot (1, 0) reports the new maximum, which shows the reflection report has
        // been handled.
        ASSERT_TRUE(viewertest::waitUntil([&] {
            double dMin = 0, dMax = 0;
            return grid()->getSlotDataRange(1, 0, dMin, dMax) && dMax == dMark;
        }));
        EXPECT_EQ(depthMap()->save(), baBefore);
        double dMin = 0, dMax = 0;
        // The depth slot must still report a finite range after each refused report.
        ASSERT_TRUE(grid()->getSlotDataRange(0, 0, dMin, dMax));
        EXPECT_TRUE(std::isfinite(dMin) && std::isfinite(dMax));
    }

    QColor shownStart;
    double dShownMax = 0;
    ModalResponder accept([&](QWidget* poModal) {
        auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
        ASSERT_NE(poDialog, nullptr);
        // Read from the gradient the editor shows, not from its controls.
        shownStart = poDialog->getGradient()->startColor();
        dShownMax = poDialog->getGradient()->getMax();
        poDialog->accept();
    });
    viewer()->openColorMap(indexOf({"Grid", "Depth"}), 1);
    ASSERT_EQ(accept.seen(), 1);
    EXPECT_EQ(shownStart, QColor(Qt::yellow));
    // 40 is the maximum set at 355, so the editor reloaded the depth map rather than keeping
    // Reflect's.
    EXPECT_EQ(dShownMax, 40.0);
    EXPECT_EQ(depthMap()->startColor(), QColor(Qt::yellow));
    EXPECT_EQ(depthMap()->getMax(), 40.0);
}

// A depth range entered with "Auto" cleared reaches the view as a fixed range of heights; "Auto"
// set again hands the range back to the view.
TEST_F(ColourTest, ARangeEnteredReachesTheView)
{
    // Runs with Auto cleared first and then set again, so the second pass checks that the fixed
    // range is handed back.
    for (const bool bAuto : {false, true}) {
        SCOPED_TRACE(bAuto);
        ModalResponder accept([&](QWidget* poModal) {
            auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
            ASSERT_NE(poDialog, nullptr);
            auto* poAuto = poDialog->findChild<QCheckBox*>(QStringLiteral("autoMinimum"));
            // Clicks only when the box differs from the wanted state, so the box ends up in that
            // state whatever it showed on opening.
            if (poAuto->isChecked() != bAuto)
                poAuto->click();
            // Depths 30 to 50; the record must carry the heights -50 to -30.
            poDialog->findChild<QDoubleSpinBox*>(QStringLiteral("rangeMinimum"))->setValue(30);
            poDialog->findChild<QDoubleSpinBox*>(QStringLiteral("rangeMaximum"))->setValue(50);
            // For review: the dialog as the operator sees it.
            if (!bAuto)
                poDialog->grab().save(QDir(corvtest::scratchDir()).filePath(QStringLiteral("colour-dialog.png")));
            poDialog->accept();
        });
        const qint64 nFrom = harness().mark();
        viewer()->openColorMap(indexOf({"Grid", "Depth"}), 1);
        ASSERT_EQ(accept.seen(), 1);
        const QList<LoggedBody> lstRecords = colourRecords(nFrom);
        // Accepting can send more than one record, so the last one is checked.
        ASSERT_FALSE(lstRecords.isEmpty());
        EXPECT_EQ(lstRecords.last().flag(0, 3), bAuto);
        EXPECT_EQ(lstRecords.last().structAt(0, 4).number(0, 0), -50.0);
        EXPECT_EQ(lstRecords.last().structAt(0, 4).number(0, 1), -30.0);
        // Both the minimum and the maximum auto flags are expected to follow the one autoMinimum
        // box.
        EXPECT_EQ(depthMap()->autoMin(), bAuto);
        EXPECT_EQ(depthMap()->autoMax(), bAuto);
    }
}

TEST_F(ColourTest, PaletteFilesAreSavedAndLoadedThroughTheEditor)
{
    // No dialog is opened here: the editor must already exist from an earlier case in this suite.
    ColorMapDialog* poEditor = paletteEditor();
    ASSERT_NE(poEditor, nullptr);
    const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("palettes"));
    // Recreated empty so the file-list check below sees only files this case wrote.
    QDir(strFolder).removeRecursively();
    QDir().mkpath(strFolder);
    auto* poOpen = poEditor->findChild<QPushButton*>(QStringLiteral("openButton"));
    auto* poSave = poEditor->findChild<QPushButton*>(QStringLiteral("saveButton"));

    // Saved: exactly the editor's palette bytes, under the name given.
    poEditor->getGradient()->setObjectName(QStringLiteral("Saved"));
    const QString strSaved = strFolder + QStringLiteral("/saved.pal");
    {
        // The prompter is scoped so the previous one is restored before the file is read back.
        FilePrompter files(strSaved);
        poSave->click();
        EXPECT_EQ(files.nAsked, 1);
    }
    QFile saved(strSaved);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds exactly the gradient's save() bytes.
    EXPECT_EQ(saved.readAll(), poEditor->getGradient()->save());

    // A cancelled dialog writes nothing.
    {
        // An empty file name counts as cancelling the save dialog; the prompter is still asked
        // once.
        FilePrompter files{QString()};
        poSave->click();
        EXPECT_EQ(files.nAsked, 1);
    }
    // Only the file from the first save exists.
    EXPECT_EQ(QDir(strFolder).entryList(QDir::Files), QStringList{"saved.pal"});

    // Damaged files are refused with a message and leave the editor as it was.
    const QByteArray baBefore = poEditor->getGradient()->save();
    // The valid palette bytes with the last three bytes removed, as a truncated file.
    QByteArray baTruncated = baBefore;
    baTruncated.chop(3);
    for (const QByteArray& baDamaged : {QByteArray("not a palette\n"), baTruncated}) {
        QFile damaged(strFolder + QStringLiteral("/damaged.pal"));
        // Truncate reuses one file name for both damaged contents.
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(baDamaged);
        damaged.close();
        FilePrompter files(damaged.fileName());
        poOpen->click();
        const QString strMessage = files.strWarning;
        EXPECT_TRUE(strMessage.contains(QStringLiteral("cannot be used: Not a palette"))) << strMessage.toStdString();
        // A refused file must leave the editor's gradient byte for byte as it was.
        EXPECT_EQ(poEditor->getGradient()->save(), baBefore);
    }

    // A palette loads into the editor and its controls.
    ColorMap palette;
    palette.setObjectName(QStringLiteral("Loaded"));
    // A maximum and end mode that differ from the editor's current values, so the control checks
    // show a real load.
    palette.setMax(12.5);
    palette.setEndMode(ColorMap::WRAP);
    QFile loaded(strFolder + QStringLiteral("/loaded.pal"));
    ASSERT_TRUE(loaded.open(QIODevice::WriteOnly));
    loaded.write(palette.save());
    loaded.close();
    {
        FilePrompter files(loaded.fileName());
        poOpen->click();
    }
    // The whole gradient is replaced by the file's contents, not merged with the previous one.
    EXPECT_EQ(poEditor->getGradient()->save(), palette.save());
    EXPECT_EQ(poEditor->findChild<QDoubleSpinBox*>(QStringLiteral("rangeMaximum"))->value(), 12.5);
    EXPECT_TRUE(poEditor->findChild<QRadioButton*>(QStringLiteral("wrapButton"))->isChecked());
}

TEST_F(ColourTest, TheSafetyContourBandIsAddedReplacedAndRemoved)
{
    ColorMap* poMap = depthMap();
    // All three lists are emptied so the safety band is the map's only band.
    poMap->setStartList({});
    poMap->setStopList({});
    poMap->setColorList({});
    struct Step {
        const char* szName;
        float fDepth;
        QColor colour;
        bool bRemove;
        QList<double> lstStops;
    };
    // Each step lists the stops expected after it. A removal when no band exists still sends one
    // record with no bands, and adding again appends a new band.
    const Step aSteps[] = {
        {"first call appends", 12.5f, Qt::white, false, {12.5}},
        {"second call replaces", 20.0f, Qt::red, false, {20.0}},
        {"removal", 0, QColor(), true, {}},
        {"further removal re-applies only", 0, QColor(), true, {}},
        {"added again", 7.0f, Qt::green, false, {7.0}},
    };
    for (const Step& step : aSteps) {
        const qint64 nFrom = harness().mark();
        // The bool argument chooses removal; when it is set the depth and colour are not used.
        viewer()->setSafetyContour(s_strSurvey, step.fDepth, step.colour, step.bRemove);
        QList<double> lstStops;
        for (const QVariant& v : poMap->stopList())
            lstStops << v.toDouble();
        EXPECT_EQ(lstStops, step.lstStops) << step.szName;
        // The start, stop and colour lists stay the same length after every step.
        EXPECT_EQ(poMap->startList().size(), lstStops.size()) << step.szName;
        EXPECT_EQ(poMap->colorList().size(), lstStops.size()) << step.szName;
        const QList<LoggedBody> lstRecords = colourRecords(nFrom);
        // Each call sends exactly one record, removals included.
        ASSERT_EQ(lstRecords.size(), 1) << step.szName;
        const QList<Band> lstBands = bands(lstRecords[0]);
        ASSERT_EQ(lstBands.size(), lstStops.size()) << step.szName;
        if (!lstBands.isEmpty()) {
            // From the surface (0) down to the depth, as heights.
            EXPECT_EQ(lstBands[0].dMin, -step.fDepth) << step.szName;
            EXPECT_EQ(lstBands[0].dMax, 0.0) << step.szName;
            EXPECT_EQ(lstBands[0].colour, step.colour) << step.szName;
        }
    }

    // The bands were replaced meanwhile (a loaded palette): the band is appended again, never
    // written outside the lists.
    poMap->setStartList({});
    // The lists now disagree in length, as after loading a palette: one stop, no starts, no
    // colours.
    poMap->setStopList({1.0});
    poMap->setColorList({});
    viewer()->setSafetyContour(s_strSurvey, 9.0f, Qt::blue, false);
    // The result is a single consistent band: stop 9, start 0, colour blue. The old stop 1.0 is
    // not kept.
    EXPECT_EQ(poMap->stopList(), QVariantList{QVariant(9.0f)});
    EXPECT_EQ(poMap->startList(), QVariantList{QVariant(0)});
    EXPECT_EQ(poMap->colorList(), QVariantList{QVariant(QColor(Qt::blue))});

    // Another survey's name changes nothing.
    harness().sync();
    const qint64 nFrom = harness().mark();
    // A survey name that is not open sends no record.
    viewer()->setSafetyContour(QStringLiteral("/no/such/survey"), 3.0f, Qt::red, false);
    EXPECT_TRUE(colourRecords(nFrom).isEmpty());
}

// Selected points are drawn in the colours the survey's terrain was sent last: after a palette
// installed through the editor and after a safety-contour band.
TEST_F(ColourTest, SelectedPointsTakeTheColoursLastSentForTheSurvey)
{
    COrlexDataManager* poSurveys = viewer()->getDataManager();
    // Makes the first open survey active; the check confirms it is this survey.
    poSurveys->setActiveSurvey(poSurveys->getSurveys().first());
    ASSERT_EQ(poSurveys->getActiveSurvey(), grid());
    // Compares colours as hex names, to eight bits per channel.
    const auto colour = [](const LoggedBody& record, int nId) {
        const LoggedBody colour = record.structAt(0, nId);
        return QColor::fromRgbF(colour.number(0, 0, 0.5), colour.number(0, 1, 0.5), colour.number(0, 2, 0.5)).name();
    };
    struct Step {
        const char* szName;
        std::function<void()> change;
    };
    const Step aSteps[] = {
        {"palette from the editor",
         [&] {
             ModalResponder accept([](QWidget* poModal) {
                 auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
                 ASSERT_NE(poDialog, nullptr);
                 poDialog->getGradient()->setStartColor(Qt::green);
                 poDialog->getGradient()->setStopColor(Qt::yellow);
                 poDialog->accept();
             });
             viewer()->openColorMap(indexOf({"Grid", "Depth"}), 1);
             EXPECT_EQ(accept.seen(), 1);
         }},
        {"safety contour", [&] { viewer()->setSafetyContour(s_strSurvey, 15.0f, Qt::magenta, false); }},
    };
    for (const Step& step : aSteps) {
        SCOPED_TRACE(step.szName);
        qint64 nFrom = harness().mark();
        // The change sends one or more colour records, and the last one is what selected points
        // must match.
        step.change();
        const QList<LoggedBody> lstRecords = colourRecords(nFrom);
        ASSERT_FALSE(lstRecords.isEmpty());
        const LoggedBody& sent = lstRecords.last();

        nFrom = harness().mark();
        // Shows points 1 to 3 as selected; exactly one point buffer must be created.
        viewer()->showPointData({1, 2, 3}, true);
        harness().sync();
        const QList<QJsonObject> lstCreated = harness().received(QStringLiteral("CreatePointBufferMessage"), nFrom);
        ASSERT_EQ(lstCreated.size(), 1);
        const LoggedBody created = bodyOf(lstCreated.first());
        // The colour struct is found at field 3 of the created buffer's first struct.
        const LoggedBody shown = created.structAt(created.ownLevel(), 0).structAt(0, 3);
        EXPECT_EQ(colour(shown, 0), colour(sent, 0));
        EXPECT_EQ(colour(shown, 1), colour(sent, 1));
        const QList<Band> lstSent = bands(sent);
        const QList<Band> lstShown = bands(shown);
        ASSERT_EQ(lstShown.size(), lstSent.size());
        for (int i = 0; i < lstSent.size(); ++i) {
            // Each band's minimum and colour must match the record last sent; the maximum is not
            // compared.
            EXPECT_EQ(lstShown[i].dMin, lstSent[i].dMin);
            EXPECT_EQ(lstShown[i].colour, lstSent[i].colour);
        }
    }
}

// The runtime link's survey jobs run inside Colour Setup's loop, posted as the link posts them:
// the survey closed, opened again, another opened and made active. OK and Cancel then act on the
// survey open under the edited survey's name (nothing when none is), and the depth tail takes
// that survey's map.
TEST_F(ColourTest, SurveyJobsRunWhileColourSetupIsOpen)
{
    COrlexDataManager* poSurveys = viewer()->getDataManager();
    // A second survey opened from a copy of the same description file.
    const QString strOther = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/ColourOther"));
    QDir().mkpath(strOther + QStringLiteral("/Terrain"));
    // QFile::copy fails when the destination already exists, so a leftover copy is removed first.
    QFile::remove(strOther + QStringLiteral("/standin_survey.json"));
    ASSERT_TRUE(QFile::copy(s_strSurvey + QStringLiteral("/standin_survey.json"), strOther + QStringLiteral("/standin_survey.json")));
    const QString strTail = QStringLiteral("EM1:1");
    std::vector<double> adSoundings{10, 10, -12, 20, 20, -14};
    // The depth tail's buffer id picks its updates out from other point-buffer messages.
    viewer()->getShipModel()->pushDepthTail(adSoundings, strTail);
    const std::uint64_t nTail = viewer()->getShipModel()->getTailBufferId(strTail);
    // Zero would mean the tail has no buffer to find updates for.
    ASSERT_NE(nTail, 0u);

    // Jobs are built as closures and posted later from inside the dialog's loop.
    const auto closeAll = [poSurveys] { poSurveys->closeAllSurveys(); };
    // Each job opens one survey and makes it active.
    const auto open = [poSurveys](const QString& strPath) {
        return [poSurveys, strPath] {
            poSurveys->openSurvey(strPath, false);
            poSurveys->setActiveSurvey(strPath);
        };
    };
    struct Case {
        const char* szName;
        std::vector<std::function<void()>> jobs;
        bool bAccept;
        bool bEditedOpen; // the edited survey is open again when the dialog ends
    };
    // The cases cover the edited survey closed, closed and reopened under the same name with
    // Cancel and with OK, and replaced by another survey.
    const Case aCases[] = {
        {"closed, OK", {closeAll}, true, false},
        {"closed and opened again, Cancel", {closeAll, open(s_strSurvey)}, false, true},
        {"closed and opened again, OK", {closeAll, open(s_strSurvey)}, true, true},
        {"another opened and made active, OK", {closeAll, open(strOther)}, true, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Needed because an ASSERT inside the helper only returns from the helper.
        ASSERT_NO_FATAL_FAILURE(surveyOpenAndActive());
        // The edited survey's map in colours no new map has.
        depthMap()->setStartColor(Qt::yellow);
        depthMap()->setStopColor(Qt::darkCyan);

        bool bPosted = false;
        bool bBusy = false;
        int nRun = 0;
        qint64 nFrom = 0; // what the view got after the jobs
        // The first tick posts the jobs as queued calls, which run inside the dialog's loop, and
        // then returns. Later ticks wait until every job has run and no survey is pending. Then
        // bBusy is set, the harness syncs and is marked, and the dialog is rejected, or made green
        // and accepted.
        ModalResponder answer([&](QWidget* poModal) {
            auto* poDialog = qobject_cast<ColorMapDialog*>(poModal);
            ASSERT_NE(poDialog, nullptr);
            // Set before the sync, so any further tick that reaches the answer before the dialog
            // closes does nothing.
            if (bBusy)
                return;
            if (!bPosted) {
                bPosted = true;
                for (const std::function<void()>& job : c.jobs)
                    QMetaObject::invokeMethod(qApp, [&nRun, job] { job(); ++nRun; }, Qt::QueuedConnection);
                return;
            }
            if (nRun < static_cast<int>(c.jobs.size()) || !poSurveys->getPendingSurveys().isEmpty())
                return;
            bBusy = true;
            // Syncs before marking, so only what the view receives from OK or Cancel counts after
            // nFrom.
            harness().sync();
            nFrom = harness().mark();
            if (!c.bAccept) {
                poDialog->reject();
                return;
            }
            poDialog->getGradient()->setStartColor(Qt::green);
            poDialog->accept();
        });
        viewer()->openColorMap(indexOf({"Grid", "Depth"}), 1);
        // At least two ticks: one to post the jobs and one to close the dialog.
        ASSERT_GE(answer.seen(), 2);
        ASSERT_EQ(nRun, static_cast<int>(c.jobs.size()));

        // The edited survey's name is open again only in the cases that reopen it.
        ASSERT_EQ(grid() != nullptr, c.bEditedOpen);
        harness().sync();
        QList<LoggedBody> lstTail;
        for (const QJsonObject& entry : harness().received(QStringLiteral("UpdatePointBufferMessage"), nFrom)) {
            const LoggedBody body = bodyOf(entry);
            // Keeps only updates for the tail's buffer, taking the colour struct from each.
            if (static_cast<std::uint64_t>(body.number(1, 0)) == nTail)
                lstTail.append(body.structAt(body.ownLevel(), 0).structAt(0, 3));
        }
        // Closed after the dialog (the tail then leaves its terrain).
        if (COrlexGrid* poOther = poSurveys->getSurvey(strOther)) {
            // The other survey must not take the dialog's green start colour.
            EXPECT_NE(poOther->getColorMap(0, 0, 0)->startColor(), QColor(Qt::green)) << "another survey took the colours";
            poSurveys->closeSurvey(strOther);
        }
        if (!c.bEditedOpen) {
            // With the edited survey not reopened, the tail must receive no colour update at all.
            EXPECT_TRUE(lstTail.isEmpty()) << "the tail took the map of a survey no longer open";
            continue;
        }
        // The survey opened again has a map of its own: the dialog's on OK, a new one on Cancel.
        ColorMap* poMap = depthMap();
        // On OK the reopened survey has the dialog's map: green start and darkCyan stop. On Cancel
        // it has a new map with neither.
        EXPECT_EQ(poMap->startColor() == QColor(Qt::green), c.bAccept);
        EXPECT_EQ(poMap->stopColor() == QColor(Qt::darkCyan), c.bAccept);
        // Exactly one tail update follows OK or Cancel in the cases that reopen the edited survey.
        ASSERT_EQ(lstTail.size(), 1);
        const auto colour = [](const LoggedBody& record, int nId) {
            const LoggedBody oColour = record.structAt(0, nId);
            return QColor::fromRgbF(oColour.number(0, 0, 0.5), oColour.number(0, 1, 0.5), oColour.number(0, 2, 0.5)).name();
        };
        // Depths: the tail runs from the map's stop colour to its start colour.
        EXPECT_EQ(colour(lstTail.first(), 0), poMap->stopColor().name());
        EXPECT_EQ(colour(lstTail.first(), 1), poMap->startColor().name());
    }
}
