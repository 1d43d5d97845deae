// The folders the runtime link writes received files into (not part of the library's interface).
#pragma once

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <unordered_map>

#include <sys/types.h>

// Writes received files below a root folder: each file's folder is found once (without case, as
// Windows paths are) and held open while its path still leads to it; a file is written beside
// its name and renamed over it, and neither the file nor a folder below the root is reached
// through a symbolic link. One thread.
class CReceivedFolders {
public:
    // A file about to be written.
    struct Target {
        QString strFolderKey;   // the folder as written (a Windows path)
        QString strName;        // the name as stored, or as written when there is no file yet
        QByteArray baName;      // strName as the file system spells it
        qint64 nOldSize = -1;   // the size of the file it replaces; -1 when there is none
        int nFolder = -1;       // the folder held open; -1 when it does not exist yet
        QString strNativeFolder;
    };

    // Finds where the file (a Windows path below the Windows root) goes, creating nothing. The
    // error text when something in the way cannot take it.
    QString find(const QString& strWindowsRoot, const QString& strWindowsFile, Target& oTarget);
    // Writes the file found, creating its missing folders; the error text on failure.
    QString write(const QString& strWindowsRoot, Target& oTarget, const QByteArray& baData);

private:
    struct Folder {
        platform::UniqueFd oFd;
        QString strNative;
        QByteArray baNative;
        dev_t nDevice = 0;
        ino_t nInode = 0;
    };
    QString openFolder(const QString& strWindowsRoot, Target& oTarget, bool bCreate);

    std::unordered_map<QString, Folder> m_mapFolders; // by the folder as written
};
