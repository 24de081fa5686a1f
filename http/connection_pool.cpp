#include "http/connection_pool.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/diagnostics.h"
#include "http/linked_list.h"

namespace {

// One idle connection: a plain socket or a TLS connection, and when it was put back.
struct Idle {
    int socket = kNoSocket;
    SslSocket* tls = nullptr;
    unsigned long long stamp = 0;
};

struct Pool {
    HashMap* map = nullptr;
    const char* missing_init_message;
};

// One lock for both pools: the cap on idle connections counts both.
std::mutex pools_lock;
Pool plain_pool{nullptr, "map == null, 因没有调用 socket_pool_init()"};
Pool tls_pool{nullptr, "map == null, 因没有调用 ssl_socket_pool_init()"};
int idle_count = 0;                 // in both pools
unsigned long long next_stamp = 0;  // of the next connection put back

HashMap* pool_init(Pool& pool) {
    std::lock_guard<std::mutex> guard(pools_lock);
    if (pool.map == nullptr) pool.map = hashmap_new(string_hash, string_equal);
    return pool.map;
}

std::string pool_key(const char* host, int port) {
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, ":%d", port);
    return std::string(host != nullptr ? host : "") + port_text;
}

bool pool_ready(Pool& pool) {
    std::lock_guard<std::mutex> guard(pools_lock);
    if (pool.map != nullptr) return true;
    diagnostic(pool.missing_init_message);
    return false;
}

// The key's list, created empty (under a copy of the key) when it is missing. Called
// with the lock held. Null only when memory cannot be had.
LinkedList* key_list(Pool& pool, const std::string& key) {
    auto* list = static_cast<LinkedList*>(hashmap_get(pool.map, key.c_str()));
    if (list != nullptr) return list;
    char* key_copy = strdup(key.c_str());
    list = list_new();
    if (key_copy == nullptr || list == nullptr) {
        std::free(key_copy);
        list_free(list);
        return nullptr;
    }
    hashmap_put(pool.map, key_copy, list);
    return list;
}

void close_idle(Idle* idle) {
    if (idle == nullptr) return;
    socket_close(idle->socket);
    ssl_socket_close(idle->tls);
    delete idle;
}

// Neither bytes nor an end from the server wait on the socket: nothing can have come
// since the last response but the server's close or bytes of no request of ours.
bool socket_quiet(int socket) {
    return socket_wait(socket, POLLIN, 0) == 0;
}

// TLS also holds decrypted bytes that the socket no longer shows; and records of TLS's
// own (session tickets after the handshake) are no response: a peek that does not
// wait takes them in and finds whether anything else is there.
bool tls_quiet(SslSocket* tls) {
    SSL* ssl = nullptr;
    BIO_get_ssl(tls->bio, &ssl);
    if (ssl == nullptr || SSL_pending(ssl) > 0) return false;
    if (socket_quiet(tls->socket)) return true;
    // Pooled sockets block (socket_connect leaves them so).
    if (socket_set_nonblocking(tls->socket, true) != 0) return false;
    char byte;
    ERR_clear_error();
    int got = SSL_peek(ssl, &byte, 1);
    bool waiting = got <= 0 && SSL_get_error(ssl, got) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    bool restored = socket_set_nonblocking(tls->socket, false) == 0;
    return waiting && restored && socket_quiet(tls->socket);
}

bool quiet(const Idle& idle) {
    return idle.tls != nullptr ? tls_quiet(idle.tls) : socket_quiet(idle.socket);
}

// Takes the connection put back longest ago, in either pool. Called with the lock held.
Idle* take_least_recent() {
    LinkedList* oldest_list = nullptr;
    unsigned long long oldest = 0;
    for (Pool* pool : {&plain_pool, &tls_pool}) {
        if (pool->map == nullptr) continue;
        for (int32_t i = 0; i < pool->map->capacity; ++i) {
            for (HashEntry* entry = pool->map->buckets[i].next; entry != nullptr;
                 entry = entry->next) {
                auto* list = static_cast<LinkedList*>(entry->value);
                if (list->count == 0) continue;
                // A key's list is in the order its connections were put back.
                auto* first = static_cast<Idle*>(list->first->item);
                if (oldest_list == nullptr || first->stamp < oldest) {
                    oldest_list = list;
                    oldest = first->stamp;
                }
            }
        }
    }
    if (oldest_list == nullptr) return nullptr;
    --idle_count;
    return static_cast<Idle*>(list_remove_at(oldest_list, 0));
}

// The connection put back last for the key that is still quiet; stale ones on the way
// are closed. Null when there is none (the key's list then exists).
Idle* pool_take(Pool& pool, const char* host, int port) {
    if (!pool_ready(pool)) return nullptr;
    std::string key = pool_key(host, port);
    for (;;) {
        Idle* idle = nullptr;
        {
            std::lock_guard<std::mutex> guard(pools_lock);
            LinkedList* list = key_list(pool, key);
            if (list == nullptr || list->count == 0) return nullptr;
            idle = static_cast<Idle*>(list_remove_at(list, list->count - 1));
            --idle_count;
        }
        if (quiet(*idle)) return idle;
        close_idle(idle);
    }
}

// Keeps the connection for later gets unless it is no longer quiet; beyond
// kIdleConnectionsMax the connection put back longest ago is closed.
void pool_add(Pool& pool, const char* host, int port, Idle* idle) {
    if (!quiet(*idle) || !pool_ready(pool)) {
        close_idle(idle);
        return;
    }
    std::string key = pool_key(host, port);
    Idle* evicted = nullptr;
    {
        std::lock_guard<std::mutex> guard(pools_lock);
        LinkedList* list = key_list(pool, key);
        idle->stamp = next_stamp++;
        if (list == nullptr || list_append(list, idle) != 1) {
            evicted = idle;
        } else if (++idle_count > kIdleConnectionsMax) {
            evicted = take_least_recent();
        }
    }
    close_idle(evicted);
}

Idle* new_idle(int socket, SslSocket* tls) {
    Idle* idle = new (std::nothrow) Idle;
    if (idle == nullptr) {
        socket_close(socket);
        ssl_socket_close(tls);
        return nullptr;
    }
    idle->socket = socket;
    idle->tls = tls;
    return idle;
}

}  // namespace

HashMap* socket_pool_init() {
    return pool_init(plain_pool);
}
HashMap* ssl_socket_pool_init() {
    return pool_init(tls_pool);
}

int socket_pool_get(const char* host, int port, std::string* error, bool* reused) {
    Idle* idle = pool_take(plain_pool, host, port);
    if (reused != nullptr) *reused = idle != nullptr;
    if (idle != nullptr) {
        int socket = idle->socket;
        delete idle;
        return socket;
    }
    return socket_connect(host, port, error);
}

void socket_pool_put(const char* host, int port, int socket) {
    if (Idle* idle = new_idle(socket, nullptr)) pool_add(plain_pool, host, port, idle);
}

SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error, bool* reused) {
    Idle* idle = pool_take(tls_pool, host, port);
    if (reused != nullptr) *reused = idle != nullptr;
    if (idle != nullptr) {
        SslSocket* connection = idle->tls;
        delete idle;
        return connection;
    }
    return ssl_socket_connect(host, port, error);
}

void ssl_socket_pool_put(const char* host, int port, SslSocket* connection) {
    if (Idle* idle = new_idle(kNoSocket, connection)) pool_add(tls_pool, host, port, idle);
}

int connection_pools_idle_count() {
    std::lock_guard<std::mutex> guard(pools_lock);
    return idle_count;
}

void connection_pools_close_idle() {
    for (;;) {
        Idle* idle = nullptr;
        {
            std::lock_guard<std::mutex> guard(pools_lock);
            idle = take_least_recent();
        }
        if (idle == nullptr) return;
        close_idle(idle);
    }
}
