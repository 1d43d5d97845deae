#include "CorvMain.h"

namespace {

// Objects built before main (the token store) report through the program's own handler, which
// sends their lines to the debugger output until the window exists, as on Windows, not to the
// terminal. The priority puts it before every other static object of the program.
struct EarlyMessages {
    EarlyMessages() { qInstallMessageHandler(qtMessageHandler); }
};
__attribute__((init_priority(101))) const EarlyMessages s_oEarlyMessages;

} // namespace

int main(int argc, char* argv[])
{
    return corvMain(argc, argv);
}
