#pragma once
// A value the audio thread writes and the user interface reads for display
// without the song lock (position, tempo, levels). Loads and stores are
// relaxed atomics: on the mixing thread they cost what a plain variable
// costs, and a display read never races with the writer. Only one thread
// writes at a time (the audio thread, or the UI thread under the song lock),
// so the compound operators need no read-modify-write atomics.

#include <atomic>

template <typename T>
class Relaxed {
public:
    constexpr Relaxed(T v = T{}) noexcept : value_(v) {}
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

    Relaxed& operator+=(T v) noexcept {
        store(static_cast<T>(load() + v));
        return *this;
    }
    Relaxed& operator-=(T v) noexcept {
        store(static_cast<T>(load() - v));
        return *this;
    }
    T operator++() noexcept {
        const T v = static_cast<T>(load() + 1);
        store(v);
        return v;
    }
    T operator--() noexcept {
        const T v = static_cast<T>(load() - 1);
        store(v);
        return v;
    }
    T operator++(int) noexcept {
        const T v = load();
        store(static_cast<T>(v + 1));
        return v;
    }
    T operator--(int) noexcept {
        const T v = load();
        store(static_cast<T>(v - 1));
        return v;
    }

private:
    std::atomic<T> value_;
};
