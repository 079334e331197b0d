/*
 * The most recently constructed Backend is the instance until it is destroyed.
 */
#include "backend.h"

namespace {
Backend *g_backend = nullptr;
}

Backend *Backend::instance()
{
    return g_backend;
}

Backend::Backend()
{
    g_backend = this;
}

Backend::~Backend()
{
    if (g_backend == this)
        g_backend = nullptr;
}
