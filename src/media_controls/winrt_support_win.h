#pragma once

// The little COM and WinRT plumbing the media controls need, written out because MinGW has no WRL:
// an owning interface pointer, an owned HSTRING, UTF-8 to UTF-16, the apartment, error texts.

#include <windows.h>

#include <hstring.h>
#include <string>
#include <string_view>
#include <utility>

namespace media_controls::win {

template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }

    static ComPtr adopt(T* pointer)
    {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    T** put()
    {
        reset();
        return &pointer_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    template <typename U> HRESULT as(REFIID iid, ComPtr<U>& target) const
    {
        return pointer_->QueryInterface(iid, target.putVoid());
    }

private:
    T* pointer_ = nullptr;
};

class HString
{
public:
    explicit HString(std::wstring_view text);
    ~HString();
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

// Empty for empty or invalid text.
std::wstring widen(std::string_view text);

// "what: 0x8000ffff", the listener's text for a failed call.
std::string describe(const char* what, HRESULT result);

// The controls live in the caller's apartment. The GUI thread normally is a single-threaded apartment already
// (S_FALSE, still to be balanced); a thread already in the multithreaded one (RPC_E_CHANGED_MODE) works too
// and is left as it is.
class Apartment
{
public:
    Apartment() = default;
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment();

    HRESULT enter();

private:
    bool joined_ = false;
};

} // namespace media_controls::win
