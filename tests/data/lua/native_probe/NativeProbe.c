/* A native library that says it was loaded: its constructor writes the file that
   KESTRIN_PROBE_MARKER names. The Lua confinement tests offer it to a game's Lua through
   package.loadlib and require, which must never load it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void MarkLoaded(void) {
    const char* marker = getenv("KESTRIN_PROBE_MARKER");
    if (!marker) return;
    FILE* file = fopen(marker, "w");
    if (file) {
        fputs("loaded\n", file);
        fclose(file);
    }
}

int luaopen_probe(void* L) {
    (void)L;
    return 0;
}
