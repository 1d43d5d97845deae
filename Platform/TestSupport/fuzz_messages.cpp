// Linked into every fuzz target that uses Qt (cmake/CorvFuzzing.cmake): Qt's messages are dropped
// unless CORV_FUZZ_VERBOSE is set. A line per input cost more than the input, and a failing entry
// would print megabytes of them before its input.
#include <QtGlobal>

#include <cstdlib>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

[[maybe_unused]] const bool s_bQuiet = [] {
    if (std::getenv("CORV_FUZZ_VERBOSE"))
        return false;
    qInstallMessageHandler(dropMessage);
    return true;
}();

} // namespace
