// Linked into every fuzz target (cmake/CorvFuzzing.cmake) and run before anything else of the
// process: the target gets a folder of its run, an environment and a network of its own, the same
// whoever runs it and from wherever. Of the caller's environment only the search path, the checks'
// options and the fuzz runs' own settings (CORV_FUZZ_*, ORLEX_FUZZ_*) stay; the installation's
// folders (CORV_WINROOT, ProgramData), the home folder, settings, caches, temporary files and the
// runtime folder all lie in the run's folder, which goes with the run however it ends. The folder
// is made in CORV_FUZZ_SCRATCH when the runner names one, else in /dev/shm where it is writable (a
// ctest entry gives the target a /dev/shm of its own), else in /tmp, and is named after the
// process id. What the inputs send goes to the loopback of a network namespace of the run's own,
// unless the test runner made one for it already (cmake/run_in_netns.sh). The environment is set
// by running the program again in it, before any initialiser of the program or its libraries
// could read the caller's (a library's global may read its folders when it is built). Compiled
// without the checks and the coverage: it runs before the address checks start.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

// A file descriptor, closed when it goes.
struct Descriptor {
    explicit Descriptor(int nFd) : m_nFd(nFd) {}
    ~Descriptor()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int m_nFd;
};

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

bool writeFile(const char* szPath, const std::string& strText)
{
    const Descriptor oFile(::open(szPath, O_WRONLY | O_CLOEXEC));
    return oFile.m_nFd >= 0 && ::write(oFile.m_nFd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size());
}

bool loopbackUp()
{
    const Descriptor oSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq oRequest{};
    std::strncpy(oRequest.ifr_name, "lo", IFNAMSIZ - 1);
    if (oSocket.m_nFd < 0 || ::ioctl(oSocket.m_nFd, SIOCGIFFLAGS, &oRequest) != 0)
        return false;
    oRequest.ifr_flags = static_cast<short>(oRequest.ifr_flags | IFF_UP);
    return ::ioctl(oSocket.m_nFd, SIOCSIFFLAGS, &oRequest) == 0;
}

// Runs the rest of the process in a network namespace of its own with the loopback up, unless it
// runs in the one the test runner made for it (cmake/run_in_netns.sh names it). A user who is not
// root gets a user namespace too, where the user stays who they are. Where none can be made, says
// so and goes on.
void isolateNetwork(char** ppszEnvironment)
{
    char szOwn[64] = {};
    const char* szMade = value(ppszEnvironment, "CORV_TEST_NETNS_ID");
    if (szMade && ::readlink("/proc/self/ns/net", szOwn, sizeof szOwn - 1) > 0 && std::strcmp(szOwn, szMade) == 0)
        return;
    const uid_t nUid = ::geteuid();
    const gid_t nGid = ::getegid();
    if (::unshare(nUid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "fuzz_environment: no network namespace can be made here (%s): what the inputs send reaches this "
                             "machine's ports\n", std::strerror(errno));
        return;
    }
    if (nUid != 0
        && !(writeFile("/proc/self/setgroups", "deny") && writeFile("/proc/self/uid_map", std::to_string(nUid) + " " + std::to_string(nUid) + " 1")
             && writeFile("/proc/self/gid_map", std::to_string(nGid) + " " + std::to_string(nGid) + " 1")))
        fail(std::string("cannot map the user into the run's namespace: ") + std::strerror(errno));
    if (!loopbackUp())
        fail(std::string("cannot bring the loopback of the run's network namespace up: ") + std::strerror(errno));
}

// A process that removes the run's folder once the target has ended, however it ended: at exit, by
// a signal, an out-of-memory stop or a crash, killed by a debugger. Forked before the target runs,
// it is the target's child, and the kernel tells it when its parent is gone. It leaves the
// terminal's process group (Ctrl-C is the target's), lets no signal but SIGKILL end it, holds none
// of the target's files, and goes by a name of its own.
void startWatcher(const std::string& strRun, int nArguments, char** ppszArguments)
{
    const pid_t nTarget = ::getpid();
    if (::fork() != 0)
        return; // the target (without a watcher when the fork failed: the folder goes at exit)
    ::setsid();
    sigset_t oAll;
    ::sigfillset(&oAll);
    ::sigprocmask(SIG_BLOCK, &oAll, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    const int nNull = ::open("/dev/null", O_RDWR);
    for (int nFd = 0; nNull >= 0 && nFd <= 2; ++nFd)
        ::dup2(nNull, nFd);
    ::close_range(3, ~0U, 0);
    static const char s_szName[] = "corv-fuzz-clean";
    ::prctl(PR_SET_NAME, s_szName);
    if (nArguments > 0) {
        char* const pBegin = ppszArguments[0];
        char* const pEnd = ppszArguments[nArguments - 1] + std::strlen(ppszArguments[nArguments - 1]);
        std::memset(pBegin, 0, static_cast<std::size_t>(pEnd - pBegin));
        std::memcpy(pBegin, s_szName, std::min(sizeof s_szName - 1, static_cast<std::size_t>(pEnd - pBegin)));
    }
    sigset_t oParentGone;
    ::sigemptyset(&oParentGone);
    ::sigaddset(&oParentGone, SIGUSR1);
    while (::getppid() == nTarget)
        ::sigwaitinfo(&oParentGone, nullptr);
    std::error_code error;
    std::filesystem::remove_all(strRun, error);
    std::_Exit(0);
}

// Called before the libraries' initialisers, when the C library's own environment functions do
// not work yet: only the environment given here is read.
void setUp(int nArguments, char** ppszArguments, char** ppszEnvironment)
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

    // A folder an earlier process of the same id left goes first.
    std::error_code error;
    std::filesystem::remove_all(strRun, error);
    for (const char* szSub : {"/home", "/root", "/tmp", "/runtime"}) {
        if (!std::filesystem::create_directories(strRun + szSub, error))
            fail("cannot make " + strRun + szSub + ": " + error.message());
    }
    ::chmod((strRun + "/runtime").c_str(), 0700);
    startWatcher(strRun, nArguments, ppszArguments);
    isolateNetwork(ppszEnvironment);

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
    // Run by its own path, so that the process keeps its name (a run of "/proc/self/exe" is named
    // "exe"); the link itself where the file is gone (rebuilt meanwhile).
    char szPath[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", szPath, sizeof szPath - 1) > 0)
        ::execve(szPath, ppszArguments, environment.data());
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
