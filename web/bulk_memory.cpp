// memcpy, memmove and memset as WebAssembly's bulk memory instructions (memory.copy, memory.fill).
// The C library's own memcpy hands every copy of 512 bytes or more to JavaScript (a call out of
// the module for each), and the pictures are copied row by row: a 1024-pixel row is 4 KB, and
// composing a frame of the export copies hundreds of them. Built with -mbulk-memory, each builtin
// below is the one instruction, whatever the size; these definitions replace the library's weak
// ones when the module is linked.

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
    __builtin_memcpy(destination, source, size);
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
    __builtin_memmove(destination, source, size);
    return destination;
}

void* memset(void* destination, int value, std::size_t size) {
    __builtin_memset(destination, value, size);
    return destination;
}

}  // extern "C"
