/* Sanitizer builds only: modules stay mapped until the process exits.
 *
 * LeakSanitizer reports at exit. An allocation made by a module that was
 * unloaded before then (a GIO or GStreamer plugin, a GL driver) has a stack of
 * "<unknown module>" frames that can be neither read nor suppressed by name.
 * Defined in the executable, this dlclose takes precedence over libc's and the
 * sanitizer runtime's for every library of the process. */
#include <stddef.h>

int dlclose(void *handle);

int dlclose(void *handle) { return handle == NULL ? -1 : 0; }
