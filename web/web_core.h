#pragma once
// What the core's C functions share about the open file (kept by screenreel_web.cpp).

#include <memory>
#include <string>

#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/section.h"

namespace sr::web {

// The open file's bytes; null when no file is open.
const ByteSource* openSource();
// Section `s` of the open file, counted from 1; null when there is no such section.
const SectionPayload* openSection(int s);
// Whether what the recording holds may be read: not protected, or its play password given.
bool openUnlocked();
// Makes `message` the text sr_error gives.
void setError(const std::string& message);
// The open file's container, its name as the page gives it, and a new handle on its bytes; null
// (empty) when no file is open.
const ContainerInfo* openContainer();
const std::string& openName();
std::unique_ptr<ByteSource> newOpenSource();
// The key for the open file's blocks; null until its play password is given.
const BlockAccess* openAccess();
// Ends the playback of the open file (web_playback.cpp), before the file goes.
void closePlayer();

}  // namespace sr::web
