// Menus and dialogs that act on an object, with the object replaced while they are open: the
// program's other jobs (the main station's dynamic objects and plans, the viewer's reports) run
// in their loops, so the object may be deleted and its id, or its plan number, handed to a
// newcomer before the operator chooses. The newcomer is untouched: what the operator acted on is
// known by what it is, or nothing is done.
#include "GestureFixture.h"

#include "OrlexViewer/ParallelsDlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// Answers the object library's own edit dialog while it lives: the first one shown runs the job,
// is renamed and accepted.
class LibraryDialogAnswerer
{
public:
    explicit LibraryDialogAnswerer(std::function<void()> whileOpen) : m_whileOpen(std::move(whileOpen))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!pDialog || pDialog->objectName() != QLatin1String("ObjectEditDialog"))
                return;
            ++nShown;
            if (const std::function<void()> job = std::exchange(m_whileOpen, nullptr))
                job();
            pDialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("edited"));
            pDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        m_timer.start(10);
    }

    int nShown = 0;

private:
    std::function<void()> m_whileOpen;
    QTimer m_timer;
};

class ReplacedObjectsTest : public gesturetest::GestureTest
{
protected:
    static void SetUpTestSuite() { startSuite(s_prompter); }

    void menu(quint64 nId, const QString& strChoice) { GestureTest::menu(s_prompter, nId, strChoice); }

    // The calls of one kind from the nFrom-th call on.
    static QList<QJsonObject> libraryCalls(const char* szCall, int nFrom = 0)
    {
        QList<QJsonObject> calls;
        for (const QJsonObject& entry : libraryLog().mid(nFrom))
            if (callOf(entry) == QLatin1String(szCall))
                calls << entry;
        return calls;
    }
    // What the library was asked to do with the object from the nFrom-th call on.
    static QStringList actedOn(quint64 nId, int nFrom)
    {
        QStringList acted;
        for (const QJsonObject& entry : libraryLog().mid(nFrom))
            if (idOf(entry) == nId && callOf(entry) != QLatin1String("isPlanObject"))
                acted << callOf(entry);
        return acted;
    }

    // A user point of that name at (0.001, 0.001) degrees; its id.
    quint64 point(const QString& strName)
    {
        return objects().newDremmPoint({0.001f, 0.001f}, true, 0, false, strName, 0.0);
    }
    // The object goes and a point of the same shape comes; the newcomer's id.
    quint64 replaceByPoint(quint64 nId)
    {
        objects().deleteObj(nId, true, false);
        return point(QStringLiteral("newcomer"));
    }

    // As the main station does it: the plan is cleared, a line of the same shape comes and is made
    // the active one. It takes the old line's number; selected as the old line was (the hardest
    // case: only the plan's change tells them apart).
    void replacePlan(quint64 nLine)
    {
        viewer()->openPlanJob(QString());
        viewer()->getPlanningInterf()->sendPlanningCommand(QStringLiteral("$TVGPL_NEW_LINE,0,0,100,0,200,0"));
        viewer()->activatePlanLine(static_cast<int>(nLine));
        ASSERT_EQ(lib().isPlanObject(nLine), 0);
        lib().selectPlanObject(nLine);
        ASSERT_TRUE(lib().isSelected(nLine));
    }
    // The planning requests made since nFrom of them that edit or delete plan objects.
    static QStringList planEdits(int nFrom)
    {
        QStringList edits;
        for (const QString& strRequest : plantest::loggedRequests().mid(nFrom))
            for (const char* szEdit : {"__editpoly__", "__deleteSelection__", "__makeParallels__", "__reverseLine__"})
                if (strRequest.contains(QLatin1String(szEdit)))
                    edits << strRequest;
        return edits;
    }

    static gesturetest::OpenPrompter s_prompter;
};

gesturetest::OpenPrompter ReplacedObjectsTest::s_prompter;

} // namespace

// Each menu and dialog opened on an object, the object replaced while it is open, the operator's
// choice made: the newcomer is neither deleted, edited, opened nor otherwise acted on.
TEST_F(ReplacedObjectsTest, ANewcomerUnderAReusedIdIsUntouched)
{
    struct Case {
        const char* szName;
        std::function<void()> run;
    };
    // The user-object menu on an object, the entry chosen after the object was replaced.
    const auto userMenu = [this](const QString& strEntry, const std::function<quint64(quint64)>& replace, quint64 nObject) {
        viewer()->toggleUserMode(true, -1);
        quint64 nNewcomer = 0;
        int nLogFrom = 0;
        LibraryDialogAnswerer dialogs({});
        s_prompter.whileOpen = [&] {
            nNewcomer = replace(nObject);
            nLogFrom = libraryLog().size();
        };
        menu(nObject, strEntry);
        settle();
        ASSERT_NE(nNewcomer, 0u);
        EXPECT_TRUE(objects().isPlanObject(nNewcomer)) << "the newcomer is there";
        EXPECT_EQ(actedOn(nNewcomer, nLogFrom), QStringList()) << "the newcomer was acted on";
        EXPECT_EQ(dialogs.nShown, 0) << "an edit dialog was opened";
        viewer()->toggleUserMode(false, -1);
        viewer()->removeAllObjects();
    };
    // The dynamic objects at their cap, the oldest first; its id.
    const auto oldestDynamic = [this] {
        viewer()->removeAllObjects();
        const int nFrom = libraryLog().size();
        for (int n = 0; n < COrlexViewer::kMaxDynamicObjects; ++n)
            viewer()->addDynamicObject(QStringLiteral("target %1").arg(n), QStringLiteral("0.002,0.002,0"));
        return idOf(libraryCalls("updateDynObj", nFrom).first());
    };
    // A planning menu or dialog on the plan's one line, the plan replaced while it is open.
    const auto planMenu = [this](const QString& strEntry, bool bReplaceInDialog) {
        const quint64 nLine = resetPlan();
        ASSERT_NE(nLine, 0u);
        viewer()->togglePlanMode(true, -1);
        click(nLine, 50, 0);
        settle();
        ASSERT_TRUE(lib().isSelected(nLine));
        const int nRequests = plantest::loggedRequests().size();
        // Values the dialog takes: the plan's replacement alone stops the parallels.
        if (bReplaceInDialog)
            s_prompter.fillDialog = [this, nLine](QDialog& dialog) {
                replacePlan(nLine);
                if (auto* pParallels = qobject_cast<CParallelsDlg*>(&dialog)) {
                    pParallels->linesStbd->setText(QStringLiteral("1"));
                    pParallels->distStbd->setText(QStringLiteral("10"));
                }
            };
        else
            s_prompter.whileOpen = [this, nLine] { replacePlan(nLine); };
        menu(nLine, strEntry);
        settle();
        s_prompter.fillDialog = nullptr;
        EXPECT_EQ(planEdits(nRequests), QStringList()) << "the newcomer was edited or deleted";
        EXPECT_EQ(lib().isPlanObject(nLine), 0) << "the newcomer is there";
        viewer()->togglePlanMode(false, -1);
    };

    const Case cases[] = {
        {"user-object menu, Delete object, the oldest dynamic object replaced by a new one",
         [&] {
             userMenu(QStringLiteral("Delete object"), [this](quint64) {
                 const int nFrom = libraryLog().size();
                 viewer()->addDynamicObject(QStringLiteral("newcomer"), QStringLiteral("0.002,0.002,0"));
                 return idOf(libraryCalls("updateDynObj", nFrom).first());
             }, oldestDynamic());
         }},
        {"user-object menu, Edit object",
         [&] { userMenu(QStringLiteral("Edit object"), [this](quint64 nId) { return replaceByPoint(nId); }, point(QStringLiteral("old"))); }},
        {"user-object menu, Open media/URL",
         [&] { userMenu(QStringLiteral("Open media/URL"), [this](quint64 nId) { return replaceByPoint(nId); }, point(QStringLiteral("old"))); }},
        {"the object library's Edit object",
         [&] {
             // Asked for away from objects, the edit takes the next pick: the library's dialog.
             viewer()->toggleUserMode(true, -1);
             menu(0, QStringLiteral("Edit object"));
             const quint64 nObject = point(QStringLiteral("old"));
             quint64 nNewcomer = 0;
             int nLogFrom = 0;
             LibraryDialogAnswerer dialog([&] {
                 nNewcomer = replaceByPoint(nObject);
                 nLogFrom = libraryLog().size();
             });
             click(nObject, 100, 100);
             settle();
             ASSERT_EQ(dialog.nShown, 1);
             ASSERT_NE(nNewcomer, 0u);
             const QList<QJsonObject> edits = libraryCalls("editObject", nLogFrom);
             ASSERT_EQ(edits.size(), 1);
             EXPECT_EQ(idOf(edits.first()), nObject);
             EXPECT_FALSE(edits.first().value(QStringLiteral("result")).toBool()) << "the edit was written";
             EXPECT_EQ(actedOn(nNewcomer, nLogFrom + 1), QStringList()) << "the newcomer was acted on";
             viewer()->toggleUserMode(false, -1);
             viewer()->removeAllObjects();
         }},
        {"planning menu, Delete line", [&] { planMenu(QStringLiteral("Delete line"), false); }},
        {"planning menu, Edit line", [&] { planMenu(QStringLiteral("Edit line"), true); }},
        {"planning menu, Make parallels", [&] { planMenu(QStringLiteral("Make parallels"), true); }},
        {"Start calibration now?",
         [&] {
             // The line asked about goes with calibration off and on; a new one is drawn under the
             // same server id and asked about in turn (No). Then Yes comes for the old one.
             constexpr quint64 kServerLine = (1ull << 48) + 7;
             viewer()->toggleCalibMode(true);
             viewer()->newTVGPLLine(false);
             qint64 nAfterNewcomer = 0;
             int nCallsAfterNewcomer = 0;
             // The newcomer's question is answered first, inside the old one's.
             s_prompter.answers = {QMessageBox::No, QMessageBox::Yes};
             s_prompter.whileOpen = [&] {
                 const int nQuestions = s_prompter.questions.size();
                 viewer()->toggleCalibMode(false);
                 viewer()->toggleCalibMode(true);
                 viewer()->newTVGPLLine(false);
                 drawLine(kServerLine);
                 ASSERT_TRUE(viewertest::waitUntil([&] { return s_prompter.questions.size() > nQuestions; }));
                 settle();
                 harness().sync();
                 nAfterNewcomer = harness().mark();
                 nCallsAfterNewcomer = libraryCalls("newDremmPolygon").size();
             };
             drawLine(kServerLine);
             settle();
             harness().sync();
             EXPECT_EQ(s_prompter.questions.size(), 2);
             EXPECT_EQ(harness().receivedTypes(nAfterNewcomer, {QStringLiteral("QueryNavigationStateMessage"),
                                                                 QStringLiteral("UpdatePropertiesMessage")}),
                       QStringList())
                 << "sent for the old line after the newcomer came";
             const QList<QJsonObject> corridors = libraryCalls("newDremmPolygon");
             EXPECT_EQ(corridors.size(), nCallsAfterNewcomer) << "a second corridor";
             // Calibration keeps the newcomer's corridor, and takes it when it ends.
             ASSERT_GT(nCallsAfterNewcomer, 0);
             const quint64 nCorridor = idOf(corridors.at(nCallsAfterNewcomer - 1));
             viewer()->toggleCalibMode(false);
             EXPECT_FALSE(objects().isPlanObject(nCorridor));
             s_prompter.answers.clear();
             viewer()->removeAllObjects();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        c.run();
        EXPECT_FALSE(s_prompter.whileOpen) << "nothing was shown while the object was replaced";
        s_prompter.whileOpen = nullptr;
    }
}
