/*
 * Defines the two libcups searches again under their own names; each holds one process-wide lock
 * while it forwards to the real function. The wrappers call the resolved pointers untested, so
 * AttributeLookupReady has to succeed before any search is made.
 */
#include "attribute_lookup.h"

#include <cups/ipp.h>
#include <dlfcn.h>

#include <mutex>

namespace rasterout::app {

namespace {

using FindFn = ipp_attribute_t* (*)(ipp_t*, const char*, ipp_tag_t);

FindFn RealFind() {
    // RTLD_NEXT skips this object's own definition; a default search could return the wrapper,
    // which would then call itself without end.
    static const FindFn real = reinterpret_cast<FindFn>(dlsym(RTLD_NEXT, "ippFindAttribute"));
    return real;
}

FindFn RealFindNext() {
    static const FindFn real = reinterpret_cast<FindFn>(dlsym(RTLD_NEXT, "ippFindNextAttribute"));
    return real;
}

// Recursive: libcups's ippFindAttribute may call ippFindNextAttribute
// through the same interposition.
std::recursive_mutex& SearchLock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

bool AttributeLookupReady(std::string& error) {
    if (RealFind() == nullptr || RealFindNext() == nullptr) {
        error = "libcups has no ippFindAttribute or ippFindNextAttribute to stand in front of";
        return false;
    }
    // RTLD_DEFAULT resolves the name in global scope, as a library's call would; without the
    // export it yields libcups's address, which differs from ours.
    if (dlsym(RTLD_DEFAULT, "ippFindAttribute") != reinterpret_cast<void*>(&ippFindAttribute) ||
        dlsym(RTLD_DEFAULT, "ippFindNextAttribute") != reinterpret_cast<void*>(&ippFindNextAttribute)) {
        error = "the attribute look-ups are not exported by the executable";
        return false;
    }
    return true;
}

}  // namespace rasterout::app

extern "C" ipp_attribute_t* ippFindAttribute(ipp_t* ipp, const char* name, ipp_tag_t type) {
    std::lock_guard<std::recursive_mutex> hold(rasterout::app::SearchLock());
    return rasterout::app::RealFind()(ipp, name, type);
}

extern "C" ipp_attribute_t* ippFindNextAttribute(ipp_t* ipp, const char* name, ipp_tag_t type) {
    std::lock_guard<std::recursive_mutex> hold(rasterout::app::SearchLock());
    return rasterout::app::RealFindNext()(ipp, name, type);
}
