/*
 * Builds one JSON line from argv and the working folder and writes it to standard output, or
 * appends it to the file that CORV_COMPANION_LOG names. jsonString quotes each value, baseName
 * keeps only the program's file name, and writeAll repeats partial writes until the whole line is
 * out. record returns false when the line could not be written.
 */
#include "companion_record.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace companion {

namespace {

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // Reading each byte as unsigned char keeps bytes from 0x80 up out of the c < 0x20 branch, so
    // non-ASCII bytes are copied unchanged.
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// For example "/opt/x/conv" gives "conv"; a path with no slash is returned whole.
std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string currentFolder()
{
    std::string folder(4096, '\0');
    // If getcwd fails, for example on a path longer than the 4096-byte buffer, the folder is
    // recorded as "".
    if (!::getcwd(folder.data(), folder.size()))
        return std::string();
    // Cuts the string at the first NUL so the rest of the buffer is dropped.
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // write may accept only part of the text, so the loop goes on from where it stopped; a
        // result of 0 or -1 ends it with false.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool record(int argc, char* argv[])
{
    // With argc 0 the program name is recorded as "".
    std::string line = "{\"program\":" + jsonString(baseName(argc > 0 ? argv[0] : ""));
    line += ",\"workingDirectory\":" + jsonString(currentFolder());
    line += ",\"arguments\":[";
    // Arguments start at argv[1]; with none the list is written as [].
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ',';
        line += jsonString(argv[i]);
    }
    line += "]}\n";

    const char* logPath = std::getenv("CORV_COMPANION_LOG");
    // An unset or empty variable sends the line to standard output.
    if (!logPath || !*logPath)
        return writeAll(STDOUT_FILENO, line);
    // One write of the whole line, appended: lines of programs started together stay whole.
    const platform::UniqueFd fd(::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) {
        // perror prints the path and the reason for the error to standard error.
        std::perror(logPath);
        return false;
    }
    return writeAll(fd.get(), line);
}

} // namespace companion
