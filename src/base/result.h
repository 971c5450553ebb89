#pragma once
// Value-or-error result used by every function that reads file bytes.

#include <string>
#include <utility>
#include <variant>

namespace sr {

// What went wrong, so that callers can pick the message the player shows for it.
enum class ErrorKind {
    Malformed,    // the file's bytes contradict the format (bad length, offset outside the section, ...)
    Io,           // the operating system refused a read or a write
    Inflate,      // zlib refused a stream
    Capacity,     // run-length output would exceed the block's working capacity
    Unsupported,  // valid-looking data that this reader does not handle (a picture format, a codec)
};

struct Error {
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;
};

inline Error makeError(std::string message, ErrorKind kind = ErrorKind::Malformed) {
    return Error{kind, std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const {}
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

}  // namespace sr

// Evaluates a Result expression; returns its error from the enclosing function, otherwise yields
// the value (GNU statement expression, supported by GCC and Clang).
#define SR_TRY(expr)                                  \
    ({                                                \
        auto&& sr_try_result_ = (expr);               \
        if (!sr_try_result_) return sr_try_result_.error(); \
        std::move(sr_try_result_).value();            \
    })
