// How many processors this process may run on.
#ifndef RASTEROUT_TOOLS_USABLE_CORES_H
#define RASTEROUT_TOOLS_USABLE_CORES_H

namespace rasterout::tool {

// The processors of the process's affinity mask where the system says
// (a job limited with taskset or a container's CPU set gets its own
// count, not the machine's), else the processors online; at least 1.
// Threads beyond this count only take turns on the same cores, and a
// thread that spins while it waits then takes a core from the one it
// waits for.
int UsableCores();

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_USABLE_CORES_H
