/* Preloaded into the program for the slow-disk table: every fwrite() or write() to a regular
 * file of at least 16 KB (a picture's body, not a log line) first sleeps
 * $ZELVO_BENCH_WRITE_DELAY_MS milliseconds, as a slow or busy disk would hold it. The
 * program writes its files through fwrite(), whose own writes glibc makes internally. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kLargeWrite = 16 * 1024 };

static void hold(size_t bytes) {
    if (bytes < kLargeWrite) return;
    const char* delay = getenv("ZELVO_BENCH_WRITE_DELAY_MS");
    long ms = delay != NULL ? atol(delay) : 0;
    if (ms <= 0) return;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

typedef size_t (*fwrite_call)(const void*, size_t, size_t, FILE*);
typedef ssize_t (*write_call)(int, const void*, size_t);

size_t fwrite(const void* data, size_t size, size_t count, FILE* file) {
    static fwrite_call real_fwrite;
    if (real_fwrite == NULL) real_fwrite = (fwrite_call)dlsym(RTLD_NEXT, "fwrite");
    hold(size * count);
    return real_fwrite(data, size, count, file);
}

ssize_t write(int fd, const void* data, size_t length) {
    static write_call real_write;
    if (real_write == NULL) real_write = (write_call)dlsym(RTLD_NEXT, "write");
    struct stat info;
    if (length >= kLargeWrite && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) hold(length);
    return real_write(fd, data, length);
}
