// A bound callback that may be empty (an empty one is skipped): a std::function that also counts
// its assignments. A raiser that calls it many times in a row (once per received byte) takes one
// copy and re-takes it only when the count moved, so a handler may rebind the event from inside
// itself: the running handler stays alive until it returns, and the next byte goes to the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace kestra {

template <class Sig> class TBoundEvent;

template <class R, class... A> class TBoundEvent<R(A...)> {
public:
    using Function = std::function<R(A...)>;

    TBoundEvent() = default;
    TBoundEvent(const TBoundEvent& other) : fFn(other.fFn) {}
    TBoundEvent& operator=(const TBoundEvent& other)
    {
        if (this != &other) {
            fFn = other.fFn;
            ++fVersion;
        }
        return *this;
    }
    template <class F> TBoundEvent& operator=(F&& f)
    {
        fFn = Function(std::forward<F>(f));
        ++fVersion;
        return *this;
    }

    explicit operator bool() const { return bool(fFn); }
    R operator()(A... args) const { return fFn(std::forward<A>(args)...); }
    const Function& function() const { return fFn; }
    operator const Function&() const { return fFn; }
    std::uint64_t version() const { return fVersion; }

private:
    Function fFn;
    std::uint64_t fVersion = 0;
};

} // namespace kestra
