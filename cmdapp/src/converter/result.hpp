#pragma once
// The one channel of expected failures: a step that may fail for a reason
// the caller reports as text (a picture that does not decode, no colour left
// for transparency keying, an output file that cannot be made) returns a
// Result. Exhausted limits and broken invariants are not expected failures:
// they throw glyph::InternalFailure; an interruption throws glyph::Interrupted.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace pixmorf {

enum class FailureKind : std::uint8_t {
    Undecodable,    // the input holds no picture we can read
    TooLarge,       // the picture has more pixels than the limit allows
    OutOfMemory,    // the memory cannot hold the picture's pixels
    Unconvertible,  // the picture cannot be converted as asked
    Unwritable,     // the output cannot be written
    Unreadable,     // the input file cannot be read
};

struct Failure {
    FailureKind kind = FailureKind::Unconvertible;
    std::string text;
    // The operating system's error number (errno) behind a failure to read
    // or write a file; 0 when there is none.
    int system_error = 0;
};

// A value, or the failure that took its place.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Failure& failure() const& { return std::get<1>(state_); }
    Failure&& failure() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

// True for the failures of a picture that did not decode, whatever the reason.
inline bool is_decode_failure(FailureKind kind) {
    return kind == FailureKind::Undecodable || kind == FailureKind::TooLarge || kind == FailureKind::OutOfMemory;
}

// The outcome of a step that gives nothing but may fail.
struct Done {};
using Status = Result<Done>;

}  // namespace pixmorf
