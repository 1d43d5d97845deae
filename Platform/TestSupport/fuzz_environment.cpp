// Linked into every fuzz target (cmake/CorvFuzzing.cmake) and run before anything else of the
// process: the target gets a folder of its run and an environment of its own, the same whoever
// runs it and from wherever. Of the caller's environment only the search path, the checks'
// options and the fuzz runs' own settings (CORV_FUZZ_*, ORLEX_FUZZ_*) stay; the installation's
// folders (CORV_WINROOT, ProgramData), the home folder, settings, caches, temporary files and the
// runtime folder all lie in the run's folder, which goes with the run. The folder is made in
// CORV_FUZZ_SCRATCH when the runner names one, else in /dev/shm where it is writable (a ctest
// entry gives the target a /dev/shm of its own), else in /tmp, and is named after the process id.
// The environment is set by running the program again in it, before any initialiser of the
// program or its libraries could read the caller's (a library's global may read its folders when
// it is built). Compiled without the checks and the coverage: it runs before the address checks
// start.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stays of the caller's environment: "NAME=" or a prefix of names.
const char* const s_aszKept[] = {
    "PATH=", "LD_LIBRARY_PATH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=",
    "ASAN_SYMBOLIZER_PATH=", "LLVM_SYMBOLIZER_PATH=", "CORV_FUZZ_", "ORLEX_FUZZ_",
};

// The run's folder, set in the environment the program runs in again.
const char* const s_szRunFolder = "CORV_FUZZ_RUN_FOLDER";

bool startsWith(const char* szText, const char* szStart)
{
    return std::strncmp(szText, szStart, std::strlen(szStart)) == 0;
}

bool kept(const char* szEntry)
{
    for (const char* szKept : s_aszKept) {
        if (startsWith(szEntry, szKept))
            return true;
    }
    return false;
}

// The value of 'szName' in 'ppszEnvironment', or null.
const char* value(char** ppszEnvironment, const char* szName)
{
    const std::size_t nLength = std::strlen(szName);
    for (char** ppszEntry = ppszEnvironment; ppszEntry && *ppszEntry; ++ppszEntry) {
        if (std::strncmp(*ppszEntry, szName, nLength) == 0 && (*ppszEntry)[nLength] == '=')
            return *ppszEntry + nLength + 1;
    }
    return nullptr;
}

[[noreturn]] void fail(const std::string& strWhat)
{
    std::fprintf(stderr, "fuzz_environment: %s\n", strWhat.c_str());
    std::_Exit(125);
}

// Called before the libraries' initialisers, when the C library's own environment functions do
// not work yet: only the environment given here is read.
void setUp(int, char** ppszArguments, char** ppszEnvironment)
{
    const char* szScratch = value(ppszEnvironment, "CORV_FUZZ_SCRATCH");
    std::string strBase = szScratch && *szScratch ? szScratch : "/dev/shm";
    struct stat info {};
    if (!(szScratch && *szScratch)
        && (::stat(strBase.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(strBase.c_str(), W_OK) != 0))
        strBase = "/tmp";
    const std::string strName = "/corv-fuzz-" + std::to_string(::getpid());
    const std::string strRun = strBase + strName;
    // Set up already, in this process (a child it starts has another id and sets up its own).
    const char* szSet = value(ppszEnvironment, s_szRunFolder);
    if (szSet) {
        const std::string strSet = szSet;
        if (strSet.size() >= strName.size() && strSet.compare(strSet.size() - strName.size(), strName.size(), strName) == 0)
            return;
    }

    // A folder an earlier process of the same id left when it crashed goes first.
    std::error_code error;
    std::filesystem::remove_all(strRun, error);
    for (const char* szSub : {"/home", "/root", "/tmp", "/runtime"}) {
        if (!std::filesystem::create_directories(strRun + szSub, error))
            fail("cannot make " + strRun + szSub + ": " + error.message());
    }
    ::chmod((strRun + "/runtime").c_str(), 0700);

    std::vector<std::string> entries;
    for (char** ppszEntry = ppszEnvironment; ppszEntry && *ppszEntry; ++ppszEntry) {
        if (kept(*ppszEntry) && !startsWith(*ppszEntry, (std::string(s_szRunFolder) + "=").c_str()))
            entries.emplace_back(*ppszEntry);
    }
    const std::pair<const char*, std::string> aSet[] = {
        {s_szRunFolder, strRun},
        {"HOME", strRun + "/home"},
        {"XDG_CONFIG_HOME", strRun + "/home/.config"},
        {"XDG_DATA_HOME", strRun + "/home/.local/share"},
        {"XDG_CACHE_HOME", strRun + "/home/.cache"},
        {"XDG_STATE_HOME", strRun + "/home/.local/state"},
        {"XDG_RUNTIME_DIR", strRun + "/runtime"},
        {"TMPDIR", strRun + "/tmp"},
        {"CORV_WINROOT", strRun + "/root"},
        {"ProgramData", "C:\\ProgramData"},
        // Never the caller's display; Qt's hashes walk in the same order in every run.
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QT_HASH_SEED", "0"},
        {"LC_ALL", "C.UTF-8"},
        {"TZ", "UTC"},
    };
    for (const auto& oSet : aSet)
        entries.push_back(std::string(oSet.first) + "=" + oSet.second);
    std::vector<char*> environment;
    for (std::string& strEntry : entries)
        environment.push_back(strEntry.data());
    environment.push_back(nullptr);
    ::execve("/proc/self/exe", ppszArguments, environment.data());
    fail(std::string("cannot run again in its own environment: ") + std::strerror(errno));
}

// The run's folder goes with the run.
[[maybe_unused]] const bool s_bRemovedAtExit = [] {
    std::atexit([] {
        if (const char* szRun = std::getenv(s_szRunFolder)) {
            std::error_code error;
            std::filesystem::remove_all(szRun, error);
        }
    });
    return true;
}();

} // namespace

// Before the initialisers of the program and its libraries.
__attribute__((section(".preinit_array"), used)) void (*const g_pfnSetUpFuzzEnvironment)(int, char**, char**) = &setUp;
