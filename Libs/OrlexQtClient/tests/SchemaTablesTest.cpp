// The client's decoders against the schema: a connection decodes every message the schema has the
// client receive (the extension's once the extension is loaded) and nothing else.
#include "TestPeer.h"

#include "OrlexProtocol/SchemaDef.h"
#include "OrlexProtocol/codec/QuennetExtension.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace clienttest;
namespace S = Dremm::Orlex::Schema;
namespace Q = Tavrin::Dremm::Orlex::Extensions::Quennet;

const char* directionName(S::Direction direction)
{
    switch (direction) {
    case S::Direction::Sent:
        return "sent";
    case S::Direction::Received:
        return "received";
    case S::Direction::SentAndReceived:
        return "sent+received";
    case S::Direction::Base:
        return "base";
    case S::Direction::Nested:
        return "nested";
    case S::Direction::Header:
        return "header";
    case S::Direction::SchemaOnly:
        return "schema-only";
    }
    return "?";
}

// Checks every struct of the schema, or once the extension is loaded those of the extension;
// returns how many of them the client should decode.
int checkDecoders(const QC::MessageReader& reader, bool extensionLoaded)
{
    const std::string extensionPrefix = std::string("Tavrin.Dremm.Orlex.Extensions.") + Q::kExtensionName + ".";
    int expected = 0;
    for (const S::StructDef& def : S::allStructs()) {
        const std::string name(def.metadata.qualified_name);
        const bool received = def.direction == S::Direction::Received || def.direction == S::Direction::SentAndReceived;
        const bool extension = name.rfind(extensionPrefix, 0) == 0;
        const bool decoded = reader.decodes(name);
        if (extensionLoaded && !extension)
            continue;
        if (received && (!extension || extensionLoaded)) {
            ++expected;
            if (decoded)
                continue;
            if (extension)
                ADD_FAILURE() << name << ": the schema has the client receive it, but the extension's table of "
                              << "decoders (forEachReceivedMessage, QuennetExtension.h) does not name it";
            else
                ADD_FAILURE() << name << ": the schema has the client receive it, but the core table of "
                              << "decoders (registerCoreFactories, MessageReader.cpp) does not name it";
        } else if (decoded && received) {
            ADD_FAILURE() << name << " is decoded before the extension is loaded: it belongs in the extension's "
                          << "table (forEachReceivedMessage, QuennetExtension.h), not in MessageReader.cpp's";
        } else if (decoded) {
            ADD_FAILURE() << name << " is " << directionName(def.direction)
                          << " in the schema, but the client has a decoder for it";
        }
    }
    return expected;
}

TEST(SchemaTables, TheClientDecodesEveryMessageTheSchemaHasItReceiveAndNoOther)
{
    TestPeer peer;
    auto client = peer.connect();
    const int core = checkDecoders(*client->reader(), false);
    QC::loadQuennetExtension(*client);
    const int extension = checkDecoders(*client->reader(), true);
    // A schema table without messages would leave nothing to check.
    EXPECT_GT(core, 0);
    EXPECT_GT(extension, 0);
}

} // namespace
