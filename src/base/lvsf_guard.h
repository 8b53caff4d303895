// The one out-of-memory path: an exception (allocation failure) inside f
// becomes the given value.
#pragma once

// Runs f, turning any exception (allocation failure) into on_error.
template <class R, class F>
R lvsf_guard(R on_error, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return on_error;
    }
}
