#pragma once
#include <string>
#include <utility>
#include <variant>

namespace shell {

// A value or a short error text. Errors travel as data to the one place that turns them into a reply.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class U>
  Result(std::in_place_index_t<I> i, U&& u) : v_(i, std::forward<U>(u)) {}
  std::variant<T, std::string> v_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  static Result fail(std::string error) {
    Result r;
    r.failed_ = true;
    r.error_ = std::move(error);
    return r;
  }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

using Status = Result<void>;

// Lets a function that returns Result<T> write `return fail("...")`.
struct Failure {
  std::string error;
  template <class T>
  operator Result<T>() const { return Result<T>::fail(error); }
};
inline Failure fail(std::string error) { return Failure{std::move(error)}; }

}  // namespace shell
