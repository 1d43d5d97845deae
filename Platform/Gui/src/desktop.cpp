#include "platform/desktop.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <QDesktopServices>

namespace platform {

bool openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // The handler is started by Qt: it inherits no open file of ours.
    closeOpenFilesOnExec();
    return QDesktopServices::openUrl(url);
}

bool openFile(const QString& path)
{
    const QString local = toNativePath(path);
    if (local.isEmpty())
        return false;
    return openUrl(QUrl::fromLocalFile(local));
}

} // namespace platform
