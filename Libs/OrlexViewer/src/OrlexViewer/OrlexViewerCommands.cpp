// Commands the main window gives the controller: background maps.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewerPrivate.h"

#include "OrlexQtClient/ObjectIdAllocator.h"

#include <QModelIndex>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::position;
using orlex_viewer_detail::viewerLogger;

namespace {

// Text that addTerrainFromJson takes as a request to remove the current background map rather than
// as a terrain definition.
const char* const s_szRemoveBackgroundMap = "REMOVE";

} // namespace

void COrlexViewer::addTerrainFromJson(const QString& strText)
{
    if (strText == QLatin1String(s_szRemoveBackgroundMap)) {
        // With no current map (id 0) a removal does nothing.
        if (m_nBackgroundMapId == 0)
            return;
        O::DestroyObjectMessage message;
        message.Id = m_nBackgroundMapId;
        send(message);
        // The id goes back to the allocator after the destroy message is sent, and zeroing it
        // makes a repeated removal return early.
        objectIdAllocator()->release(m_nBackgroundMapId);
        m_nBackgroundMapId = 0;
        m_strBackgroundMap.clear();
        return;
    }
    // An earlier background map stays in the view; only the newest one can be removed.
    if (m_nBackgroundMapId != 0)
        m_earlierBackgroundMaps.append(qMakePair(m_nBackgroundMapId, m_strBackgroundMap));
    // The new map lies on the "MAPS" layer at z -1000 under a fresh id; its id and text become the
    // current map.
    O::CreateTerrainFromJsonMessage message;
    message.Id = objectIdAllocator()->allocate();
    message.Layer.set(std::string("MAPS"));
    message.PositionData = position(0, 0, -1000);
    message.TerrainDefinition = strText.toUtf8().toStdString();
    send(message);
    m_nBackgroundMapId = message.Id;
    m_strBackgroundMap = strText;
}

