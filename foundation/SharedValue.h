// CSharedValue: a plain setting that one thread writes and others read without a lock
// (the document's mix range and levels, read by painting and by the engine's threads
// while the undo thread restores them). Each load and store is a single relaxed atomic
// access: a reader sees the old or the new value, never a torn one, and nothing else is
// ordered by it. Two values that must change together need a lock instead.
//
// It has the size and bytes of the value, so objects that are copied as raw bytes (undo
// images) keep their layout.
#pragma once

#include <atomic>

namespace velmor {

template <class T>
class CSharedValue {
    static_assert(std::atomic<T>::is_always_lock_free, "a shared value must be lock-free");

public:
    CSharedValue() = default;
    CSharedValue(T value) : m_value(value) {}  // NOLINT(google-explicit-constructor): a value
    CSharedValue(const CSharedValue& other) : m_value(other.Get()) {}
    CSharedValue& operator=(const CSharedValue& other)
    {
        Set(other.Get());
        return *this;
    }
    CSharedValue& operator=(T value)
    {
        Set(value);
        return *this;
    }

    T Get() const { return m_value.load(std::memory_order_relaxed); }
    void Set(T value) { m_value.store(value, std::memory_order_relaxed); }
    operator T() const { return Get(); }  // NOLINT(google-explicit-constructor): reads as the value

private:
    std::atomic<T> m_value{};
};

static_assert(sizeof(CSharedValue<double>) == sizeof(double));

}  // namespace velmor
