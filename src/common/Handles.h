#pragma once
// Owners of the system's handles, one home for all kinds: each owner closes
// its handle exactly once, on every path, and can be moved but not copied.
#include <windows.h>
#include <wincrypt.h>
#include <oaidl.h>
#include <objbase.h>
#include <wininet.h>

#include <utility>

template <class Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { close(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }
    // Where a function writes a new handle; the old one is closed first.
    Handle* put() {
        close();
        return &handle_;
    }
    Handle release() { return std::exchange(handle_, Traits::invalid()); }
    void reset(Handle handle = Traits::invalid()) {
        close();
        handle_ = handle;
    }
    // True when there was nothing to close or it closed.
    bool close() {
        if (!valid()) return true;
        return Traits::close(std::exchange(handle_, Traits::invalid()));
    }

private:
    Handle handle_ = Traits::invalid();
};

namespace handle_traits {

struct File {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool close(Handle h) { return CloseHandle(h); }
};
// Threads, events, processes, mappings: null when absent.
struct Kernel {
    using Handle = HANDLE;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return CloseHandle(h); }
};
struct Find {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static bool close(Handle h) { return FindClose(h); }
};
struct RegistryKey {
    using Handle = HKEY;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
struct Module {
    using Handle = HMODULE;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return FreeLibrary(h); }
};
struct Hook {
    using Handle = HHOOK;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return UnhookWindowsHookEx(h); }
};
// Any GDI object kind (HBITMAP, HFONT, HBRUSH, HRGN, ...), typed.
template <class T>
struct Gdi {
    using Handle = T;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return DeleteObject(h); }
};
// WinInet sessions, connections and requests close alike.
struct Internet {
    using Handle = HINTERNET;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return InternetCloseHandle(h); }
};
// A memory DC of CreateCompatibleDC.
struct MemoryDc {
    using Handle = HDC;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return DeleteDC(h); }
};

// Memory the system allocated with LocalAlloc for the caller (SIDs, ACLs, security descriptors).
struct Local {
    using Handle = HLOCAL;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) { return LocalFree(h) == nullptr; }
};

// CryptoAPI: a provider context and a hash object made with it.
struct CryptProvider {
    using Handle = HCRYPTPROV;
    static Handle invalid() { return 0; }
    static bool close(Handle h) { return CryptReleaseContext(h, 0); }
};
struct CryptHash {
    using Handle = HCRYPTHASH;
    static Handle invalid() { return 0; }
    static bool close(Handle h) { return CryptDestroyHash(h); }
};
// A certificate chain and the engine that built it.
struct CertificateChain {
    using Handle = PCCERT_CHAIN_CONTEXT;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) {
        CertFreeCertificateChain(h);
        return true;
    }
};
struct ChainEngine {
    using Handle = HCERTCHAINENGINE;
    static Handle invalid() { return nullptr; }
    static bool close(Handle h) {
        CertFreeCertificateChainEngine(h);
        return true;
    }
};

}  // namespace handle_traits

using FileHandle = UniqueHandle<handle_traits::File>;
using KernelHandle = UniqueHandle<handle_traits::Kernel>;
using FindHandle = UniqueHandle<handle_traits::Find>;
using RegistryKey = UniqueHandle<handle_traits::RegistryKey>;
using ModuleHandle = UniqueHandle<handle_traits::Module>;
using HookHandle = UniqueHandle<handle_traits::Hook>;
template <class T>
using GdiOwner = UniqueHandle<handle_traits::Gdi<T>>;
using GdiObject = GdiOwner<HGDIOBJ>;
using InetHandle = UniqueHandle<handle_traits::Internet>;
using MemoryDc = UniqueHandle<handle_traits::MemoryDc>;
using LocalMemory = UniqueHandle<handle_traits::Local>;
using CryptProvider = UniqueHandle<handle_traits::CryptProvider>;
using CryptHash = UniqueHandle<handle_traits::CryptHash>;
using ChainContext = UniqueHandle<handle_traits::CertificateChain>;
using ChainEngine = UniqueHandle<handle_traits::ChainEngine>;

// A DC of GetDC (the client area) or GetWindowDC (the whole window), given back to its window.
class WindowDc {
public:
    enum Area { Client, WholeWindow };
    explicit WindowDc(HWND window, Area area = Client)
        : window_(window), dc_(area == Client ? GetDC(window) : GetWindowDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a DC for a scope; the previous one is put back.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(dc_, previous_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    T* get() const { return p_; }
    T** put() { reset(); return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Owns a VARIANT and clears it.
struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// COM for the calling thread while it lives: released only when it was taken.
class ComForThread {
public:
    ComForThread() : result_(CoInitialize(nullptr)) {}
    ~ComForThread() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComForThread(const ComForThread&) = delete;
    ComForThread& operator=(const ComForThread&) = delete;

private:
    HRESULT result_;
};
