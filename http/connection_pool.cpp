#include "http/connection_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "http/linked_list.h"

namespace {

struct Pool {
    std::mutex lock;
    HashMap* map = nullptr;
    const char* missing_init_message;
};

Pool plain_pool{{}, nullptr, "map == null, 因没有调用 socket_pool_init()"};
Pool tls_pool{{}, nullptr, "map == null, 因没有调用 ssl_socket_pool_init()"};

HashMap* pool_init(Pool& pool) {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.map == nullptr) pool.map = hashmap_new(string_hash, string_equal);
    return pool.map;
}

std::string pool_key(const char* host, int port) {
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, ":%d", port);
    return std::string(host != nullptr ? host : "") + port_text;
}

bool pool_ready(Pool& pool) {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.map != nullptr) return true;
    std::printf("%s\n", pool.missing_init_message);
    std::fflush(stdout);
    return false;
}

// The key's list, created empty (under a copy of the key) when it is missing. Called
// with the pool's lock held. Null only when memory cannot be had.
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

// The connection put back last for the key, or null (the key's list then exists).
void* pool_take(Pool& pool, const char* host, int port) {
    if (!pool_ready(pool)) return nullptr;
    std::string key = pool_key(host, port);
    std::lock_guard<std::mutex> guard(pool.lock);
    LinkedList* list = key_list(pool, key);
    if (list == nullptr || list->count == 0) return nullptr;
    return list_remove_at(list, list->count - 1);
}

// False when the connection could not be kept; the caller then closes it.
bool pool_add(Pool& pool, const char* host, int port, void* connection) {
    if (!pool_ready(pool)) return false;
    std::string key = pool_key(host, port);
    std::lock_guard<std::mutex> guard(pool.lock);
    LinkedList* list = key_list(pool, key);
    return list != nullptr && list_append(list, connection) == 1;
}

template <typename CloseFn>
void pool_close_idle(Pool& pool, CloseFn close) {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.map == nullptr) return;
    for (int32_t i = 0; i < pool.map->capacity; ++i) {
        for (HashEntry* entry = pool.map->buckets[i].next; entry != nullptr; entry = entry->next) {
            auto* list = static_cast<LinkedList*>(entry->value);
            while (list->count > 0) close(list_remove_at(list, 0));
        }
    }
}

void close_boxed_socket(void* box) {
    socket_close(*static_cast<int*>(box));
    std::free(box);
}

}  // namespace

HashMap* socket_pool_init() {
    return pool_init(plain_pool);
}
HashMap* ssl_socket_pool_init() {
    return pool_init(tls_pool);
}

int socket_pool_get(const char* host, int port, std::string* error) {
    if (void* box = pool_take(plain_pool, host, port)) {
        int socket = *static_cast<int*>(box);
        std::free(box);
        return socket;
    }
    return socket_connect(host, port, error);
}

void socket_pool_put(const char* host, int port, int socket) {
    // Plain sockets are kept boxed: descriptor 0 must not read as "no item".
    auto* box = static_cast<int*>(std::malloc(sizeof(int)));
    if (box != nullptr) *box = socket;
    if (box == nullptr || !pool_add(plain_pool, host, port, box)) {
        std::free(box);
        socket_close(socket);
    }
}

SslSocket* ssl_socket_pool_get(const char* host, int port, std::string* error) {
    if (void* connection = pool_take(tls_pool, host, port))
        return static_cast<SslSocket*>(connection);
    return ssl_socket_connect(host, port, error);
}

void ssl_socket_pool_put(const char* host, int port, SslSocket* connection) {
    if (!pool_add(tls_pool, host, port, connection)) ssl_socket_close(connection);
}

void connection_pools_close_idle() {
    pool_close_idle(plain_pool, close_boxed_socket);
    pool_close_idle(tls_pool, [](void* c) { ssl_socket_close(static_cast<SslSocket*>(c)); });
}
