#include "CORE/Platform/ProcessorLoad.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

namespace kestrin {

namespace {

// The file's first bytes, NUL-terminated; false when it cannot be read.
bool ReadSmallFile(const char* path, char* text, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

// The whole part of the decimal number at text ("98.60" gives 98); -1 without a digit.
int WholePart(const char* text) {
    if (*text < '0' || *text > '9') return -1;
    int value = 0;
    for (; *text >= '0' && *text <= '9' && value < 1000000; ++text) value = value * 10 + (*text - '0');
    return value;
}

}  // namespace

bool ProcessorLoad::Busy() {
    char text[256];
    // "some avg10=98.60 avg60=... total=...": reading it fails where the kernel keeps no account.
    if (ReadSmallFile("/proc/pressure/cpu", text, sizeof text) && std::strncmp(text, "some ", 5) == 0) {
        const char* average = std::strstr(text, "avg10=");
        if (average) return WholePart(average + 6) >= kBusyPressurePercent;
    }
    // "44.08 41.95 39.42 46/405 21653": more threads ready to run, on average, than processors.
    if (!ReadSmallFile("/proc/loadavg", text, sizeof text)) return false;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (processors <= 0) processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return processors > 0 && WholePart(text) > processors;
}

}  // namespace kestrin
