#pragma once
// The key for a recording's scrambled blocks: none, the stored number, or the play password.

#include <optional>
#include <string>

#include "app/cli.h"
#include "container/block_codec.h"
#include "container/container.h"

namespace sr::cli {

// For access mode 2, asks for the password (terminal, three tries; or one line of standard input)
// and checks it against the stored digest. nullopt after an error, which is already reported.
std::optional<BlockAccess> unlockRecording(const ContainerInfo& container, bool passwordFromStdin, Io& io,
                                           const std::string& path);

}  // namespace sr::cli
