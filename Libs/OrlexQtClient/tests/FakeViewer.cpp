// Stands in for the viewer server executable in launcher tests: reports its working folder and
// arguments on the socket named by FAKE_VIEWER_SOCKET, then waits to be ended. The socket closes
// when the process ends, which is how the test sees that.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* variable = std::getenv("FAKE_VIEWER_SOCKET");
    if (!variable)
        return 2;
    // A path longer than a socket address holds (a deep build tree) is reached through its
    // folder's descriptor.
    std::string path = variable;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        const std::size_t slash = path.rfind('/');
        const int folder = slash == std::string::npos || slash == 0 ? -1 : ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY);
        if (folder < 0)
            return 2;
        path = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    }
    if (path.size() >= sizeof address.sun_path)
        return 2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 3;
    char cwd[PATH_MAX] = {};
    std::string report = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
    report += '\n';
    for (int n = 1; n < argc; ++n)
        report += std::string(argv[n]) + '\n';
    report += "END\n";
    for (std::size_t sent = 0; sent < report.size();) {
        const ssize_t n = ::write(fd, report.data() + sent, report.size() - sent);
        if (n <= 0)
            return 4;
        sent += static_cast<std::size_t>(n);
    }
    for (;;)
        ::pause();
}
