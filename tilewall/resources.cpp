/*
 * Returns the compiled-in image archive, built once, as the module handle.
 */
#include "tilewall/resources.h"

#include "tilewall_archive.h"

d3d::HMODULE TilewallModule() {
    static const platform::ResourceArchive archive(tilewallArchive());
    return &archive;
}
