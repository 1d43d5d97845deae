/*
 * Answers the display's requests to the sounder runtime and reads the request line of the status
 * page's HTTP requests. runtimeReply splits a $TVQEL sentence at its commas and picks a reply by
 * its code fields; parseRequestHead takes the method and path from the first line of a request
 * head.
 */
#include "peer_input.h"

#include "encoders.h"

#include <vector>

namespace livefeed {

namespace {

// Splits at commas and stops at the first line end, '*' (where a checksum starts) or NUL. For
// example, "$TVQEL,261,A*5C" gives "$TVQEL", "261" and "A". Empty fields are kept, so a trailing
// comma adds an empty last field.
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::string current;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '*' || c == '\0')
            break;
        if (c == ',') {
            fields.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    fields.push_back(current);
    return fields;
}

} // namespace

std::optional<std::string> runtimeReply(const std::string& request, const SounderIdentity& identity)
{
    if (request.compare(0, 7, "$TVQEL,") != 0)
        return std::nullopt;
    const std::vector<std::string> fields = splitFields(request);
    if (fields.size() >= 3 && fields[1] == "261") {
        // An empty sounder field in the request falls back to the identity's sounder name.
        const std::string& sounder = fields[2].empty() ? identity.sounder : fields[2];
        // No checksum: the receiver reads the JSON array to the end of the datagram.
        return tvqelSentence({"401", sounder,
                              "[{\"id\":\"RUNT_PARAM_PU_ANGLE_PORT_RX1\",\"value\":65},"
                              "{\"id\":\"RUNT_PARAM_PU_ANGLE_STARB_RX1\",\"value\":65}]"},
                             false);
    }
    // The start request needs five fields. The reply joins the vessel and the requested sounder as
    // "vessel:sounder" with status 0.
    if (fields.size() >= 5 && fields[1] == "450" && fields[3] == "452") {
        const std::string& vessel = fields[2].empty() ? identity.vessel : fields[2];
        return tvqelSentence({"0", "452", vessel + ":" + fields[4], "0"});
    }
    return std::nullopt;
}

std::optional<HttpRequest> parseRequestHead(const std::string& head)
{
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string::npos || line.compare(second + 1, 5, "HTTP/") != 0)
        return std::nullopt;
    // The method is the text before the first space and the path the text between the two spaces:
    // "GET /status HTTP/1.1" gives "GET" and "/status". A head without CRLF is taken whole as its
    // line.
    HttpRequest request{line.substr(0, first), line.substr(first + 1, second - first - 1)};
    if ((request.method != "GET" && request.method != "HEAD") || request.path.empty() || request.path[0] != '/')
        return std::nullopt;
    return request;
}

} // namespace livefeed
