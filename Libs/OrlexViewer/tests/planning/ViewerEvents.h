// Viewer events that the stand-in server sends to the controller in the planning tests, and the
// view of display mode 0 that sends to the display stations.
#pragma once

#include "../controller/ControllerHarness.h"
#include "PlanningTestSupport.h"

#include "OrlexViewer/OrlexViewer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace plantest {

inline QJsonObject positionLevels(double dX, double dY, double dZ)
{
    // Built with << so that clang and gcc both nest the inner array.
    return QJsonObject{{"levels", QJsonArray() << QJsonArray{viewertest::doubleField(0, dX), viewertest::doubleField(1, dY),
                                                             viewertest::doubleField(2, dZ)}}};
}

// Sends a viewer event of the core protocol to the controller.
inline void sendViewerEvent(viewertest::ControllerHarness& harness, int nViewerId, const char* szType,
                            const QJsonArray& own)
{
    ASSERT_TRUE(harness.sendToClient(orlex_standin::coreType(szType),
                                     QJsonArray{QJsonArray(), QJsonArray{viewertest::int32Field(0, nViewerId)}, own}));
}

// A pick: the object (none for 0) and the position.
inline void sendPick(viewertest::ControllerHarness& harness, int nViewerId, quint64 nId, double dX, double dY)
{
    QJsonArray own;
    if (nId != 0)
        own.append(orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QString::number(nId)}));
    own.append(orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{positionLevels(dX, dY, 0)}));
    sendViewerEvent(harness, nViewerId, "ObjectPickedMessage", own);
}

// A context menu asked for on an object (none for 0); the prompter chooses the entry by its text.
// Waits until the menu was shown.
inline void contextMenu(viewertest::ControllerHarness& harness, int nViewerId, ScriptedPrompter& prompter, quint64 nId,
                        const QString& strChoice)
{
    prompter.menuChoice = strChoice;
    const int nBefore = prompter.menus.size();
    QJsonArray own;
    if (nId != 0)
        own.append(orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QString::number(nId)}));
    sendViewerEvent(harness, nViewerId, "ShowContextMenuMessage", own);
    ASSERT_TRUE(viewertest::waitUntil([&] { return prompter.menus.size() > nBefore; }));
    prompter.menuChoice.clear();
}

// A live view in display mode 0 with its planning interface; its display datagrams go to
// 127.0.0.1 on the stations' port moved by nPortAdd, CORVPROJ unset. Null when it did not start.
inline COrlexViewer* startStationView(viewertest::ControllerHarness& harness, int nPortAdd)
{
    startRequestLog();
    setRuntimeKey(QStringLiteral("CorvNoMCAST"), true);
    setRuntimeKey(QStringLiteral("CorvPortAdd"), nPortAdd);
    qunsetenv("CORVPROJ");
    if (!harness.startServer())
        return nullptr;
    COrlexViewer* pViewer = harness.startLiveView(0);
    if (!pViewer || !harness.waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 15000))
        return nullptr;
    pViewer->initPlanning(false);
    return pViewer;
}

// A drawing the operator finished in the view: the server's line object and its points.
inline void sendFinishedDrawing(viewertest::ControllerHarness& harness, int nViewerId, quint64 nObjectId,
                                const QList<QPointF>& points)
{
    QJsonArray elements;
    for (const QPointF& point : points)
        elements.append(positionLevels(point.x(), point.y(), 0));
    sendViewerEvent(harness, nViewerId, "MeasurementMessage",
                    QJsonArray{viewertest::uint64Field(0, nObjectId), orlex_standin::listField(3, QStringLiteral("struct"), elements),
                               orlex_standin::field(4, QStringLiteral("bool"), false)});
}

// Waits until the controller has handled everything the server sent before: the server's error
// report sent after it reaches the controller's signal.
inline void settle(viewertest::ControllerHarness& harness, COrlexViewer* pViewer)
{
    QSignalSpy errors(pViewer, &COrlexViewer::viewerError);
    ASSERT_TRUE(harness.sendToClient(
        orlex_standin::coreType("ErrorMessage"),
        QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("string"), QStringLiteral("settle")),
                                            viewertest::int32Field(1, 0)}}));
    ASSERT_TRUE(viewertest::waitUntil([&] { return !errors.isEmpty(); }));
}

// Bodies of the messages of one short type the server received from nFrom on.
inline QList<viewertest::LoggedBody> received(viewertest::ControllerHarness& harness, const char* szType, qint64 nFrom)
{
    return harness.receivedBodies(QString::fromLatin1(szType), nFrom);
}

} // namespace plantest
