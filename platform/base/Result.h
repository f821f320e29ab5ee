// The outcome of an operation of the project's own code outside the control
// (the platform's own additions, the host, the simulated reader, the
// program): its value, or why there is none, in words for a person
// ("records.txt: line 2: ..."). A function that has no value to give returns
// Result<void>.
//
//   Result<Fault> Parse(std::string_view spec);
//   ...
//   if (!spec) return Failure{"no fault given"};
//   return fault;
//
//   const Result<Fault> fault = Fault::Parse(text);
//   if (!fault) std::cerr << fault.Error();
//
// The control keeps its own convention: 1 or 0, the code kept in the object
// that failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Why an operation failed; converts to a failed Result of any type.
struct Failure {
  std::string reason;
};

// A failure always has a reason: Error() is empty exactly after a success.
inline std::string Reason(Failure failure) {
  return failure.reason.empty() ? std::string("failed") : std::move(failure.reason);
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                    // NOLINT: a value is a success
  Result(Failure failure) : error_(Reason(std::move(failure))) {}  // NOLINT: as is a failure

  bool Ok() const { return value_.has_value(); }
  explicit operator bool() const { return Ok(); }

  // The value; only after a success. Asked of a failure, it ends the
  // program with the failure's reason (in every build): a caller that did
  // not test the result is a fault to be found, not a value to be made up.
  T& Value() {
    Expect();
    return *value_;
  }
  const T& Value() const {
    Expect();
    return *value_;
  }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

  // Why it failed; "" after a success.
  const std::string& Error() const { return error_; }

 private:
  void Expect() const {
    if (value_.has_value()) return;
    std::fprintf(stderr, "the value of a failed Result was asked for: %s\n", error_.c_str());
    std::abort();
  }

  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;                                                          // a success
  Result(Failure failure) : ok_(false), error_(Reason(std::move(failure))) {}  // NOLINT: a failure

  bool Ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& Error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};
