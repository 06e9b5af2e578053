#pragma once

// Debug trace of loading steps and failures. It does nothing unless a hook is
// installed (tests and tools install one to see the calls), so nothing may
// depend on it.
void trace(const char* message, const char* tag);

typedef void (*TraceHook)(const char* message, const char* tag);

// A null hook turns tracing off again.
void setTraceHook(TraceHook hook);
