// What the 3-D view controller asks of the map view and the runtime link above it. Those libraries
// plug their answers in at start-up; until then each call does nothing or gives its fallback.
#pragma once

#include <QString>

#include <functional>

struct CControllerLinks
{
    // Runtime link: the vessel the camera follows, and sends to the remote stations.
    std::function<QString()> vesselId;
    std::function<void()> postProjectionFiles;
    std::function<void(const QString&)> postFileToRemoteStations;
    // The projection file a main station set (empty while none did), and the view's new
    // projection file, which positions and soundings then follow.
    std::function<QString()> mainStationProjection;
    std::function<void(const QString&)> followViewProjection;
    // Map view: the loaded surveys and the follow-vessel action.
    std::function<bool(const QString&)> differsFromLoadedProjection;
    std::function<void()> closeAllSurveys;
    std::function<void()> toggleFollowVessel;

    // The process's one set; plugged in on the GUI thread before the controller is used.
    static CControllerLinks& current();
};
