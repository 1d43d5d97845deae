/*
 * Holds the single 2-D map view for the whole process and gives the view controller three
 * callbacks. Projection comparison and closing all surveys go to the survey manager, and the
 * follow-vessel toggle goes to the map view held here.
 */
#include "MapView/QaMapViewManager.h"

#include "MapView/MapView2D.h"
#include "MapView/QaSurveyManager.h"
#include "OrlexViewer/ControllerLinks.h"

#include <QAction>

CQaMapViewManager::CQaMapViewManager() : QObject(nullptr)
{
}

CQaMapViewManager* CQaMapViewManager::instance()
{
    // Never destroyed; lives until the process ends.
    static CQaMapViewManager* s_poInstance = new CQaMapViewManager();
    return s_poInstance;
}

void CQaMapViewManager::plugIntoController()
{
    CControllerLinks& oLinks = CControllerLinks::current();
    oLinks.differsFromLoadedProjection = [](const QString& strProjFile) {
        return CQaSurveyManager::instance()->differsFromLoadedProjection(strProjFile);
    };
    oLinks.closeAllSurveys = [] { CQaSurveyManager::instance()->closeAllSurveys(); };
    // Does nothing while no map view is held or the view has no follow action; the QPointer reads
    // as null once the view is deleted.
    oLinks.toggleFollowVessel = [] {
        if (CMapView2D* poMap = instance()->getMapView2D())
            if (QAction* poFollow = poMap->followShipAction())
                poFollow->toggle();
    };
}

void CQaMapViewManager::setMapView2D(CMapView2D* poView)
{
    m_poMapView2D = poView;
}

CMapView2D* CQaMapViewManager::getMapView2D() const
{
    return m_poMapView2D.data();
}
