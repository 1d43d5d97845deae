// The main window of a test process with the viewer-server stand-in it draws into and the logging
// both need: made in a suite's set-up, gone in its tear-down (the window first).
#pragma once

#include "CorvMainWindow.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexViewer/OrlexViewer.h"
#include "orlex_standin/control.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <log4cplus/initializer.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace corvtest {

class WindowWithViewer {
public:
    // The test process as the program finds it: its own settings, data root and working folder
    // in the scratch folder, the program's organisation and application names.
    static bool prepareProcess()
    {
        prepareScratch();
        const QString strScratch = scratchDir();
        qputenv("XDG_CONFIG_HOME", (strScratch + QStringLiteral("/config")).toUtf8());
        platform::ensureWindowsEnvironment();
        QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Nautic AS"));
        QCoreApplication::setApplicationName(QStringLiteral("T-Qel Corvane"));
        QDir().mkpath(strScratch + QStringLiteral("/work"));
        QDir().mkpath(platform::toNativePath(QStringLiteral("C:/Temp")));
        return QDir::setCurrent(strScratch + QStringLiteral("/work"));
    }

    // Starts the stand-in, then makes the window and shows it unless told not to; false when the
    // stand-in did not start.
    bool start(bool bShow = true)
    {
        m_logging = std::make_unique<log4cplus::Initializer>();
        m_server = std::make_unique<orlex_standin::StandinProcess>();
        if (!m_server->start())
            return false;
        char program[] = "Corv";
        char* arguments[] = {program, nullptr};
        m_window = std::make_unique<CMainWindow>(1, arguments);
        if (bShow)
            m_window->show();
        return true;
    }

    CMainWindow* window() const { return m_window.get(); }
    orlex_standin::StandinProcess* server() const { return m_server.get(); }

private:
    // Destroyed bottom up: the window, then the server, then the logging.
    std::unique_ptr<log4cplus::Initializer> m_logging;
    std::unique_ptr<orlex_standin::StandinProcess> m_server;
    std::unique_ptr<CMainWindow> m_window;
};

// The sequence number after the last message the viewer-server stand-in has read, once
// everything the program sent it so far has arrived: a barrier (the properties of no object) sent
// through the viewer's connection is awaited. What was sent before the mark is never read after it.
inline qint64 viewerMark(orlex_standin::StandinControl& oControl)
{
    const auto after = [&oControl](const QString& strType) {
        const QJsonArray aEntries = oControl.entries(QStringLiteral("in"), strType);
        return aEntries.isEmpty() ? qint64(0) : aEntries.last().toObject().value(QStringLiteral("seq")).toVariant().toLongLong() + 1;
    };
    COrlexViewer* poViewer = COrlexViewer::existingInstance();
    const auto poDispatcher = poViewer ? poViewer->getDispatcher() : nullptr;
    if (poDispatcher && !poViewer->isViewerLost() && !poDispatcher->writeFailed()) {
        const QString strBarrier = orlex_standin::coreType("UpdatePropertiesMessage");
        const qint64 nFrom = after(QString());
        poDispatcher->sendMessage(::Tavrin::Dremm::Orlex::UpdatePropertiesMessage());
        // The one of object 0 (its id left out as the default): a vessel's properties sent just
        // before must not end the wait.
        const auto ofNoObject = [](const QJsonObject& oEntry) {
            const QJsonArray aLevel = oEntry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray().at(1).toArray();
            for (const QJsonValue& vField : aLevel)
                if (vField.toObject().value(QStringLiteral("id")).toInt(-1) == 0)
                    return vField.toObject().value(QStringLiteral("v")).toVariant().toULongLong() == 0;
            return true;
        };
        const bool bArrived = waitUntil(
            [&] {
                for (const QJsonValue& vEntry : oControl.entries(QStringLiteral("in"), strBarrier, nFrom))
                    if (ofNoObject(vEntry.toObject()))
                        return true;
                return false;
            },
            30000);
        EXPECT_TRUE(bArrived) << "the viewer server did not read what was sent before the mark within 30 s";
    }
    return after(QString());
}

} // namespace corvtest
