// The one way hostsim's loader, traces, renderer and host report a failure: a result that holds
// either the value or why there is none. The reason is a message ready to print, or, where a caller
// must tell failures apart, a small struct that carries such a message. scripts/check-rules
// fails on a std::string out-parameter named for a failure (error, why, message, reason).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace hostsim {

// Why a result holds no value, for Result's constructor: `return Failure{"no such file"};`.
template <typename E = std::string>
struct Failure {
    E why;
};
template <typename E>
Failure(E) -> Failure<E>;
Failure(const char*)->Failure<std::string>;

// The value of a result whose success carries nothing: `Result<Done>`, `return Done{};`.
struct Done {};

template <typename T, typename E = std::string>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts, as in `return x;`
    template <typename F>
    Result(Failure<F> failure) : why_(std::move(failure.why)) {}  // NOLINT: as above

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }

    // The value; only when Ok().
    T& Value() { return *value_; }
    const T& Value() const { return *value_; }
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    // Why there is no value; default-made when Ok().
    const E& Why() const { return why_; }

private:
    std::optional<T> value_;
    E why_{};
};

}  // namespace hostsim
