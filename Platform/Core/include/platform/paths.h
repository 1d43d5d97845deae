// Maps the Windows paths the system writes ("C:\ProgramData\...") to files on this machine.
#pragma once

#include <QString>

namespace platform {

// The folder that stands for the Windows drives: $CORV_WINROOT, else
// $XDG_DATA_HOME/corvane/root (~/.local/share/corvane/root).
QString winRoot();

// The local path of a Windows path. "X:\rest" and "X:/rest" map to <winRoot>/x/rest, a path
// that starts with a single backslash maps under drive c, any other path only has its
// backslashes turned into slashes. When the exact path does not exist, each component is
// matched case-insensitively against what exists. An empty path gives an empty path.
QString toNativePath(const QString& windowsPath);

// The Windows path of a local one below the folder of the drives: <winRoot>/c/rest gives
// "c:/rest", <winRoot>/d gives "d:/". Any other path comes back as it is.
QString toWindowsPath(const QString& localPath);

// Tells the mapping that this process created the file at a local path, so that the listing it
// keeps of the file's folder stays in use. Any thread.
void noteCreated(const QString& nativePath);

// The same two for a folder held open (folderFd) at a local path, for a caller that writes many
// files into it: the entry that is 'name' without case, from the listing the mapping keeps of the
// folder (empty when there is none), and a file this process created there.
QString findInFolder(int folderFd, const QString& nativeFolder, const QString& name);
void noteCreated(int folderFd, const QString& nativeFolder, const QString& name);
// Folder listings read so far to match names without case (for tests).
quint64 folderListingsRead();
// Tests and fuzz targets: false reads a folder's listing again at every look, as a look within
// the clock tick of the folder's last change does, so that what a look does no longer depends
// on the time (true, the default: a listing is kept while its folder stays the same).
void setFolderListingsKeptForTests(bool kept);

// Sets the environment Windows always has (ProgramData = "C:\ProgramData") where unset, and
// makes the folders (ensureWindowsFolders). Call before the system reads its environment.
void ensureWindowsEnvironment();

// Creates below the drives the folders a Windows installation of the system has from the start:
// ProgramData and "C:\temp" (the token lock, the missing-token list and default log files).
void ensureWindowsFolders();

} // namespace platform
