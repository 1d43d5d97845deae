// The planning stand-in draws its plan in the viewer server's view.
#include "PlanningLib.h"

#include "OrlexQtClient/MessageClient.h"
#include "orlex_standin/control.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>

namespace {

const QString kLines = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");

QJsonObject fieldOf(const QJsonArray& levels, int nLevel, int nId)
{
    for (const QJsonValue& value : levels.at(nLevel).toArray())
        if (value.toObject().value(QStringLiteral("id")).toInt() == nId)
            return value.toObject();
    return QJsonObject();
}

// The diffuse colour of a created object as the server read it (the protocol's default 0.5 for
// a component left out).
QColor diffuseColour(const QJsonObject& entry)
{
    const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
    const QJsonArray material = fieldOf(levels, 1, 10).value(QStringLiteral("levels")).toArray();
    const QJsonArray inner = fieldOf(material, 0, 5).value(QStringLiteral("levels")).toArray();
    const QJsonArray colour = fieldOf(inner, 0, 1).value(QStringLiteral("levels")).toArray();
    auto component = [&colour](int nId) {
        const QJsonObject f = fieldOf(colour, 0, nId);
        return f.isEmpty() ? 0.5 : f.value(QStringLiteral("v")).toDouble();
    };
    return QColor::fromRgbF(component(0), component(1), component(2));
}

// The colour each object id was last drawn in.
std::map<quint64, QColor> lastColours(orlex_standin::StandinControl& control)
{
    std::map<quint64, QColor> colours;
    for (const char* szType : {"CreateLineMessage", "CreateCubeMessage"})
        for (const QJsonValue& value : control.entries(QStringLiteral("in"), orlex_standin::coreType(szType))) {
            const QJsonObject entry = value.toObject();
            const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
            const QJsonValue id = fieldOf(levels, 1, 0).value(QStringLiteral("v"));
            const quint64 nId = id.isString() ? id.toString().toULongLong() : static_cast<quint64>(id.toDouble());
            colours[nId] = diffuseColour(entry);
        }
    return colours;
}

TEST(PlanningLibTest, PlanColoursFollowTheProgramsColourIndices)
{
    orlex_standin::StandinProcess server;
    ASSERT_TRUE(server.start());
    orlex_standin::StandinControl control;
    ASSERT_TRUE(control.connectTo(server.controlPath()));
    auto pClient = std::make_shared<Dremm::Orlex::QtClient::MessageClient>("dremmCorv");
    ASSERT_NE(pClient->dispatcher(), nullptr);

    CPlanningLib lib;
    lib.setDispatcher(pClient->dispatcher());
    // Index: 1 planned line, 2 polygon, 3 active line, 4 and 5 a line's first and last vertex,
    // 6 and 7 those of the active line.
    const std::map<int, QColor> colourOfIndex{{1, Qt::red},  {2, Qt::green},  {3, Qt::magenta},   {4, Qt::blue},
                                              {5, Qt::cyan}, {6, Qt::yellow}, {7, Qt::darkGreen}};
    for (const auto& [nIndex, colour] : colourOfIndex)
        lib.setColor(nIndex, colour);
    lib.newDremmLine({0, 0, 0, 100, 0, 0, 200, 0, 0}, 0);   // 1
    lib.newDremmLine({0, 50, 0, 100, 50, 0, 200, 50, 0}, 0); // 2, made active
    lib.newDremmPolygon({0, 0, 0, 10, 0, 0, 10, 10, 0}, 0);  // 3
    ASSERT_EQ(lib.isPlanObject(3), 5);
    lib.selectPlanObject(2);
    lib.Planning_request(kLines + QStringLiteral("__activateLine__"));
    lib.resetSelections();
    ASSERT_EQ(lib.m_nActiveLine, 2);

    struct Case {
        quint64 nId;
        int nIndex;
        const char* szWhat;
    };
    const Case aCases[] = {
        {1, 1, "planned line"},          {3, 2, "polygon"},
        {2, 3, "active line"},           {100001, 4, "first vertex"},
        {401000, 1, "inner vertex"},     {200001, 5, "last vertex"},
        {100002, 6, "active line first"}, {402000, 3, "active line inner"},
        {200002, 7, "active line last"},
    };
    EXPECT_TRUE(corvtest::waitUntil([&] {
        const std::map<quint64, QColor> drawn = lastColours(control);
        for (const Case& c : aCases) {
            const auto it = drawn.find(c.nId);
            if (it == drawn.end() || it->second.name() != colourOfIndex.at(c.nIndex).name())
                return false;
        }
        return true;
    }));
    const std::map<quint64, QColor> drawn = lastColours(control);
    for (const Case& c : aCases)
        EXPECT_EQ(drawn.count(c.nId) ? drawn.at(c.nId).name() : QString(), colourOfIndex.at(c.nIndex).name()) << c.szWhat;

    // Indices beyond the plan's are not the planning library's: nothing changes.
    lib.setColor(8, Qt::black);
    lib.setColor(-1, Qt::black);
    lib.newDremmLine({0, 90, 0, 50, 90, 0}, 0); // 4
    EXPECT_TRUE(corvtest::waitUntil([&] { return lastColours(control).count(4) > 0; }));
    EXPECT_EQ(lastColours(control).at(4).name(), QColor(Qt::red).name());
}

} // namespace
