// The process environment while the main window is made: the web engine sets a variable as it
// starts, and glibc's setenv may free the array a getenv on another thread is reading (a crash at
// the start, now and then, under load). No thread the window starts may run by then. A process of
// its own: the web engine starts once per process.
#include "CorvMainWindow.h"
#include "WindowWithViewer.h"

#include "orlex_standin/control.h"

#include <gtest/gtest.h>

#include <log4cplus/initializer.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

std::set<long> threadIds()
{
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(std::strtol(entry->d_name, nullptr, 10));
        closedir(dir);
    }
    return ids;
}

struct EnvironmentChange {
    std::string name;
    std::set<long> threads; // the process's threads at the change
};

std::mutex s_changesMutex;
bool s_bRecording = false;
std::vector<EnvironmentChange> s_changes;

void record(bool bOn)
{
    std::lock_guard<std::mutex> lock(s_changesMutex);
    s_bRecording = bOn;
}

} // namespace

// Every setenv of the process (Qt's qputenv among them) passes here.
extern "C" int setenv(const char* szName, const char* szValue, int nOverwrite)
{
    using Setenv = int (*)(const char*, const char*, int);
    static const auto real = reinterpret_cast<Setenv>(dlsym(RTLD_NEXT, "setenv"));
    {
        std::lock_guard<std::mutex> lock(s_changesMutex);
        if (s_bRecording)
            s_changes.push_back({szName ? szName : "", threadIds()});
    }
    return real(szName, szValue, nOverwrite);
}

TEST(StartEnvironment, NoThreadOfTheWindowRunsWhenTheEnvironmentChanges)
{
    initCorvResources();
    ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
    log4cplus::Initializer logging;
    orlex_standin::StandinProcess server;
    ASSERT_TRUE(server.start());

    const std::set<long> before = threadIds();
    record(true);
    char program[] = "Corv";
    char* arguments[] = {program, nullptr};
    auto poWindow = std::make_unique<CMainWindow>(1, arguments);
    record(false);

    const auto started = [&before](const std::set<long>& threads) {
        int nStarted = 0;
        for (const long nId : threads)
            nStarted += before.count(nId) == 0;
        return nStarted;
    };
    // What the window starts (the viewer connection's reader, the runtime link's thread).
    ASSERT_GE(started(threadIds()), 2);
    ASSERT_FALSE(s_changes.empty()) << "the environment was not changed while the window was made: nothing to look at";
    for (const EnvironmentChange& change : s_changes)
        EXPECT_EQ(started(change.threads), 0) << change.name << " was set while threads the window started ran";
    poWindow.reset();
}
