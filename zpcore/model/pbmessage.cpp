#include "pbmessage.h"

namespace {

// The generated code registers the schema with the runtime when the library
// loads; this checks at the same time that the runtime is the one built against.
struct RuntimeVersionCheck
{
    RuntimeVersionCheck() { GOOGLE_PROTOBUF_VERIFY_VERSION; }
};

const RuntimeVersionCheck runtimeVersionCheck;

} // namespace
