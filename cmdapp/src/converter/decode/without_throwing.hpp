#pragma once
// The guard around every decoder's body: decoders report failure by returning
// it, never by throwing.
#include <new>
#include <stdexcept>

#include "converter/decode/decode_failure.hpp"

namespace pixmorf::decode_support {

// Runs a body that answers a Result, turning an allocation failure (a size
// the memory cannot hold, or one beyond a container's maximum) into an
// out_of_memory() failure: the one place where running out of memory for a
// picture becomes a result. Anything else a body might throw passes on to
// the caller, which reports it as an exception, rather than ending the
// process.
template <class Body>
auto without_throwing(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
}

}  // namespace pixmorf::decode_support
