#pragma once
// The production GLib / GIO / libsoup ports (no GTK).
#include "platform/linux/glib/glib_clock.h"
#include "platform/linux/glib/glib_system_log.h"
#include "platform/linux/glib/key_file_defaults.h"
#include "platform/linux/glib/posix_log_files.h"
#include "platform/linux/glib/posix_process_port.h"
#include "platform/linux/glib/posix_progress_files.h"
#include "platform/linux/glib/soup_health_probe.h"
