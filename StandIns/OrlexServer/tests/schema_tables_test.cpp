// The stand-in's message tables (protocol.cpp) against the protocol's schema: every message the
// schema has the client send is known with its base parts, every one it has the client receive is
// one the client decodes, and nothing else is in either table.
#include "protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace orlex_standin;

namespace {

struct SchemaStruct {
    std::string name; // qualified: "Tavrin.Dremm.Orlex.CreateCubeMessage"
    std::string base; // short name, empty without base
    std::string direction;
};

// The struct lines of orlex.schema ("struct <Name> [: <Base>] <direction>" after "namespace <N>").
std::vector<SchemaStruct> readSchema(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return {};
    }
    std::vector<SchemaStruct> structs;
    std::string ns;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        for (std::size_t colon = line.find(':'); colon != std::string::npos; colon = line.find(':', colon + 3))
            line.replace(colon, 1, " : ");
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "namespace") {
            words >> ns;
            continue;
        }
        if (first != "struct")
            continue;
        SchemaStruct s;
        std::string name;
        std::string word;
        words >> name >> word;
        if (word == ":") {
            words >> s.base >> s.direction;
        } else {
            s.direction = word;
        }
        if (name.empty() || s.direction.empty() || ns.empty() || (words >> word)) {
            error = path + ":" + std::to_string(number) + ": not a struct line the test reads: " + line;
            return {};
        }
        s.name = ns + "." + name;
        structs.push_back(s);
    }
    return structs;
}

std::string schemaPath()
{
    const char* source = std::getenv("CORV_SOURCE_DIR");
    return std::string(source ? source : ".") + "/Libs/OrlexProtocol/schema/orlex.schema";
}

bool sent(const std::string& direction)
{
    return direction == "sent" || direction == "sent+received";
}

bool received(const std::string& direction)
{
    return direction == "received" || direction == "sent+received";
}

TEST(SchemaTables, EveryMessageOfTheSchemaIsInTheStandInsTablesAndNoOther)
{
    std::string error;
    const std::vector<SchemaStruct> structs = readSchema(schemaPath(), error);
    ASSERT_TRUE(error.empty()) << error;
    std::map<std::string, const SchemaStruct*> byShortName;
    for (const SchemaStruct& s : structs)
        byShortName[shortName(s.name)] = &s;
    // The base parts of a body: one for each struct down its base chain.
    const auto baseParts = [&byShortName](const SchemaStruct& s) {
        int parts = 0;
        for (const SchemaStruct* at = &s; !at->base.empty(); ++parts) {
            const auto found = byShortName.find(at->base);
            if (found == byShortName.end())
                return -1;
            at = found->second;
        }
        return parts;
    };

    int sentCount = 0;
    int receivedCount = 0;
    for (const SchemaStruct& s : structs) {
        const bool extension = s.name.rfind(kQuennet, 0) == 0;
        const std::optional<int> parts = clientBaseParts(s.name);
        if (sent(s.direction)) {
            ++sentCount;
            if (!parts)
                ADD_FAILURE() << s.name << ": the schema has the client send it, but the stand-in's table of the "
                              << "types the client sends (clientTypes, protocol.cpp) does not name it";
            else
                EXPECT_EQ(*parts, baseParts(s))
                    << s.name << ": base parts in clientTypes (protocol.cpp) and in the schema";
        } else if (parts) {
            ADD_FAILURE() << s.name << " is " << s.direction << " in the schema, but the stand-in's table of the "
                          << "types the client sends (clientTypes, protocol.cpp) names it";
        }
        if (received(s.direction)) {
            ++receivedCount;
            const char* table = extension ? "the extension's list" : "the core list";
            // The extension's messages are decoded once the extension is loaded, the others always.
            if (!clientDecodes(s.name, true))
                ADD_FAILURE() << s.name << ": the schema has the client receive it, but the stand-in's table of the "
                              << "types the client decodes (clientDecodes, protocol.cpp, " << table
                              << ") does not name it";
            else if (clientDecodes(s.name, false) == extension)
                ADD_FAILURE() << s.name << ": in the wrong list of clientDecodes (protocol.cpp): it belongs in "
                              << table;
        } else if (clientDecodes(s.name, true)) {
            ADD_FAILURE() << s.name << " is " << s.direction << " in the schema, but the stand-in's table of the "
                          << "types the client decodes (clientDecodes, protocol.cpp) names it";
        }
    }
    // And the other way: a name in a table that the schema does not have (renamed or taken out).
    std::set<std::string> schemaNames;
    for (const SchemaStruct& s : structs)
        schemaNames.insert(s.name);
    for (const std::string& name : clientSentTypes())
        if (!schemaNames.count(name))
            ADD_FAILURE() << name << ": the stand-in's table of the types the client sends (clientTypes, protocol.cpp) "
                          << "names it, but the schema has no such message";
    for (const std::string& name : clientDecodedTypes())
        if (!schemaNames.count(name))
            ADD_FAILURE() << name << ": the stand-in's table of the types the client decodes (clientDecodes, "
                          << "protocol.cpp) names it, but the schema has no such message";
    // A schema read wrongly would leave nothing to check.
    EXPECT_GT(sentCount, 0);
    EXPECT_GT(receivedCount, 0);
}

} // namespace
