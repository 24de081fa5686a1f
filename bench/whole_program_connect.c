/* Preloaded into a client that cannot be told where to connect: a connect() to
 * 127.0.0.1:443 goes to 127.0.0.1:$ZELVO_BENCH_TLS_PORT instead, so that https://localhost/
 * addresses reach the benchmark's nginx without root. Every other connect() is untouched. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*connect_call)(int, const struct sockaddr*, socklen_t);

int connect(int socket, const struct sockaddr* address, socklen_t length) {
    static connect_call real_connect;
    if (real_connect == NULL) real_connect = (connect_call)dlsym(RTLD_NEXT, "connect");
    const char* port = getenv("ZELVO_BENCH_TLS_PORT");
    if (port != NULL && address != NULL && address->sa_family == AF_INET &&
        length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in target;
        memcpy(&target, address, sizeof target);
        if (ntohs(target.sin_port) == 443 && ntohl(target.sin_addr.s_addr) == INADDR_LOOPBACK) {
            target.sin_port = htons((unsigned short)atoi(port));
            return real_connect(socket, (const struct sockaddr*)&target, sizeof target);
        }
    }
    return real_connect(socket, address, length);
}
