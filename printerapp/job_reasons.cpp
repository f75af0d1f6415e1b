#include "job_reasons.h"

#include <dlfcn.h>

#include <cstring>

// The framework's copy of a job's attributes into a client's response
// (exported by libpappl, declared in no public header). Its callers hold
// the job's lock or own the job; papplJobGetReasons takes no lock.
extern "C" {
void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client, cups_array_t* ra);
}

namespace rasterout::app {

namespace {

using CopyFn = void (*)(pappl_job_t*, pappl_client_t*, cups_array_t*);

CopyFn RealCopy() {
    static const CopyFn real = reinterpret_cast<CopyFn>(dlsym(RTLD_NEXT, "_papplJobCopyAttributesNoLock"));
    return real;
}

constexpr const char* kHoldReason = "job-hold-until-specified";

}  // namespace

void AddHoldReason(ipp_t* response, pappl_jreason_t reasons) {
    if (response == nullptr || (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0) return;
    // Get-Jobs puts a separator between jobs: the job just copied is the
    // last group, and only its own job-state-reasons may be changed.
    ipp_attribute_t* found = nullptr;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr)
            found = nullptr;
        else if (std::strcmp(name, "job-state-reasons") == 0)
            found = attr;
    }
    if (found == nullptr) {
        ippAddString(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons", nullptr, kHoldReason);
        return;
    }
    const int count = ippGetCount(found);
    for (int i = 0; i < count; ++i) {
        const char* value = ippGetString(found, i, nullptr);
        if (value != nullptr && std::strcmp(value, kHoldReason) == 0) return;
    }
    ippSetString(response, &found, count, kHoldReason);
}

}  // namespace rasterout::app

extern "C" void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client, cups_array_t* ra) {
    const rasterout::app::CopyFn real = rasterout::app::RealCopy();
    if (real == nullptr) return;
    real(job, client, ra);
    if (ra != nullptr && cupsArrayFind(ra, const_cast<char*>("job-state-reasons")) == nullptr) return;
    rasterout::app::AddHoldReason(papplClientGetResponse(client), papplJobGetReasons(job));
}
