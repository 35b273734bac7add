// What a platform call that can fail gives back: its value, or why it failed in words
// for the log. Build a failure with Failure{"why"}; Result<> is a call with no value.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Failure {
    std::string reason;
};

// Both constructors are implicit, so that a call returns its value or Failure{"why"}.
template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    // Only when ok().
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    // Only when not ok().
    const std::string& reason() const { return std::get<1>(m_state).reason; }

private:
    std::variant<T, Failure> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_reason(std::move(failure.reason)) {}

    bool ok() const { return !m_failed; }
    // Only when not ok().
    const std::string& reason() const { return m_reason; }

private:
    bool m_failed = false;
    std::string m_reason;
};

}  // namespace platform
