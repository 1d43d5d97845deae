// The stand-in's camera as the operator sees it, the operator's input to its window (clicks as
// the server reports them, the wheel and drags through XTest, xdotool) and a UTM survey for the
// camera to frame.
#pragma once

#include "ControllerHarness.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <string>

namespace viewertest {

struct View
{
    double dX = 0;
    double dY = 0;
    double dHeight = 0;
    double dTurn = 0; // radians, counter-clockwise from north up
    int nWidth = 0;
    int nHeight = 0;
};

// The stand-in's camera and the size of its view, as far as it has read (no sync).
inline View serverView(ControllerHarness& harness)
{
    const QJsonObject viewer = harness.control().state().value(QStringLiteral("viewers")).toArray().first().toObject();
    const QJsonObject camera = viewer.value(QStringLiteral("camera")).toObject();
    const QJsonArray position = camera.value(QStringLiteral("position")).toArray();
    const QJsonArray q = camera.value(QStringLiteral("orientation")).toArray();
    const double dX = q.at(0).toDouble(), dY = q.at(1).toDouble(), dZ = q.at(2).toDouble(), dW = q.at(3).toDouble();
    return {position.at(0).toDouble(),
            position.at(1).toDouble(),
            camera.value(QStringLiteral("viewportHeight")).toDouble(),
            std::atan2(2.0 * (dW * dZ + dX * dY), 1.0 - 2.0 * (dY * dY + dZ * dZ)),
            viewer.value(QStringLiteral("width")).toInt(),
            viewer.value(QStringLiteral("height")).toInt()};
}

inline std::string describe(const View& v)
{
    return "camera at " + std::to_string(v.dX) + " / " + std::to_string(v.dY) + ", " + std::to_string(v.dHeight) + " m high, "
           + std::to_string(v.nWidth) + " x " + std::to_string(v.nHeight) + " px, turned " + std::to_string(v.dTurn);
}

// Metres of the world per screen height of the pane at scale 1, as the controller has them.
inline double scaleOneHeight(const QWidget* pPane)
{
    const QDesktopWidget* pDesktop = QApplication::desktop();
    return static_cast<double>(static_cast<float>(pDesktop->heightMM()) / 10.0f) / pDesktop->height() * pPane->height() / 100.0;
}

// The X window id of the stand-in's view, for xdotool.
inline QString serverWindowId(ControllerHarness& harness)
{
    const QJsonArray windows = harness.control().state().value(QStringLiteral("windows")).toArray();
    return windows.first().toObject().value(QStringLiteral("winId")).toString();
}

inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A click as the server reports it: press, release, then the pick at (x, y), no object.
inline void clickAt(ControllerHarness& harness, int nViewerId, double dX, double dY)
{
    for (const int nEvent : {1, 3}) {
        ASSERT_TRUE(harness.sendToClient(orlex_standin::coreType("MouseEventMessage"),
                                         QJsonArray{QJsonArray(), QJsonArray{int32Field(0, nViewerId)},
                                                    QJsonArray{int32Field(1, nEvent), int32Field(2, 1), floatField(4, 200),
                                                               floatField(5, 200)}}));
    }
    const QJsonArray coordinates{doubleField(0, dX), doubleField(1, dY), doubleField(2, 0)};
    const QJsonObject position{{"levels", QJsonArray() << coordinates}};
    ASSERT_TRUE(harness.sendToClient(orlex_standin::coreType("ObjectPickedMessage"),
                                     QJsonArray{QJsonArray(), QJsonArray{int32Field(0, nViewerId)},
                                                QJsonArray{orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{position})}}));
}

// The survey: 2000 m wide, 1000 m high, in UTM 31 N metres. Zoom to World frames it 2200 m high.
namespace utm_survey {
constexpr double kMinX = 500000, kMaxX = 502000, kMinY = 5700000, kMaxY = 5701000;
constexpr double kCenterX = (kMinX + kMaxX) / 2, kCenterY = (kMinY + kMaxY) / 2;
constexpr double kWorldHeight = 1.1 * (kMaxX - kMinX);

inline QString folder()
{
    return surveyFolder(QStringLiteral("Live"), {{"minX", kMinX}, {"maxX", kMaxX}, {"minY", kMinY}, {"maxY", kMaxY},
                                                 {"refX", kCenterX}, {"refY", kCenterY}, {"zMin", -55}, {"zMax", -27}});
}

// Opens it as a live survey and makes it the active one.
inline void open(COrlexViewer* pViewer)
{
    COrlexDataManager* pSurveys = pViewer->getDataManager();
    QSignalSpy completed(pSurveys, &COrlexDataManager::openSurveyCompletedSig);
    const QString strSurvey = folder();
    pSurveys->openSurvey(strSurvey, false, true, true);
    ASSERT_TRUE(waitUntil([&] { return !completed.isEmpty(); }));
    pSurveys->setActiveSurvey(strSurvey);
}
} // namespace utm_survey

} // namespace viewertest
