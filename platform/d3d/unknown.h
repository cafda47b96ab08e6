#pragma once
// Reference-counted objects as the Direct3D-style calls hand them out: the creator gets one
// reference, Release drops it, and the object goes with its last reference. ComPtr holds one
// reference for as long as it lives, so that no owner forgets a Release.

#include <atomic>
#include <utility>

namespace d3d {

class Unknown {
public:
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;
    unsigned long AddRef() { return ++refs_; }
    unsigned long Release() {
        const unsigned long left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    Unknown() = default;
    virtual ~Unknown() = default;

private:
    std::atomic<unsigned long> refs_{1};
};

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases what is held and hands out the slot for a creation call to fill.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

}  // namespace d3d
