#pragma once
// What the core's C functions share about the open file (kept by screenreel_web.cpp).

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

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
// Ends an export of the open file (page_export.cpp), before the file goes.
void endExport();

// Runs the work of a function the worker calls. An exception must not leave it: the worker would
// get a bare number (the exception's address) for a message. What is thrown (running out of memory
// above all: a section may ask for more than the browser gives a page) becomes the text sr_error
// gives, and `failed` is answered.
template <typename Work, typename Answer = std::invoke_result_t<Work>>
Answer guarded(Work&& work, Answer failed) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        setError("the page has run out of memory");
    } catch (const std::exception& e) {
        setError(std::string("the player failed: ") + e.what());
    } catch (...) {
        setError("the player failed");
    }
    return failed;
}

// The same for work that answers nothing: false when it threw.
template <typename Work>
bool guardedVoid(Work&& work) noexcept {
    return guarded([&] {
        work();
        return true;
    }, false);
}

}  // namespace sr::web
