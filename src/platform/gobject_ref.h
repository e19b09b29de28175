#pragma once
// One owning GObject reference for every seam that keeps a GObject past a
// call: adopted on construction, released on destruction, copied by taking
// another reference. Works for any type whose instances are GObjects.
#include <glib-object.h>

#include <utility>

namespace ferro {

template <typename T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller owns (a *_new() result, a transfer-full return).
    explicit GRef(T *adopted) noexcept : p_(adopted) {}
    GRef(const GRef &o) noexcept : p_(o.p_ ? static_cast<T *>(g_object_ref(o.p_)) : nullptr) {}
    GRef(GRef &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef &operator=(GRef o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GRef() { reset(); }

    // Takes a new reference of a borrowed pointer (transfer none).
    static GRef retain(T *borrowed) noexcept
    {
        return GRef(borrowed ? static_cast<T *>(g_object_ref(borrowed)) : nullptr);
    }

    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // A new reference for a callee that takes ownership (transfer full).
    T *ref() const noexcept { return p_ ? static_cast<T *>(g_object_ref(p_)) : nullptr; }
    // Gives up ownership without releasing.
    T *release() noexcept { return std::exchange(p_, nullptr); }
    void reset(T *adopted = nullptr) noexcept
    {
        T *old = std::exchange(p_, adopted);
        if (old) {
            g_object_unref(old);
        }
    }

    friend bool operator==(const GRef &a, const GRef &b) noexcept { return a.p_ == b.p_; }

private:
    T *p_ = nullptr;
};

template <typename T>
GRef<T> adoptRef(T *adopted) noexcept
{
    return GRef<T>(adopted);
}

template <typename T>
GRef<T> retainRef(T *borrowed) noexcept
{
    return GRef<T>::retain(borrowed);
}

} // namespace ferro
