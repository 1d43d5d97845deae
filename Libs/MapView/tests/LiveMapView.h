// The map view as the program has it (view id 2) over a live controller and the stand-in viewer
// server, in a shown host widget of 800 x 600. The view holds the controller: deleting the host
// ends both.
#pragma once

#include "ControllerHarness.h"

#include "MapView/MapView2D.h"
#include "OrlexViewer/OrlexViewer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

namespace viewertest {

struct LiveMapView {
    ControllerHarness* pHarness = nullptr;
    COrlexViewer* pViewer = nullptr;
    QWidget* pHost = nullptr;
    CMapView2D* pView = nullptr;
    int nViewerId = 0;
};

// Starts the server, the controller on its pipe and the view, and the live view in display mode
// 3; false, with the test failed, when one of them did not come.
inline bool startLiveMapView(LiveMapView& live)
{
    live.pHarness = new ControllerHarness;
    if (!live.pHarness->startServer()) {
        ADD_FAILURE() << "no stand-in server";
        return false;
    }
    // The controller on the stand-in's pipe; the view finds it and embeds it when shown.
    live.pViewer = COrlexViewer::instance(QStringLiteral("dremmCorv"));
    live.pHost = new QWidget;
    live.pHost->resize(800, 600);
    auto* pLayout = new QVBoxLayout(live.pHost);
    pLayout->setContentsMargins(0, 0, 0, 0);
    live.pView = new CMapView2D(2, live.pHost);
    pLayout->addWidget(live.pView);
    live.pHost->show();
    CMapView2D* pView = live.pView;
    if (!waitUntil([pView] { return pView->isVisible(); })) {
        ADD_FAILURE() << "the view is not shown";
        return false;
    }
    live.pViewer->initViewer(3);
    if (!live.pHarness->waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 15000)) {
        ADD_FAILURE() << "the live view did not start";
        return false;
    }
    live.pHarness->sync();
    const QJsonArray viewers = live.pHarness->control().state().value(QStringLiteral("viewers")).toArray();
    EXPECT_EQ(viewers.size(), 1);
    live.nViewerId = viewers.first().toObject().value(QStringLiteral("id")).toInt();
    return viewers.size() == 1;
}

} // namespace viewertest
