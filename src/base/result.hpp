#pragma once
// Errors are values: a handler returns either its value or the exact text the page sees.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavro {

// Wraps an error text so that Result<std::string> can tell value from error.
struct Error {
    std::string text;
};

inline Error fail(std::string text) {
    return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    using value_type = T;

    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
             !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
        : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e.text)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const std::string& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }
    // The error as a value, to pass it on unchanged: copied from a named result, moved out of a
    // temporary one.
    Error take_error() const& { return Error{error()}; }
    Error take_error() && {
        assert(!ok());
        return Error{std::get<1>(std::move(v_))};
    }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;

    Result() = default;
    Result(Error e) : error_(std::move(e.text)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const { assert(ok_); }
    const std::string& error() const {
        assert(!ok_);
        return error_;
    }
    Error take_error() const& { return Error{error_}; }
    Error take_error() && { return Error{std::move(error_)}; }

  private:
    std::string error_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace tavro

// TRY(expr): the value of a Result expression, or its error (moved) returned from the enclosing
// function, which returns a Result or Status. An expression, so it nests and reads like code:
//   auto path = TRY(args.str("path"));
// (A GNU statement expression; g++ and clang accept it.)
#define TRY(expr)                                                                      \
    ({                                                                                 \
        auto tavro_try_result_ = (expr);                                               \
        if (!tavro_try_result_.ok()) return std::move(tavro_try_result_).take_error(); \
        std::move(tavro_try_result_).value();                                          \
    })
