/* Stands in for the desktop's opener ("xdg-open") in the real-binary tests: appends one line
 * to the file $KESTRIN_OPENER_LOG, the target it was handed and then, after "held:", each
 * descriptor it holds besides 0, 1 and 2 with what it leads to; then it ends. The descriptors
 * are counted before anything is opened, so every one listed came from the program that
 * started it. */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static char held[65536];
    size_t used = 0;
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (int fd = 3; fd < most; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) continue;
        char link[64];
        char target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length < 0) length = 0;
        target[length] = '\0';
        int n = snprintf(held + used, sizeof held - used, " %d=%s", fd, target);
        if (n < 0 || (size_t)n >= sizeof held - used) break;
        used += (size_t)n;
    }
    const char* log = getenv("KESTRIN_OPENER_LOG");
    if (!log) return 2;
    /* One write, so that openers started together never mix their lines. */
    static char line[70000];
    int n = snprintf(line, sizeof line, "%s held:%s\n", argc > 1 ? argv[1] : "", held);
    if (n < 0) return 2;
    if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
    int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) return 2;
    ssize_t written = write(out, line, (size_t)n);
    close(out);
    return written == n ? 0 : 2;
}
