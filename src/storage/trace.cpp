/*
 * Forwards each trace call to one replaceable hook, if set.
 */
#include "storage/trace.h"

namespace {
TraceHook traceHook = nullptr;
}

void trace(const char* message, const char* tag) {
    if (traceHook) traceHook(message, tag);
}

void setTraceHook(TraceHook hook) { traceHook = hook; }
