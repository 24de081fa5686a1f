#include "http/connection_pool.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "http/linked_list.h"

// One idle connection: a plain socket or a TLS connection, and when it was put back.
struct ConnectionPools::Idle {
    int socket = kNoSocket;
    SslSocket* tls = nullptr;
    unsigned long long stamp = 0;
};

namespace {

using Idle = ConnectionPools::Idle;

std::string pool_key(const char* host, int port) {
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, ":%d", port);
    return std::string(host != nullptr ? host : "") + port_text;
}

// The key's list, created empty (under a copy of the key) when it is missing. Called
// with the lock held. Null only when memory cannot be had.
LinkedList* key_list(HashMap* pool, const std::string& key) {
    if (pool == nullptr) return nullptr;
    auto* list = static_cast<LinkedList*>(hashmap_get(pool, key.c_str()));
    if (list != nullptr) return list;
    char* key_copy = strdup(key.c_str());
    list = list_new();
    if (key_copy == nullptr || list == nullptr) {
        std::free(key_copy);
        list_free(list);
        return nullptr;
    }
    hashmap_put(pool, key_copy, list);
    return list;
}

void close_one(Idle* idle) {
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

// Frees a map with its keys and (emptied) lists.
void free_pool(HashMap* pool) {
    if (pool == nullptr) return;
    for (int32_t i = 0; i < pool->capacity; ++i) {
        for (HashEntry* entry = pool->buckets[i].next; entry != nullptr; entry = entry->next) {
            list_free(static_cast<LinkedList*>(entry->value));
            std::free(entry->key);
        }
    }
    hashmap_free(pool);
}

}  // namespace

ConnectionPools::ConnectionPools()
    : plain_(hashmap_new(string_hash, string_equal)),
      tls_(hashmap_new(string_hash, string_equal)) {}

ConnectionPools::~ConnectionPools() {
    close_idle();
    free_pool(plain_);
    free_pool(tls_);
}

// Takes the connection put back longest ago, in either pool. Called with the lock held.
Idle* ConnectionPools::take_least_recent() {
    LinkedList* oldest_list = nullptr;
    unsigned long long oldest = 0;
    for (HashMap* pool : {plain_, tls_}) {
        if (pool == nullptr) continue;
        for (int32_t i = 0; i < pool->capacity; ++i) {
            for (HashEntry* entry = pool->buckets[i].next; entry != nullptr; entry = entry->next) {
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
    --idle_count_;
    return static_cast<Idle*>(list_remove_at(oldest_list, 0));
}

// The connection put back last for the key that is still quiet; stale ones on the way
// are closed. Null when there is none.
Idle* ConnectionPools::take(HashMap* pool, const char* host, int port) {
    std::string key = pool_key(host, port);
    for (;;) {
        Idle* idle = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            LinkedList* list = key_list(pool, key);
            if (list == nullptr || list->count == 0) return nullptr;
            idle = static_cast<Idle*>(list_remove_at(list, list->count - 1));
            --idle_count_;
        }
        if (quiet(*idle)) return idle;
        close_one(idle);
    }
}

// Keeps the connection for later takes unless it is no longer quiet; beyond
// kIdleConnectionsMax the connection put back longest ago is closed.
void ConnectionPools::add(HashMap* pool, const char* host, int port, Idle* idle) {
    if (!quiet(*idle)) {
        close_one(idle);
        return;
    }
    std::string key = pool_key(host, port);
    Idle* evicted = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        LinkedList* list = key_list(pool, key);
        idle->stamp = next_stamp_++;
        if (list == nullptr || list_append(list, idle) != 1) {
            evicted = idle;
        } else if (++idle_count_ > kIdleConnectionsMax) {
            evicted = take_least_recent();
        }
    }
    close_one(evicted);
}

int ConnectionPools::take_plain(const char* host, int port) {
    Idle* idle = take(plain_, host, port);
    if (idle == nullptr) return kNoSocket;
    int socket = idle->socket;
    delete idle;
    return socket;
}

SslSocket* ConnectionPools::take_tls(const char* host, int port) {
    Idle* idle = take(tls_, host, port);
    if (idle == nullptr) return nullptr;
    SslSocket* connection = idle->tls;
    delete idle;
    return connection;
}

void ConnectionPools::put_plain(const char* host, int port, int socket) {
    if (Idle* idle = new_idle(socket, nullptr)) add(plain_, host, port, idle);
}

void ConnectionPools::put_tls(const char* host, int port, SslSocket* connection) {
    if (Idle* idle = new_idle(kNoSocket, connection)) add(tls_, host, port, idle);
}

int ConnectionPools::idle_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return idle_count_;
}

void ConnectionPools::close_idle() {
    for (;;) {
        Idle* idle = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            idle = take_least_recent();
        }
        if (idle == nullptr) return;
        close_one(idle);
    }
}
