/* Preloaded into wexlor by the end-to-end tests: rename() does its work, then the process gets
 * SIGTERM, as if a user stopped the run the moment its output got its name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int rename(const char* from, const char* to) {
    int (*const real)(const char*, const char*) =
        (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    kill(getpid(), SIGTERM);
    return result;
}
